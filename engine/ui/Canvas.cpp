#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/ui/Screen.h"

namespace virel {

RectTransform* Canvas::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

bool Canvas::isRootCanvas() const {
    for (Transform* p = transform().parent(); p; p = p->parent()) {
        auto c = p->sceneObject().GetComponent<Canvas>();
        if (c && c->enabled()) return false;
    }
    return true;
}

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
    if (!(s > 0)) s = 1;
    float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    Vector3 scale{s, s, s};
    if (!(rt->localScale() == scale)) rt->setLocalScale(scale);
    rt->setSizeDelta({w / s, h / s});
    Vector2 piv = rt->pivot();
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
    std::stable_sort(out.begin(), out.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

void Canvas::UpdateAll() {
    for (Canvas* c : RootCanvases()) c->UpdateRootRect();
}

void Canvas::Awake() { UpdateRootRect(); }
void Canvas::OnEnable() { UpdateRootRect(); }

void Canvas::ReadFields(const nlohmann::json& fields) {
    if (!fields.is_object()) throw std::runtime_error("Canvas fields must be an object");
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key() == "sortingOrder") sortingOrder = it->get<int>();
        else if (it.key() == "scaleFactor") scaleFactor = it->get<float>();
        else throw std::runtime_error("Canvas has no field \"" + it.key() + "\"");
    }
}
void Canvas::WriteFields(nlohmann::json& fields) const {
    fields["sortingOrder"] = sortingOrder;
    fields["scaleFactor"] = scaleFactor;
}
void Canvas::CopyFrom(const Component& source) {
    Behaviour::CopyFrom(source);
    if (auto* s = dynamic_cast<const Canvas*>(&source)) {
        sortingOrder = s->sortingOrder;
        scaleFactor = s->scaleFactor;
    }
}

float CanvasScaler::ComputeScaleFactor(Vector2 screen) const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1.0f;
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.0f;
    float rw = screen.x / referenceResolution.x, rh = screen.y / referenceResolution.y;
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

void CanvasScaler::ReadFields(const nlohmann::json& fields) {
    if (!fields.is_object()) throw std::runtime_error("CanvasScaler fields must be an object");
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const auto& k = it.key();
        if (k == "referenceResolution") {
            if (!it->is_array() || it->size() != 2)
                throw std::runtime_error("field \"referenceResolution\" must be [width, height]");
            referenceResolution = {(*it)[0].get<float>(), (*it)[1].get<float>()};
        } else if (k == "matchWidthOrHeight") matchWidthOrHeight = it->get<float>();
        else if (k == "scaleFactor") scaleFactor = it->get<float>();
        else if (k == "uiScaleMode") {
            auto v = it->get<std::string>();
            if (v == "ConstantPixelSize") uiScaleMode = ScaleMode::ConstantPixelSize;
            else if (v == "ScaleWithScreenSize") uiScaleMode = ScaleMode::ScaleWithScreenSize;
            else throw std::runtime_error("field \"uiScaleMode\": unknown mode \"" + v + "\"");
        } else if (k == "screenMatchMode") {
            auto v = it->get<std::string>();
            if (v == "MatchWidthOrHeight") screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
            else if (v == "Expand") screenMatchMode = ScreenMatchMode::Expand;
            else if (v == "Shrink") screenMatchMode = ScreenMatchMode::Shrink;
            else throw std::runtime_error("field \"screenMatchMode\": unknown mode \"" + v + "\"");
        } else throw std::runtime_error("CanvasScaler has no field \"" + k + "\"");
    }
}

void CanvasScaler::WriteFields(nlohmann::json& fields) const {
    fields["referenceResolution"] = {referenceResolution.x, referenceResolution.y};
    fields["matchWidthOrHeight"] = matchWidthOrHeight;
    fields["scaleFactor"] = scaleFactor;
    fields["uiScaleMode"] = uiScaleMode == ScaleMode::ConstantPixelSize ? "ConstantPixelSize" : "ScaleWithScreenSize";
    const char* m = screenMatchMode == ScreenMatchMode::Expand ? "Expand"
                    : screenMatchMode == ScreenMatchMode::Shrink ? "Shrink" : "MatchWidthOrHeight";
    fields["screenMatchMode"] = m;
}

void CanvasScaler::CopyFrom(const Component& source) {
    Behaviour::CopyFrom(source);
    if (auto* s = dynamic_cast<const CanvasScaler*>(&source)) {
        uiScaleMode = s->uiScaleMode;
        referenceResolution = s->referenceResolution;
        screenMatchMode = s->screenMatchMode;
        matchWidthOrHeight = s->matchWidthOrHeight;
        scaleFactor = s->scaleFactor;
    }
}

}  // namespace virel
