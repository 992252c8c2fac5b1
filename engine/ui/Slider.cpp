/*
 * Converts between a value in a range and a 0 to 1 fraction that places the fill and handle.
 * Presses and drags become a fraction in UpdateFromPointer and go through setNormalizedValue and
 * setValue to Set, the common point for limiting, rounding, redrawing and notifying. Changing the
 * range or rounding sends the current value through Set again, and so does finishing a field read,
 * but without notifying.
 */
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
    // Fits the value to the new range and notifies if that moves it: lowering the maximum from 10
    // to 5 turns a value of 8 into 5.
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
    // An empty range would divide by zero.
    if (max_ == min_) return 0;
    // Also works with swapped bounds, as both differences change sign: from 10 to 0, a value of
    // 2.5 gives -7.5 / -10 = 0.75.
    return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
}
void Slider::setNormalizedValue(float v) { setValue(min_ + (max_ - min_) * std::clamp(v, 0.0f, 1.0f)); }

void Slider::Set(float v, bool notify) {
    // minValue may be above maxValue, and std::clamp is undefined when its low bound exceeds the
    // high one.
    float lo = std::min(min_, max_), hi = std::max(min_, max_);
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (whole_) v = std::round(v);
    // Redraws even when the value stays, because the range may have moved: 5 goes from halfway to
    // a quarter when the maximum rises from 10 to 20.
    if (v == value_) {
        UpdateVisuals();
        return;
    }
    // Stored and drawn before the callback, so listeners read the new value, and one that sets the
    // same value again ends at the test above.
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
        // The fill stays attached to the end where the value starts: a fraction of 0.25 spans 0 to
        // 0.25, or 0.75 to 1 when reversed.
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
        // Both anchors get the same point, so the handle is placed along the axis and not
        // stretched like the fill.
        float p = reverse ? 1 - n : n;
        handleRect->setAnchorMin(setAxis(handleRect->anchorMin(), p));
        handleRect->setAnchorMax(setAxis(handleRect->anchorMax(), p));
    }
}

void Slider::UpdateFromPointer(const PointerEventData& eventData) {
    auto* area = dynamic_cast<RectTransform*>(&transform());
    // Measures against the fill's parent, the rectangle its anchors refer to, so the fill's edge
    // lands under the pointer.
    if (fillRect && fillRect->parentRectTransform()) area = fillRect->parentRectTransform();
    if (!area) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*area, eventData.position, &local)) return;
    Rect r = area->rect();
    bool horizontal = direction == Direction::LeftToRight || direction == Direction::RightToLeft;
    float len = horizontal ? r.width : r.height;
    if (len <= 0) return;
    // The rectangle's origin need not be 0: with x = -100 and width 200, a local x of -50 gives
    // 0.25. Reversed, that becomes 0.75, or 7.5 in a range of 0 to 10.
    float t = horizontal ? (local.x - r.x) / len : (local.y - r.y) / len;
    t = std::clamp(t, 0.0f, 1.0f);
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1 - t;
    setNormalizedValue(t);
}

void Slider::OnPointerDown(PointerEventData& eventData) {
    // The base runs first to select the control and record the press; the value then jumps to the
    // pointer without waiting for a drag.
    Selectable::OnPointerDown(eventData);
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    UpdateFromPointer(eventData);
}

void Slider::OnDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    UpdateFromPointer(eventData);
}

void Slider::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

const FieldTable* Slider::Fields() const {
    // Built once, on the first call, and shared by all sliders, so nothing of this particular
    // instance may go into it.
    static const FieldTable table = [this] {
        FieldTable t;
        t.base = Selectable::Fields();
        t.entries = {fields::ChildPath("fillRect", &Slider::fillRect, &Slider::fillPath_).About("The fill, stretched from the start to the value."),
                     fields::ChildPath("handleRect", &Slider::handleRect, &Slider::handlePath_).About("The handle, placed at the value."),
                     fields::Enum("direction", &Slider::direction, {"LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom"}).About("Which way the value grows."),
                     fields::Float("minValue", &Slider::min_).About("The value at the start."),
                     fields::Float("maxValue", &Slider::max_).About("The value at the end."),
                     fields::Bool("wholeNumbers", &Slider::whole_).About("The value moves in whole numbers only."),
                     fields::Float("value", &Slider::value_).About("The current value, kept between minValue and maxValue.")};
        // The value as the range and rounding allow.
        t.afterRead = [](Component& c) {
            auto& s = static_cast<Slider&>(c);
            // Waits until the fields are read, since the value can be fitted only once both bounds
            // and the rounding flag are known. Loading does not call listeners.
            s.Set(s.value_, false);
        };
        return t;
    }();
    return &table;
}

}  // namespace virel
