#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/SceneObject.h"
#include "engine/ui/ObjectPath.h"

namespace virel {

void Slider::setMinValue(float v) {
    min_ = v;
    Set(value_, true);
    UpdateVisuals();
}
void Slider::setMaxValue(float v) {
    max_ = v;
    Set(value_, true);
    UpdateVisuals();
}
void Slider::setWholeNumbers(bool v) {
    whole_ = v;
    Set(value_, true);
    UpdateVisuals();
}

void Slider::setValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

float Slider::normalizedValue() const {
    if (max_ == min_) return 0;
    return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
}
void Slider::setNormalizedValue(float v) { setValue(min_ + (max_ - min_) * std::clamp(v, 0.0f, 1.0f)); }

void Slider::Set(float v, bool notify) {
    float lo = std::min(min_, max_), hi = std::max(min_, max_);
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (whole_) v = std::round(v);
    if (v == value_) {
        UpdateVisuals();
        return;
    }
    value_ = v;
    UpdateVisuals();
    if (notify) onValueChanged.Invoke(value_);
}

void Slider::ResolveRefs() {
    if (!sceneObjectRef()) return;  // not on an object yet (reading fields, copying)
    ResolveRef(fillRect, fillPath_, transform());
    ResolveRef(handleRect, handlePath_, transform());
}

void Slider::OnEnable() { UpdateVisuals(); }

void Slider::UpdateVisuals() {
    ResolveRefs();
    float n = normalizedValue();
    bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
    int axis = (direction == Direction::LeftToRight || direction == Direction::RightToLeft) ? 0 : 1;
    auto setAxis = [axis](Vector2 v, float value) {
        if (axis == 0) v.x = value; else v.y = value;
        return v;
    };
    if (fillRect && !fillRect->IsDestroyed()) {
        Vector2 amin = fillRect->anchorMin(), amax = fillRect->anchorMax();
        if (reverse) {
            amin = setAxis(amin, 1 - n);
            amax = setAxis(amax, 1);
        } else {
            amin = setAxis(amin, 0);
            amax = setAxis(amax, n);
        }
        fillRect->setAnchorMin(amin);
        fillRect->setAnchorMax(amax);
    }
    if (handleRect && !handleRect->IsDestroyed()) {
        float p = reverse ? 1 - n : n;
        handleRect->setAnchorMin(setAxis(handleRect->anchorMin(), p));
        handleRect->setAnchorMax(setAxis(handleRect->anchorMax(), p));
    }
}

void Slider::UpdateFromPointer(const PointerEventData& eventData) {
    auto* area = dynamic_cast<RectTransform*>(&transform());
    if (fillRect && fillRect->parentRectTransform()) area = fillRect->parentRectTransform();
    if (!area) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*area, eventData.position, &local)) return;
    Rect r = area->rect();
    bool horizontal = direction == Direction::LeftToRight || direction == Direction::RightToLeft;
    float len = horizontal ? r.width : r.height;
    if (len <= 0) return;
    float t = horizontal ? (local.x - r.x) / len : (local.y - r.y) / len;
    t = std::clamp(t, 0.0f, 1.0f);
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1 - t;
    setNormalizedValue(t);
}

void Slider::OnPointerDown(PointerEventData& eventData) {
    Selectable::OnPointerDown(eventData);
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    UpdateFromPointer(eventData);
}

void Slider::OnDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    UpdateFromPointer(eventData);
}

void Slider::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

void Slider::ReadFields(const nlohmann::json& fields) {
    if (!fields.is_object()) throw std::runtime_error("Slider fields must be an object");
    nlohmann::json rest = nlohmann::json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const auto& k = it.key();
        if (k == "fillRect" || k == "handleRect") {
            if (!it->is_string() || it->get<std::string>().empty())
                throw std::runtime_error("field \"" + k + "\" must be a child path");
            (k == "fillRect" ? fillPath_ : handlePath_) = it->get<std::string>();
        } else if (k == "direction") {
            std::string d = it->is_string() ? it->get<std::string>() : "";
            if (d == "LeftToRight") direction = Direction::LeftToRight;
            else if (d == "RightToLeft") direction = Direction::RightToLeft;
            else if (d == "BottomToTop") direction = Direction::BottomToTop;
            else if (d == "TopToBottom") direction = Direction::TopToBottom;
            else throw std::runtime_error("field \"direction\": unknown value " + it->dump());
        } else if (k == "minValue") min_ = it->get<float>();
        else if (k == "maxValue") max_ = it->get<float>();
        else if (k == "wholeNumbers") whole_ = it->get<bool>();
        else if (k == "value") value_ = it->get<float>();
        else rest[k] = *it;
    }
    Selectable::ReadFields(rest);
    Set(value_, false);
}

void Slider::WriteFields(nlohmann::json& fields) const {
    Selectable::WriteFields(fields);
    fields["minValue"] = min_;
    fields["maxValue"] = max_;
    fields["wholeNumbers"] = whole_;
    fields["value"] = value_;
}

void Slider::CopyFrom(const Component& source) {
    Selectable::CopyFrom(source);
    if (auto* s = dynamic_cast<const Slider*>(&source)) {
        min_ = s->min_;
        max_ = s->max_;
        whole_ = s->whole_;
        value_ = s->value_;
        direction = s->direction;
        CopyRefAsPath(fillRect, fillPath_, s->fillRect, s->fillPath_, s->transform());
        CopyRefAsPath(handleRect, handlePath_, s->handleRect, s->handlePath_, s->transform());
    }
}

}  // namespace virel
