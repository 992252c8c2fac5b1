/*
 * Keeps a handle's anchors in step with a scroll value and a handle size, and turns presses and
 * drags into new values. The value setters, track presses and drags all end in Set, which limits
 * and snaps the value, moves the handle and then tells listeners. Pointer positions are converted
 * to local coordinates first, and direction is applied both there and when drawing, so the two
 * places must agree on which directions are reversed.
 */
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
    // NaN would pass through std::clamp unchanged, since its comparisons are false, and end up in
    // the anchors.
    if (!std::isfinite(v)) v = 0;
    size_ = std::clamp(v, 0.0f, 1.0f);
    UpdateVisuals();
}

void Scrollbar::Set(float v, bool notify) {
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, 0.0f, 1.0f);
    // With 5 steps the spacing is 0.25, so 0.6 becomes round(2.4) * 0.25 = 0.5. The test also
    // keeps a count of 1 from dividing by zero.
    if (numberOfSteps > 1) {
        float step = 1.0f / static_cast<float>(numberOfSteps - 1);
        v = std::round(v / step) * step;
    }
    // Compared after snapping, so a drag that stays within one step does not call listeners again.
    bool changed = v != value_;
    value_ = v;
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(value_);
}

// The handle's parent if there is one, otherwise the scroll bar's own rectangle; null when its
// transform is not a RectTransform.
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
    // The value covers only the room the handle leaves free, so the handle stays on the track:
    // value 0.5 and size 0.2 give 0.4 to 0.6, value 1 gives 0.8 to 1.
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
    // A handle of size 0 would otherwise page by nothing.
    float step = size_ > 0 ? size_ : 0.1f;
    float sign = along < 0 ? -1.0f : 1.0f;
    // In reversed directions the value grows towards lower coordinates.
    if (reverse) sign = -sign;
    setValue(value_ + sign * step);
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

void Scrollbar::OnBeginDrag(PointerEventData& eventData) {
    ResolveRefs();
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    // Clears the offset of the previous drag; one that starts beside the handle then centres the
    // handle on the pointer.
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
    // A handle as long as the track has nowhere to go, and the division below needs a positive
    // length.
    if (free <= 0) return;
    // From the pointer to the handle's leading edge, as a share of the free room: on a track of
    // 200 with size 0.2, a pointer 100 from the start gives (100 - 20) / 160 = 0.5. Results
    // outside 0 to 1 are clamped by Set.
    float handleStart = (isVertical() ? local.y - r.y : local.x - r.x) - len * size_ * 0.5f;
    float v = handleStart / free;
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) v = 1 - v;
    setValue(v);
}

const FieldTable* Scrollbar::Fields() const {
    static const FieldTable table{
        Selectable::Fields(),
        {fields::Float("value", &Scrollbar::value_, std::pair(0.0f, 1.0f)).About("The scroll position, 0 to 1."),
         fields::Float("size", &Scrollbar::size_, std::pair(0.0f, 1.0f)).About("The handle's share of the track, 0 to 1."),
         fields::Int("numberOfSteps", &Scrollbar::numberOfSteps).About("Positions the value snaps to; 0 or 1 for none."),
         fields::ChildPath("handleRect", &Scrollbar::handleRect, &Scrollbar::handlePath_).About("The handle, moved along the track."),
         fields::Enum("direction", &Scrollbar::direction, {"LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom"}).About("Which way the value grows.")}};
    return &table;
}

}  // namespace virel
