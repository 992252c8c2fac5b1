#pragma once
// The update screen: progress bar, status line and resource version, fed by
// the update driver; and two layout helpers of the first scene.

#include <string>

#include "engine/Component.h"
#include "update/Updater.h"

namespace virel {
class Slider;
class Text;
class CanvasScaler;
class ScrollPane;
}  // namespace virel

namespace pravel {

class UpdateScreen : public virel::Behaviour, public IUpdater {
public:
    std::string TypeName() const override { return "UpdateScreen"; }

    virel::Ref<virel::Slider> progressBar;
    virel::Ref<virel::Text> progressText;
    virel::Ref<virel::Text> version;

    void OnStart() override {}
    void OnMessage(const std::string& msg) override;
    void OnProgress(float progress) override;
    void OnVersion(const std::string& ver) override;
    void OnClear() override {}

    void Start() override;
    void OnDestroy() override;
};

// Scales a background laid out for the canvas's reference resolution so it
// always covers the canvas.
class BackgroundAdapter : public virel::Behaviour {
public:
    std::string TypeName() const override { return "BackgroundAdapter"; }
    void UpdateScale();
    void OnStart() { UpdateScale(); }
    void Update() override { UpdateScale(); }

private:
    virel::Ref<virel::CanvasScaler> _scalerRef;
};

// Scrolls a text area slowly upwards until its end is in view.
class ScrollContent : public virel::Behaviour {
public:
    std::string TypeName() const override { return "ScrollContent"; }
    virel::Ref<virel::ScrollPane> scroll;
    float speed = 0;
    void LateUpdate() override;
};

}  // namespace pravel
