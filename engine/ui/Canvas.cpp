/*
 * Finds the root canvases and fits their rectangles to the screen. UpdateAll collects them through
 * RootCanvases, and UpdateRootRect then derives scale, size and position from the Screen size and
 * the effective scale factor, which an enabled CanvasScaler on the same object supplies in place
 * of the canvas's own field. A canvas nested under an enabled one is skipped. The screen size is
 * read afresh on each call, so a resize takes effect when UpdateRootRect next runs.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/FieldTable.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/ui/Screen.h"

namespace virel {

RectTransform* Canvas::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

// Disabled canvases above do not count, so a canvas below one is itself a root. Its own enabled
// state is not looked at; RootCanvases checks that separately.
bool Canvas::isRootCanvas() const {
    for (Transform* p = transform().parent(); p; p = p->parent()) {
        auto c = p->sceneObject().GetComponent<Canvas>();
        if (c && c->enabled()) return false;
    }
    return true;
}

// The walk continues to the top, so the last match is the outermost enabled canvas; with none
// above, the result is this canvas.
Canvas* Canvas::rootCanvas() {
    Canvas* root = this;
    for (Transform* p = transform().parent(); p; p = p->parent()) {
        auto c = p->sceneObject().GetComponent<Canvas>();
        if (c && c->enabled()) root = c.get();
    }
    return root;
}

float Canvas::effectiveScaleFactor() const {
    if (auto scaler = sceneObject().GetComponent<CanvasScaler>(); scaler && scaler->enabled())
        return scaler->ComputeScaleFactor();
    return scaleFactor > 0 ? scaleFactor : 1.0f;
}

void Canvas::UpdateRootRect() {
    if (!isRootCanvas()) return;
    RectTransform* rt = rectTransform();
    if (!rt) return;
    float s = effectiveScaleFactor();
    // The negated test also catches NaN, which the scaler's log blend yields for a screen of zero
    // width.
    if (!(s > 0)) s = 1;
    float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    Vector3 scale{s, s, s};
    if (!(rt->localScale() == scale)) rt->setLocalScale(scale);
    // On a 1600x1200 screen with s = 2 the size is 800x600 canvas units, which the scale brings
    // back to full pixels.
    rt->setSizeDelta({w / s, h / s});
    Vector2 piv = rt->pivot();
    // The position is in the parent's units, so it is not divided by s: pivot 0.5 of 1600 gives
    // 800, and the left edge lands at 800 - 0.5 * 800 * 2 = 0.
    Vector3 pos{piv.x * w, piv.y * h, 0};
    if (!(rt->localPosition() == pos)) rt->setLocalPosition(pos);
}

std::vector<Canvas*> Canvas::RootCanvases() {
    std::vector<Canvas*> out;
    for (int i = 0; i < SceneManager::sceneCount(); ++i) {
        Scene* scene = SceneManager::GetSceneAt(i);
        if (!scene || !scene->isLoaded()) continue;
        for (auto& root : scene->GetRootObjects()) {
            if (!root || !root->activeInHierarchy()) continue;
            for (auto& c : root->GetComponentsInChildren<Canvas>(false))
                if (c->isActiveAndEnabled() && c->isRootCanvas()) out.push_back(c.get());
        }
    }
    // Stability keeps canvases of equal sortingOrder in the sequence they were collected in, by
    // scene and then by object.
    std::stable_sort(out.begin(), out.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

void Canvas::UpdateAll() {
    for (Canvas* c : RootCanvases()) c->UpdateRootRect();
}

void Canvas::Awake() { UpdateRootRect(); }
void Canvas::OnEnable() { UpdateRootRect(); }

const FieldTable* Canvas::Fields() const {
    static const FieldTable table{nullptr,
                                  {fields::Int("sortingOrder", &Canvas::sortingOrder).About("Drawing and hit-test order among root canvases: higher is on top."),
                                   fields::Float("scaleFactor", &Canvas::scaleFactor).About("Scale of the canvas when its object has no CanvasScaler.")}};
    return &table;
}

float CanvasScaler::ComputeScaleFactor(Vector2 screen) const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1.0f;
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.0f;
    float rw = screen.x / referenceResolution.x, rh = screen.y / referenceResolution.y;
    // For ratios 2 and 1, Expand takes 1 and the canvas is at least the reference size on both
    // axes; Shrink takes 2 and it is at most that size.
    switch (screenMatchMode) {
        case ScreenMatchMode::Expand: return std::min(rw, rh);
        case ScreenMatchMode::Shrink: return std::max(rw, rh);
        case ScreenMatchMode::MatchWidthOrHeight: break;
    }
    // Blend in log space, so that halfway between a 2x and a 0.5x ratio is 1x.
    float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    float lw = std::log2(rw), lh = std::log2(rh);
    return std::pow(2.0f, lw + (lh - lw) * m);
}

float CanvasScaler::ComputeScaleFactor() const {
    return ComputeScaleFactor({static_cast<float>(Screen::width()), static_cast<float>(Screen::height())});
}

const FieldTable* CanvasScaler::Fields() const {
    static const FieldTable table{
        nullptr,
        {fields::Vec2("referenceResolution", &CanvasScaler::referenceResolution, "[width, height]").About("The resolution the layout is designed for (ScaleWithScreenSize)."),
         fields::Float("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight).About("ScaleWithScreenSize with MatchWidthOrHeight: 0 follows the screen width, 1 its height, between them a blend."),
         fields::Float("scaleFactor", &CanvasScaler::scaleFactor).About("The scale in ConstantPixelSize mode."),
         fields::Enum("uiScaleMode", &CanvasScaler::uiScaleMode, {"ConstantPixelSize", "ScaleWithScreenSize"}).About("ConstantPixelSize keeps scaleFactor; ScaleWithScreenSize scales the reference resolution to the screen."),
         fields::Enum("screenMatchMode", &CanvasScaler::screenMatchMode, {"MatchWidthOrHeight", "Expand", "Shrink"}).About("How ScaleWithScreenSize fits a screen of another aspect ratio.")}};
    return &table;
}

}  // namespace virel
