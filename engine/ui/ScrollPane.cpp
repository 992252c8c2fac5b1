/*
 * Turns drags, wheel input, scroll bar changes and leftover velocity into one value, the content's
 * anchored position, and mirrors the result back to the bars. OnDrag and OnScroll move the content
 * as input arrives. LateUpdate then either measures the drag's velocity or, with no drag running,
 * applies spring and glide, and raises onValueChanged once the content has moved. Range checks go
 * through CalculateOffset, which compares content and view bounds in the view's local space.
 * References must be resolved and bars attached before use, so the entry points repeat both steps,
 * and updatingBars_ keeps bar updates from feeding back into the content.
 */
#include "engine/ui/ScrollPane.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/ui/ObjectPath.h"

namespace virel {

// `velocity` is both input and output, so the caller has to keep it between steps. With current 0,
// target 100, velocity 0, smoothTime 0.1 and deltaTime 0.02, the result is about 6.2 and the
// velocity about 536.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed) {
    // Critically damped spring, integrated with a rational approximation of exp(-x).
    smoothTime = std::max(0.0001f, smoothTime);
    // A zero step leaves the velocity as it was and keeps the division by deltaTime below from
    // running on zero.
    if (deltaTime <= 0) return current;
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    // For smoothTime 0.1 and deltaTime 0.02, x is 0.4 and e about 0.670, very close to exp(-0.4).
    // The denominator grows with x, so a long frame gives a small e rather than an unstable step.
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    // The target is moved below when the distance is capped, so the overshoot test needs the real
    // one kept here.
    float originalTo = target;
    float maxChange = maxSpeed * smoothTime;
    // Capping the distance at maxSpeed * smoothTime limits the speed: a far target is replaced by
    // one at most that far from current.
    change = std::clamp(change, -maxChange, maxChange);
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * e;
    float output = target + (change + temp) * e;
    // Never overshoot the target.
    if ((originalTo - current > 0.0f) == (output > originalTo)) {
        output = originalTo;
        // The output was just set to the target, so this leaves a velocity of zero and the spring
        // comes to rest.
        velocity = (output - originalTo) / deltaTime;
    }
    return output;
}

namespace {
// Axis 0 is x and any other value is y. Returning a reference lets the per-axis loops assign
// through the call.
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

// Turns the distance past an edge into the smaller distance shown, with the same sign. It grows
// ever more slowly and stays below viewSize: in a view of 100, a pull of 50 shows as about 21.6.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0) return 0;
    float s = overStretching < 0 ? -1.0f : 1.0f;
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * s;
}
}  // namespace

RectTransform* ScrollPane::rectTransform() const { return dynamic_cast<RectTransform*>(&transform()); }

// Falls back to the pane's own rectangle when the viewport is unset or destroyed. The result is
// still null if the pane's transform is not a RectTransform, so callers check it.
RectTransform* ScrollPane::viewRect() const {
    if (viewport && !viewport->IsDestroyed()) return viewport.get();
    return rectTransform();
}

Rect ScrollPane::viewBounds() const {
    RectTransform* v = viewRect();
    return v ? v->rect() : Rect{};
}

// The box is computed on each call from the current transforms, so it reflects a move made just
// before. Without a view or live content it is a zero rectangle.
Rect ScrollPane::contentBounds() const {
    RectTransform* v = viewRect();
    if (!v || !content || content->IsDestroyed()) return {};
    return RectTransformUtility::CalculateRelativeRect(*v, *content);
}

// `delta` is a move not yet made: the bounds are tested as if the content had already shifted by
// it. Callers holding a wanted position therefore pass its difference from the current anchored
// position. Unrestricted panes and disabled axes get zero.
Vector2 ScrollPane::CalculateOffset(Vector2 delta) const {
    Vector2 offset{};
    if (movementType == MovementType::Unrestricted || !content) return offset;
    Rect cb = contentBounds(), vb = viewBounds();
    Vector2 pivot = content->pivot();
    for (int a = 0; a < 2; ++a) {
        if ((a == 0 && !horizontal) || (a == 1 && !vertical)) continue;
        float cmin = At(cb.min(), a) + At(delta, a), cmax = At(cb.max(), a) + At(delta, a);
        float vmin = At(vb.min(), a), vmax = At(vb.max(), a);
        // Content smaller than the view counts as filling it, placed by its pivot.
        float extra = (vmax - vmin) - (cmax - cmin);
        // Widening the box to the view's size gives small content one resting place. In a view of
        // 0 to 100, content at 0 to 60 with pivot 1 becomes -40 to 60, so the offset is 40 and it
        // rests against the top; with pivot 0 it becomes 0 to 100 and stays.
        if (extra > 0) {
            cmin -= extra * At(pivot, a);
            cmax += extra * (1 - At(pivot, a));
        }
        if (cmin > vmin) At(offset, a) = vmin - cmin;
        else if (cmax < vmax) At(offset, a) = vmax - cmax;
    }
    return offset;
}

void ScrollPane::StopMovement() { velocity_ = {}; }

// The common path for drag, wheel and LateUpdate moves. A disabled axis keeps its current
// coordinate, and an unchanged position returns early without touching the layout or the bars.
void ScrollPane::SetContentAnchoredPosition(Vector2 position) {
    if (!content) return;
    Vector2 cur = content->anchoredPosition();
    if (!horizontal) position.x = cur.x;
    if (!vertical) position.y = cur.y;
    if (position == cur) return;
    content->setAnchoredPosition(position);
    UpdateScrollbars();
}

void ScrollPane::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    // Stops a running glide before any drag starts. An elastic pane that is out of range is still
    // pulled back, because LateUpdate also acts on the offset.
    velocity_ = {};
}

void ScrollPane::OnBeginDrag(PointerEventData& eventData) {
    ResolveRefs();
    if (eventData.button != InputButton::Left || !isActiveAndEnabled() || !content) return;
    RectTransform* v = viewRect();
    if (!v) return;
    // Must come before the start points are recorded: it can show or hide bars and resize the
    // viewport, which would shift the space the points are measured in.
    Rebuild();
    pointerStartLocal_ = {};
    RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, eventData.position, &pointerStartLocal_);
    contentStartPosition_ = content->anchoredPosition();
    // A drag (re)started here measures its velocity from here on.
    velocityRef_ = contentStartPosition_;
    // Set only after every check has passed, so OnDrag ignores a drag that was refused here.
    dragging_ = true;
}

void ScrollPane::OnDrag(PointerEventData& eventData) {
    if (!dragging_ || eventData.button != InputButton::Left || !isActiveAndEnabled() || !content) return;
    RectTransform* v = viewRect();
    Vector2 local;
    if (!v || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, eventData.position, &local)) return;
    // Measured from the start of the drag rather than from the last event, so resistance or
    // clamping applied in earlier events does not build up as drift from the pointer.
    Vector2 position = contentStartPosition_ + (local - pointerStartLocal_);
    Vector2 offset = CalculateOffset(position - content->anchoredPosition());
    // Puts the content exactly at the edge. Clamped panes stay there; Elastic panes then give back
    // the damped part of the pull, so 50 past the edge of a 100 wide view ends about 21.6 past it.
    position = position + offset;
    if (movementType == MovementType::Elastic) {
        Rect vb = viewBounds();
        if (offset.x != 0) position.x -= RubberDelta(offset.x, vb.width);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, vb.height);
    }
    SetContentAnchoredPosition(position);
}

void ScrollPane::OnEndDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    // The velocity is kept on purpose: LateUpdate carries on from it as inertia or spring-back.
    dragging_ = false;
}

void ScrollPane::OnScroll(PointerEventData& eventData) {
    ResolveRefs();
    if (!isActiveAndEnabled() || !content) return;
    Rebuild();
    Vector2 d = eventData.scrollDelta;
    // A wheel on a single-axis pane scrolls that axis.
    if (vertical && !horizontal && std::fabs(d.x) > std::fabs(d.y)) d.y = d.x;
    // The dominant wheel axis is carried over before the unused one is cleared below; in the other
    // order a vertical wheel would do nothing on a horizontal pane.
    if (horizontal && !vertical && std::fabs(d.y) > std::fabs(d.x)) d.x = d.y;
    if (vertical && !horizontal) d.x = 0;
    if (horizontal && !vertical) d.y = 0;
    Vector2 position = content->anchoredPosition() - d * scrollSensitivity;
    // Only Clamped panes are held at the edge here. An Elastic pane may be scrolled past it, and
    // LateUpdate springs it back.
    if (movementType == MovementType::Clamped)
        position = position + CalculateOffset(position - content->anchoredPosition());
    SetContentAnchoredPosition(position);
}

void ScrollPane::ResolveRefs() {
    Transform& self = transform();
    ResolveRef(content, contentPath_, self);
    ResolveRef(viewport, viewportPath_, self);
    ResolveRef(horizontalScrollbar, hBarPath_, self);
    ResolveRef(verticalScrollbar, vBarPath_, self);
}

void ScrollPane::Awake() { ResolveRefs(); }

void ScrollPane::OnEnable() {
    ResolveRefs();
    AttachScrollbars();
    // Makes the next LateUpdate refresh the bars and record a baseline without raising
    // onValueChanged.
    hasPrev_ = false;
}

void ScrollPane::OnDisable() {
    DetachScrollbars();
    dragging_ = false;
    velocity_ = {};
}

void ScrollPane::LateUpdate() {
    ResolveRefs();
    if (!content || content->IsDestroyed()) return;
    AttachScrollbars();
    float dt = Time::unscaledDeltaTime();
    Vector2 offset = CalculateOffset({});
    // Skipped during a drag, so that spring and glide don't fight the pointer. A pane in range
    // with no velocity does no work here.
    if (!dragging_ && dt > 0 && (offset.x != 0 || offset.y != 0 || velocity_.x != 0 || velocity_.y != 0)) {
        Vector2 pos = content->anchoredPosition();
        for (int a = 0; a < 2; ++a) {
            if ((a == 0 && !horizontal) || (a == 1 && !vertical)) {
                At(velocity_, a) = 0;
                continue;
            }
            if (movementType == MovementType::Elastic && At(offset, a) != 0) {
                float speed = At(velocity_, a);
                // The goal is the nearest in-range position, worked out afresh each frame. This
                // branch comes before the inertia check, so the spring works with inertia off too.
                At(pos, a) = SmoothDamp(At(pos, a), At(pos, a) + At(offset, a), speed, elasticity, dt);
                if (std::fabs(speed) < 1) speed = 0;
                At(velocity_, a) = speed;
            } else if (inertia) {
                // Raising the rate to dt makes the decay independent of frame rate: at 0.135, a
                // speed of 1000 falls to about 367 after half a second and 135 after a full one.
                // Speeds below 1 are cut to zero, since the decay alone would never reach it.
                At(velocity_, a) *= std::pow(decelerationRate, dt);
                if (std::fabs(At(velocity_, a)) < 1) At(velocity_, a) = 0;
                At(pos, a) += At(velocity_, a) * dt;
            } else {
                At(velocity_, a) = 0;
            }
        }
        if (movementType == MovementType::Clamped)
            pos = pos + CalculateOffset(pos - content->anchoredPosition());
        SetContentAnchoredPosition(pos);
    }
    Vector2 now = content->anchoredPosition();
    if (dragging_ && inertia && dt > 0) {
        Vector2 measured = (now - velocityRef_) * (1.0f / dt);
        // Blends the measured speed in over several frames, so one uneven frame does not decide
        // the release speed. A frame of 0.02 s takes a fifth of the new value; one of 0.1 s or
        // longer takes all of it.
        float t = std::min(1.0f, dt * 10);
        velocity_ = velocity_ + (measured - velocity_) * t;
    }
    velocityRef_ = now;
    if (!hasPrev_ || !(now == prevPosition_)) {
        UpdateScrollbarVisibility();
        UpdateScrollbars();
        Vector2 n = normalizedPosition();
        // Raised only when the normalized value changed too, and not on the first pass after
        // enabling, when there is no earlier value to compare with.
        if (hasPrev_ && !(n == lastNormalized_)) onValueChanged.Invoke(n);
        lastNormalized_ = n;
        prevPosition_ = now;
        hasPrev_ = true;
    }
}

Vector2 ScrollPane::normalizedPosition() const {
    return {horizontalNormalizedPosition(), verticalNormalizedPosition()};
}
void ScrollPane::setNormalizedPosition(Vector2 v) {
    SetNormalizedAxis(0, v.x);
    SetNormalizedAxis(1, v.y);
}

float ScrollPane::horizontalNormalizedPosition() const {
    Rect cb = contentBounds(), vb = viewBounds();
    // Content that fits has no scroll range, so the value is 0 or 1 by which side it lies on,
    // which also avoids dividing by zero.
    if (cb.width <= vb.width) return vb.xMin() > cb.xMin() ? 1.0f : 0.0f;
    return (vb.xMin() - cb.xMin()) / (cb.width - vb.width);
}
void ScrollPane::setHorizontalNormalizedPosition(float v) { SetNormalizedAxis(0, v); }

float ScrollPane::verticalNormalizedPosition() const {
    Rect cb = contentBounds(), vb = viewBounds();
    if (cb.height <= vb.height) return vb.yMin() > cb.yMin() ? 1.0f : 0.0f;
    // With the view at 0 to 100 and the content at -50 to 250, this is 50 / 200 = 0.25. The value
    // is not clamped, so it leaves 0 to 1 while the content is past an edge.
    return (vb.yMin() - cb.yMin()) / (cb.height - vb.height);
}
void ScrollPane::setVerticalNormalizedPosition(float v) { SetNormalizedAxis(1, v); }

// The inverse of the normalized getters. For a view of 0 to 100, content 300 high and value 0.25,
// 200 is hidden and the content's lower edge goes to -50. It writes the position directly, so it
// also moves an axis that is disabled for dragging.
void ScrollPane::SetNormalizedAxis(int axis, float value) {
    if (!content) return;
    Rect cb = contentBounds(), vb = viewBounds();
    float hidden = At(cb.size(), axis) - At(vb.size(), axis);
    float targetMin = At(vb.min(), axis) - value * hidden;
    float diff = targetMin - At(cb.min(), axis);
    Vector2 pos = content->anchoredPosition();
    if (std::fabs(diff) <= 0.01f) return;
    At(pos, axis) += diff;
    content->setAnchoredPosition(pos);
    // Without this a glide still running on the axis would carry the content away from the
    // position just set.
    At(velocity_, axis) = 0;
    UpdateScrollbars();
}

void ScrollPane::Rebuild() {
    ResolveRefs();
    AttachScrollbars();
    UpdateScrollbarVisibility();
    UpdateScrollbars();
}

void ScrollPane::UpdateScrollbars() {
    if (!content) return;
    // While this is set, the bar listeners ignore changes, so sizing a bar here cannot move the
    // content.
    updatingBars_ = true;
    Rect cb = contentBounds(), vb = viewBounds();
    Vector2 offset = CalculateOffset({});
    auto barSize = [](float view, float cont, float off) {
        if (cont <= 0) return 1.0f;
        // The handle shows the visible share and shrinks while the content is past an edge: view
        // 100 and content 400 give 0.25, or 0.2 when pulled 20 too far.
        return std::clamp((view - std::fabs(off)) / cont, 0.0f, 1.0f);
    };
    if (horizontalScrollbar && !horizontalScrollbar->IsDestroyed()) {
        horizontalScrollbar->setSize(barSize(vb.width, cb.width, offset.x));
        horizontalScrollbar->SetValueWithoutNotify(horizontalNormalizedPosition());
    }
    if (verticalScrollbar && !verticalScrollbar->IsDestroyed()) {
        verticalScrollbar->setSize(barSize(vb.height, cb.height, offset.y));
        verticalScrollbar->SetValueWithoutNotify(verticalNormalizedPosition());
    }
    updatingBars_ = false;
}

void ScrollPane::UpdateScrollbarVisibility() {
    if (!content) return;
    auto apply = [&](const Ref<Scrollbar>& bar, ScrollbarVisibility mode, int axis, float spacing) {
        if (!bar || bar->IsDestroyed() || mode == ScrollbarVisibility::Permanent) return;
        Rect cb = contentBounds();
        RectTransform* v = viewRect();
        // A bar takes room across its axis only, so the overflow along the
        // axis does not depend on whether the bar is shown.
        float viewSize = At(viewBounds().size(), axis);
        // The small margin keeps rounding differences from showing a bar for content that just
        // fits.
        bool needed = At(cb.size(), axis) > viewSize + 0.01f;
        if (bar->sceneObject().activeSelf() != needed) bar->sceneObject().SetActive(needed);
        // Needs a viewport separate from the pane, since otherwise the pane would resize itself.
        if (mode == ScrollbarVisibility::AutoHideAndExpandViewport && viewport && v != rectTransform()) {
            auto* barRect = dynamic_cast<RectTransform*>(&bar->transform());
            float thickness = barRect ? (axis == 1 ? barRect->rect().width : barRect->rect().height) : 0;
            Vector2 sd = viewport->sizeDelta();
            // A bar 20 thick with spacing 3 gives -23. The value replaces the viewport's size
            // delta on that axis instead of adding to it, so repeated calls do not shrink the
            // viewport further.
            float want = needed ? -(thickness + spacing) : 0;
            // The vertical bar takes width from the viewport, the horizontal one height.
            if (axis == 1) sd.x = want; else sd.y = want;
            viewport->setSizeDelta(sd);
        }
    };
    apply(horizontalScrollbar, horizontalScrollbarVisibility, 0, horizontalScrollbarSpacing);
    // Runs second and reads the bounds again, so it sees any height the horizontal bar has just
    // taken from the viewport.
    apply(verticalScrollbar, verticalScrollbarVisibility, 1, verticalScrollbarSpacing);
}

// Comparing with the attached pointer makes this cheap to call each frame: a listener is added
// only when the bar changed, after the one on the old bar was removed.
void ScrollPane::AttachScrollbars() {
    if (horizontalScrollbar.get() != attachedH_) {
        if (attachedH_) attachedH_->onValueChanged.RemoveListener(hListener_);
        attachedH_ = horizontalScrollbar.get();
        if (attachedH_)
            hListener_ = attachedH_->onValueChanged.AddListener([this](float v) {
                if (!updatingBars_) SetNormalizedAxis(0, v);
            });
    }
    if (verticalScrollbar.get() != attachedV_) {
        if (attachedV_) attachedV_->onValueChanged.RemoveListener(vListener_);
        attachedV_ = verticalScrollbar.get();
        if (attachedV_)
            vListener_ = attachedV_->onValueChanged.AddListener([this](float v) {
                if (!updatingBars_) SetNormalizedAxis(1, v);
            });
    }
}

// The listeners capture this pane, so they are removed when it is disabled. Clearing the pointers
// makes the next AttachScrollbars add them again.
void ScrollPane::DetachScrollbars() {
    if (attachedH_ && !attachedH_->IsDestroyed()) attachedH_->onValueChanged.RemoveListener(hListener_);
    if (attachedV_ && !attachedV_->IsDestroyed()) attachedV_->onValueChanged.RemoveListener(vListener_);
    attachedH_ = attachedV_ = nullptr;
}

const FieldTable* ScrollPane::Fields() const {
    // Built once, on the first call, and shared by all panes, as the entries hold member pointers
    // rather than values. Each reference is paired with a path string, which ResolveRefs later
    // uses to find the object.
    static const FieldTable table{
        nullptr,
        {fields::ChildPath("content", &ScrollPane::content, &ScrollPane::contentPath_).About("The object that scrolls."),
         fields::ChildPath("viewport", &ScrollPane::viewport, &ScrollPane::viewportPath_).About("The visible area the content scrolls in (the object's own rectangle when not set)."),
         fields::ChildPath("horizontalScrollbar", &ScrollPane::horizontalScrollbar, &ScrollPane::hBarPath_).About("The scroll bar that follows and drives the horizontal position."),
         fields::ChildPath("verticalScrollbar", &ScrollPane::verticalScrollbar, &ScrollPane::vBarPath_).About("The scroll bar that follows and drives the vertical position."),
         fields::Enum("horizontalScrollbarVisibility", &ScrollPane::horizontalScrollbarVisibility, {"Permanent", "AutoHide", "AutoHideAndExpandViewport"}).About("Always shown, hidden when the content fits, or hidden with the viewport taking its room."),
         fields::Enum("verticalScrollbarVisibility", &ScrollPane::verticalScrollbarVisibility, {"Permanent", "AutoHide", "AutoHideAndExpandViewport"}).About("Always shown, hidden when the content fits, or hidden with the viewport taking its room."),
         fields::Float("horizontalScrollbarSpacing", &ScrollPane::horizontalScrollbarSpacing).About("Room between the viewport and the horizontal scroll bar."),
         fields::Float("verticalScrollbarSpacing", &ScrollPane::verticalScrollbarSpacing).About("Room between the viewport and the vertical scroll bar."),
         fields::Bool("horizontal", &ScrollPane::horizontal).About("Whether the content scrolls sideways."),
         fields::Bool("vertical", &ScrollPane::vertical).About("Whether the content scrolls up and down."),
         fields::Float("elasticity", &ScrollPane::elasticity).About("Seconds the content takes to spring back after a drag past its edge (Elastic)."),
         fields::Bool("inertia", &ScrollPane::inertia).About("Whether the content keeps moving after a drag ends."),
         fields::Float("decelerationRate", &ScrollPane::decelerationRate).About("The share of its speed the content keeps each second with inertia."),
         fields::Float("scrollSensitivity", &ScrollPane::scrollSensitivity).About("Pixels scrolled per wheel or scroll unit."),
         fields::Enum("movementType", &ScrollPane::movementType, {"Unrestricted", "Elastic", "Clamped"}).About("Past the edges: move freely, spring back, or stop at them.")}};
    return &table;
}

}  // namespace virel
