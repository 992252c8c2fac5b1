#include "engine/ui/Scrollbar.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/SceneObject.h"
#include "engine/ui/ObjectPath.h"

namespace virel {

void Scrollbar::setValue(float v) { Set(v, true); }
void Scrollbar::SetValueWithoutNotify(float v) { Set(v, false); }

void Scrollbar::setSize(float v) {
    if (!std::isfinite(v)) v = 0;
    size_ = std::clamp(v, 0.0f, 1.0f);
    UpdateVisuals();
}

void Scrollbar::Set(float v, bool notify) {
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, 0.0f, 1.0f);
    if (numberOfSteps > 1) {
        float step = 1.0f / static_cast<float>(numberOfSteps - 1);
        v = std::round(v / step) * step;
    }
    bool changed = v != value_;
    value_ = v;
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(value_);
}

RectTransform* Scrollbar::track() const {
    if (handleRect && !handleRect->IsDestroyed() && handleRect->parentRectTransform())
        return handleRect->parentRectTransform();
    return dynamic_cast<RectTransform*>(&transform());
}

void Scrollbar::ResolveRefs() {
    if (!sceneObjectRef()) return;  // not on an object yet (reading fields, copying)
    ResolveRef(handleRect, handlePath_, transform());
}

void Scrollbar::OnEnable() { UpdateVisuals(); }

void Scrollbar::UpdateVisuals() {
    ResolveRefs();
    if (!handleRect || handleRect->IsDestroyed()) return;
    bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
    float lo = value_ * (1 - size_);
    if (reverse) lo = (1 - value_) * (1 - size_);
    float hi = lo + size_;
    Vector2 amin = handleRect->anchorMin(), amax = handleRect->anchorMax();
    if (isVertical()) {
        amin.y = lo;
        amax.y = hi;
    } else {
        amin.x = lo;
        amax.x = hi;
    }
    handleRect->setAnchorMin(amin);
    handleRect->setAnchorMax(amax);
}

void Scrollbar::OnPointerDown(PointerEventData& eventData) {
    ResolveRefs();
    Selectable::OnPointerDown(eventData);
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    // A press on the track beside the handle pages towards the pointer.
    if (handleRect && RectTransformUtility::RectangleContainsScreenPoint(*handleRect, eventData.position)) return;
    RectTransform* t = track();
    if (!t || !handleRect) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*handleRect, eventData.position, &local)) return;
    Vector2 c = handleRect->rect().center();
    float along = isVertical() ? local.y - c.y : local.x - c.x;
    bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
    float step = size_ > 0 ? size_ : 0.1f;
    float sign = along < 0 ? -1.0f : 1.0f;
    if (reverse) sign = -sign;
    setValue(value_ + sign * step);
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

void Scrollbar::OnBeginDrag(PointerEventData& eventData) {
    ResolveRefs();
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    dragOffset_ = {};
    // Measured from the press, so the handle keeps its place under the pointer.
    if (handleRect && RectTransformUtility::RectangleContainsScreenPoint(*handleRect, eventData.pressPosition)) {
        Vector2 local;
        if (RectTransformUtility::ScreenPointToLocalPointInRectangle(*handleRect, eventData.pressPosition, &local))
            dragOffset_ = local - handleRect->rect().center();
    }
}

void Scrollbar::OnDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    RectTransform* t = track();
    if (!t) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*t, eventData.position, &local)) return;
    Rect r = t->rect();
    local = local - dragOffset_;
    float len = isVertical() ? r.height : r.width;
    float free = len * (1 - size_);
    if (free <= 0) return;
    float handleStart = (isVertical() ? local.y - r.y : local.x - r.x) - len * size_ * 0.5f;
    float v = handleStart / free;
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) v = 1 - v;
    setValue(v);
}

void Scrollbar::ReadFields(const nlohmann::json& fields) {
    if (!fields.is_object()) throw std::runtime_error("Scrollbar fields must be an object");
    nlohmann::json rest = nlohmann::json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const auto& k = it.key();
        if (k == "value") value_ = std::clamp(it->get<float>(), 0.0f, 1.0f);
        else if (k == "size") size_ = std::clamp(it->get<float>(), 0.0f, 1.0f);
        else if (k == "numberOfSteps") numberOfSteps = it->get<int>();
        else if (k == "handleRect") {
            if (!it->is_string() || it->get<std::string>().empty())
                throw std::runtime_error("field \"handleRect\" must be a child path");
            handlePath_ = it->get<std::string>();
        } else if (k == "direction") {
            std::string d = it->is_string() ? it->get<std::string>() : "";
            if (d == "LeftToRight") direction = Direction::LeftToRight;
            else if (d == "RightToLeft") direction = Direction::RightToLeft;
            else if (d == "BottomToTop") direction = Direction::BottomToTop;
            else if (d == "TopToBottom") direction = Direction::TopToBottom;
            else throw std::runtime_error("field \"direction\": unknown value " + it->dump());
        }
        else rest[k] = *it;
    }
    Selectable::ReadFields(rest);
}

void Scrollbar::WriteFields(nlohmann::json& fields) const {
    Selectable::WriteFields(fields);
    fields["value"] = value_;
    fields["size"] = size_;
    fields["numberOfSteps"] = numberOfSteps;
}

void Scrollbar::CopyFrom(const Component& source) {
    Selectable::CopyFrom(source);
    if (auto* s = dynamic_cast<const Scrollbar*>(&source)) {
        value_ = s->value_;
        size_ = s->size_;
        numberOfSteps = s->numberOfSteps;
        direction = s->direction;
        CopyRefAsPath(handleRect, handlePath_, s->handleRect, s->handlePath_, s->transform());
    }
}

}  // namespace virel
