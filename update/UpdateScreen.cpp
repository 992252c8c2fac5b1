#include "update/UpdateScreen.h"

#include "engine/Application.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollPane.h"
#include "engine/ui/Slider.h"
#include "update/UpdateTexts.h"
#include "update/Versions.h"

namespace pravel {

void UpdateScreen::OnMessage(const std::string& msg) {
    // The widgets are separate objects and may be destroyed before the screen, so each handler
    // checks its own first.
    if (virel::Alive(progressText)) progressText->setText(msg);
}

void UpdateScreen::OnProgress(float progress) {
    if (virel::Alive(progressBar)) progressBar->setValue(progress);
}

void UpdateScreen::OnVersion(const std::string& ver) {
    if (virel::Alive(version)) version->setText(ver);
}

void UpdateScreen::Start() {
    std::string text;
    try {
        text = UpdateTexts::Get("status.version",
                                {virel::Application::version(),
                                 std::to_string(Versions::LoadVersion(virel::Application::persistentDataPath() +
                                                                      "/DLC/ver"))});
    } catch (...) {
        text = UpdateTexts::Get("status.initial");
    }
    OnVersion(text);
    for (int i = 0; i < virel::SceneManager::sceneCount(); ++i) {
        virel::Scene* scene = virel::SceneManager::GetSceneAt(i);
        if (!scene || !scene->isLoaded()) continue;
        for (auto& root : scene->GetRootObjects()) {
            if (auto updater = root->GetComponentInChildren<Updater>(true)) {
                updater->setListener(this);
                return;
            }
        }
    }
}

// The Updater holds a plain pointer to its listener, so it must be cleared before the screen goes.
// The comparison with this leaves another screen's registration alone.
void UpdateScreen::OnDestroy() {
    for (int i = 0; i < virel::SceneManager::sceneCount(); ++i) {
        virel::Scene* scene = virel::SceneManager::GetSceneAt(i);
        if (!scene || !scene->isLoaded()) continue;
        for (auto& root : scene->GetRootObjects())
            if (auto updater = root->GetComponentInChildren<Updater>(true); updater && updater->listener() == this)
                updater->setListener(nullptr);
    }
}

void BackgroundAdapter::UpdateScale() {
    if (!virel::Alive(_scalerRef)) {
        _scalerRef = sceneObject().GetComponentInParent<virel::CanvasScaler>();
        if (!_scalerRef) return;
    }
    virel::Vector2 reference = _scalerRef->referenceResolution;
    auto* rect = dynamic_cast<virel::RectTransform*>(&_scalerRef->transform());
    // A zero reference side would divide by zero below, so the scale stays as it was.
    if (!rect || reference.x <= 0 || reference.y <= 0) return;
    virel::Vector2 size = rect->size();
    // The larger ratio covers both sides. For a 1280x720 reference on a 1280x960 canvas the ratios
    // are 1 and 1.33; 1.33 fills the height and lets the width run over the edges.
    float factor = std::max(size.x / reference.x, size.y / reference.y);
    transform().setLocalScale({factor, factor, factor});
}

void ScrollContent::LateUpdate() {
    if (!virel::Alive(scroll) || !virel::Alive(scroll->content) || !virel::Alive(scroll->viewport)) return;
    // Content 1000 high in a viewport of 400 gives a limit of 600, where its end comes into view.
    // Content shorter than the viewport gives a negative limit, so from position 0 it does not
    // move.
    float limit = scroll->content->size().y - scroll->viewport->size().y;
    virel::Vector2 pos = scroll->content->anchoredPosition();
    if (pos.y < limit) scroll->content->setAnchoredPosition({pos.x, pos.y + speed * virel::Time::deltaTime()});
}

}  // namespace pravel
