#pragma once
// A canvas is the root of a tree of UI controls. A root canvas covers the
// screen: its rectangle is the screen's size divided by the scale factor and
// its world space is screen space (pixels, origin at the lower left), so
// hit-testing and rendering read screen positions straight from world
// corners. Canvases draw in order of sortingOrder (higher on top), then in
// the order of the scenes and objects.

#include <vector>

#include "engine/Component.h"
#include "engine/ui/RectTransform.h"

namespace virel {

class Canvas : public Behaviour {
public:
    std::string TypeName() const override { return "Canvas"; }

    int sortingOrder = 0;
    // Scale used when the object has no CanvasScaler.
    float scaleFactor = 1.0f;

    bool isRootCanvas() const;
    Canvas* rootCanvas();
    RectTransform* rectTransform() const;
    // The scale applied to the root rectangle (the scaler's when there is one).
    float effectiveScaleFactor() const;
    // Sizes and places the root rectangle for the current screen. Hit-testing
    // and the front end call it before they read positions.
    void UpdateRootRect();

    // Every active root canvas of the loaded scenes, bottom first.
    static std::vector<Canvas*> RootCanvases();
    // UpdateRootRect on every root canvas.
    static void UpdateAll();

    void Awake() override;
    void OnEnable() override;
    const FieldTable* Fields() const override;
};

// Scales a root canvas with the screen size.
class CanvasScaler : public Behaviour {
public:
    enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
    enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

    std::string TypeName() const override { return "CanvasScaler"; }

    ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
    Vector2 referenceResolution{800, 600};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0;  // 0 matches the width, 1 the height
    float scaleFactor = 1;         // ConstantPixelSize

    // The scale for a screen of this size (the current screen when omitted).
    float ComputeScaleFactor(Vector2 screenSize) const;
    float ComputeScaleFactor() const;

    const FieldTable* Fields() const override;
};

}  // namespace virel
