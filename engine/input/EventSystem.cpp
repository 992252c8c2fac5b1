/*
 * Turns queued input events into calls on the handler interfaces of scene objects. A frame hook
 * calls Process, which pops the due events and passes them to Deliver. Pointer events go through
 * Move first, so the hit test, hover and drags are up to date before Press, Release or a scroll
 * handler reads them. The button records share one position and one hit result, but each holds its
 * own press, drag and click state from Press to Release. Navigation, submit and cancel skip the
 * pointer and go to the selected object.
 */
#include "engine/input/EventSystem.h"
#include "engine/input/Input.h"

#include <algorithm>
#include <cmath>

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

namespace virel {

namespace {
std::unique_ptr<EventSystem> gCurrent;
// Stays true once set, so the listener is registered a single time although the event system may
// be created anew after a reset.
bool gResetListener = false;
int gHookId = -1;
}  // namespace

Ref<SceneObject> BaseEventData::selectedObject() const {
    return eventSystem_ ? eventSystem_->currentSelectedObject() : nullptr;
}

namespace ExecuteEvents {
bool ComponentReceives(const Component& component) {
    if (component.IsDestroyed()) return false;
    // Only behaviours have an enabled state to test; other components receive events until they
    // are destroyed.
    if (auto* b = dynamic_cast<const Behaviour*>(&component)) return b->isActiveAndEnabled();
    return true;
}
}  // namespace ExecuteEvents

EventSystem& EventSystem::current() {
    if (!gResetListener) {
        gResetListener = true;
        Runtime::AddResetListener([] {
            // The id returns to -1 so that a further reset, with no new event system in between,
            // removes nothing.
            if (gHookId >= 0) Runtime::RemoveHook(gHookId);
            gHookId = -1;
            gCurrent.reset();
        });
    }
    if (!gCurrent) {
        // The constructor is private, which rules out std::make_unique here.
        gCurrent.reset(new EventSystem());
        gHookId = Runtime::AddHook(FramePhase::Early, [] {
            // The hook looks the instance up on every call instead of capturing a pointer, so it
            // does nothing once the instance is gone.
            if (gCurrent) gCurrent->Process();
        });
    }
    return *gCurrent;
}

bool EventSystem::exists() { return gCurrent != nullptr; }

EventSystem::EventSystem() {
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = std::make_unique<PointerEventData>(this);
        buttons_[i]->button = static_cast<InputButton>(i);
        // Buttons 0, 1 and 2 get the pointer ids -1, -2 and -3.
        buttons_[i]->pointerId = -1 - i;
    }
}

EventSystem::~EventSystem() = default;

Ref<SceneObject> EventSystem::currentSelectedObject() const {
    // selected_ may still refer to a destroyed object, so code that needs the selection reads it
    // through this method.
    if (selected_ && selected_->IsDestroyed()) return nullptr;
    return selected_;
}

void EventSystem::SetSelectedObject(const Ref<SceneObject>& selected) {
    BaseEventData data(this);
    SetSelectedObject(selected, data);
}

void EventSystem::SetSelectedObject(const Ref<SceneObject>& selected, BaseEventData& data) {
    if (selecting_) return;  // a select handler selecting again would recurse
    // A destroyed selection counts as none here, so it gets no OnDeselect.
    Ref<SceneObject> old = currentSelectedObject();
    if (selected == old) return;
    selecting_ = true;
    // OnDeselect runs while the old object is still the selected one; OnSelect runs after the new
    // one is stored.
    if (old) ExecuteEvents::Execute<IDeselectHandler>(old, data, &IDeselectHandler::OnDeselect);
    selected_ = selected;
    if (selected) ExecuteEvents::Execute<ISelectHandler>(selected, data, &ISelectHandler::OnSelect);
    selecting_ = false;
}

namespace {
// Walks one canvas parent first, then children in order, numbering graphics as it goes. A root
// graphic with two child graphics gives depths 1, 2 and 3, so the second child ranks above the
// first and both above the root.
struct Walker {
    Vector2 point;
    int sortingOrder = 0;
    int canvasIndex = 0;
    int depth = 0;
    std::vector<std::pair<int, RaycastResult>>* out;

    void Visit(Transform& t, bool clipped) {
        SceneObject& obj = t.sceneObject();
        // Returning here also leaves out the whole subtree below an inactive object.
        if (!obj.activeSelf()) return;
        // clipped is passed by value, so a mask affects its own object's graphics and its
        // descendants but not its siblings.
        if (auto mask = obj.GetComponent<RectMask2D>(); mask && mask->enabled())
            if (!mask->screenRect().Contains(point)) clipped = true;
        for (auto& g : obj.GetComponents<Graphic>()) {
            // Counted before the tests below, so a graphic's depth does not depend on which others
            // can be hit.
            ++depth;
            if (clipped || !g->raycastTarget || !g->isActiveAndEnabled()) continue;
            if (!g->Raycast(point)) continue;
            RaycastResult r;
            r.sceneObject = obj.self();
            r.screenPosition = point;
            r.worldPosition = {point.x, point.y, t.position().z};
            r.sortingOrder = sortingOrder;
            r.depth = depth;
            out->emplace_back(canvasIndex, r);
        }
        for (Transform* c : t.children()) Visit(*c, clipped);
    }
};
}  // namespace

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screenPosition) const {
    std::vector<std::pair<int, RaycastResult>> hits;
    auto canvases = Canvas::RootCanvases();
    for (size_t i = 0; i < canvases.size(); ++i) {
        canvases[i]->UpdateRootRect();
        Walker w{screenPosition, canvases[i]->sortingOrder, static_cast<int>(i), 0, &hits};
        w.Visit(canvases[i]->transform(), false);
    }
    // Canvases are already in drawing order; later canvases and deeper graphics are on top.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        // The canvas decides first: a hit at depth 1 on canvas 2 comes before one at depth 9 on
        // canvas 0. sortingOrder is only copied into the result and plays no part here.
        if (a.first != b.first) return a.first > b.first;
        return a.second.depth > b.second.depth;
    });
    std::vector<RaycastResult> out;
    out.reserve(hits.size());
    for (auto& h : hits) out.push_back(std::move(h.second));
    return out;
}

RaycastResult EventSystem::RaycastTop(Vector2 screenPosition) const {
    auto all = RaycastAll(screenPosition);
    // A miss gives a default RaycastResult, not an error.
    return all.empty() ? RaycastResult{} : all.front();
}

bool EventSystem::IsPointerOverObject() const {
    // Hover is tracked on the left button's record alone. The answer is as of the last delivered
    // pointer event; no new hit test is made.
    return buttons_[0]->pointerEnter != nullptr;
}

// Any negative time means now, not just the default of -1.
double EventSystem::Due(double at) const { return at < 0 ? Runtime::clock().Now() : at; }

void EventSystem::Inject(InputEvent event) {
    // Keep the queue ordered by time; events at the same time keep their order.
    auto it = std::upper_bound(queue_.begin(), queue_.end(), event.time,
                               [](double t, const InputEvent& e) { return t < e.time; });
    // The position found is the first event later than the new one: with 1, 2, 2, 3 queued, a new
    // event at 2 goes in just before the 3.
    queue_.insert(it, std::move(event));
}

void EventSystem::InjectPointerMove(Vector2 position, double at) {
    Inject({InputEvent::Kind::PointerMove, Due(at), position});
}
void EventSystem::InjectPointerDown(Vector2 position, InputButton button, double at) {
    Inject({InputEvent::Kind::PointerDown, Due(at), position, button});
}
void EventSystem::InjectPointerUp(Vector2 position, InputButton button, double at) {
    Inject({InputEvent::Kind::PointerUp, Due(at), position, button});
}
void EventSystem::InjectScroll(Vector2 position, Vector2 delta, double at) {
    InputEvent e{InputEvent::Kind::Scroll, Due(at), position};
    e.scrollDelta = delta;
    Inject(e);
}
void EventSystem::InjectNavigate(MoveDirection direction, double at) {
    InputEvent e{InputEvent::Kind::Navigate, Due(at)};
    e.direction = direction;
    Inject(e);
}
void EventSystem::InjectSubmit(double at) { Inject({InputEvent::Kind::Submit, Due(at)}); }
void EventSystem::InjectCancel(double at) { Inject({InputEvent::Kind::Cancel, Due(at)}); }

// Needs a real clock time, since the release time is computed from it before Due sees it. A tap at
// 2.0 with the default hold is released at 2.05.
void EventSystem::InjectTap(Vector2 position, double at, double holdSeconds) {
    InjectPointerDown(position, InputButton::Left, at);
    InjectPointerUp(position, InputButton::Left, at + holdSeconds);
}

void EventSystem::InjectDrag(Vector2 from, Vector2 to, double at, double seconds, int steps) {
    // At least one step avoids a division by zero below and guarantees a move that ends at the
    // target.
    if (steps < 1) steps = 1;
    InjectPointerDown(from, InputButton::Left, at);
    for (int i = 1; i <= steps; ++i) {
        // From x 0 to 100 at time 1 over 0.5 seconds in 5 steps, the moves reach 20, 40, 60, 80
        // and 100 at 1.1 to 1.5. The last move and the release share a time, and the queue keeps
        // them in that order.
        float t = static_cast<float>(i) / static_cast<float>(steps);
        InjectPointerMove(from + (to - from) * t, at + seconds * t);
    }
    InjectPointerUp(to, InputButton::Left, at + seconds);
}

void EventSystem::Process() {
    double now = Runtime::clock().Now();
    while (!queue_.empty() && queue_.front().time <= now) {
        // Copied and popped before delivery, because a handler may inject events or clear the
        // queue. An event injected with a time no later than now is still delivered in this loop.
        InputEvent e = queue_.front();
        queue_.pop_front();
        Deliver(e);
    }
    // Read after the loop, so the update goes to whatever the delivered events left selected.
    if (Ref<SceneObject> sel = currentSelectedObject()) {
        BaseEventData data(this);
        ExecuteEvents::Execute<IUpdateSelectedHandler>(sel, data, &IUpdateSelectedHandler::OnUpdateSelected);
    }
}

const PointerEventData& EventSystem::pointerData(InputButton button) const {
    return *buttons_[static_cast<int>(button)];
}

void EventSystem::Deliver(const InputEvent& e) {
    if (onInput) onInput(e);
    switch (e.kind) {
        case InputEvent::Kind::PointerMove: Move(e.position); break;
        case InputEvent::Kind::PointerDown:
            Move(e.position);
            // Set between the two steps: handlers run by Move still read the old button state,
            // those run by Press the new one.
            Input::SetPointerButton(static_cast<int>(e.button), true);
            Press(e.button);
            break;
        case InputEvent::Kind::PointerUp:
            Move(e.position);
            Input::SetPointerButton(static_cast<int>(e.button), false);
            Release(e.button);
            break;
        case InputEvent::Kind::Scroll: {
            Move(e.position);
            // Scrolling belongs to no button, so it borrows the left button's record.
            PointerEventData& d = *buttons_[0];
            d.scrollDelta = e.scrollDelta;
            ExecuteEvents::ExecuteHierarchy<IScrollHandler>(d.pointerCurrentRaycast.sceneObject, d,
                                                            &IScrollHandler::OnScroll);
            // Cleared so that later events sharing this record do not carry an old scroll amount.
            d.scrollDelta = {};
            break;
        }
        case InputEvent::Kind::Navigate: {
            if (!sendNavigationEvents) break;
            Ref<SceneObject> sel = currentSelectedObject();
            // Without a selection the event is dropped, not kept for later.
            if (!sel) break;
            AxisEventData d(this);
            d.moveDir = e.direction;
            switch (e.direction) {
                case MoveDirection::Left: d.moveVector = {-1, 0}; break;
                case MoveDirection::Right: d.moveVector = {1, 0}; break;
                case MoveDirection::Up: d.moveVector = {0, 1}; break;
                case MoveDirection::Down: d.moveVector = {0, -1}; break;
                // None leaves moveVector as it was constructed, and OnMove is still sent.
                case MoveDirection::None: break;
            }
            ExecuteEvents::Execute<IMoveHandler>(sel, d, &IMoveHandler::OnMove);
            break;
        }
        case InputEvent::Kind::Submit:
        case InputEvent::Kind::Cancel: {
            if (!sendNavigationEvents) break;
            Ref<SceneObject> sel = currentSelectedObject();
            if (!sel) break;
            BaseEventData d(this);
            if (e.kind == InputEvent::Kind::Submit)
                ExecuteEvents::Execute<ISubmitHandler>(sel, d, &ISubmitHandler::OnSubmit);
            else
                ExecuteEvents::Execute<ICancelHandler>(sel, d, &ICancelHandler::OnCancel);
            break;
        }
    }
}

void EventSystem::Move(Vector2 position) {
    // The first position ever seen has nothing to compare with, so its delta is zero instead of a
    // jump from the origin.
    Vector2 delta = hasPosition_ ? position - position_ : Vector2{};
    position_ = position;
    hasPosition_ = true;
    RaycastResult hit = RaycastTop(position);
    for (auto& b : buttons_) {
        b->position = position;
        b->delta = delta;
        b->pointerCurrentRaycast = hit;
    }
    // One record handles hover for the single pointer; running this for all three would send enter
    // and exit three times. Drags differ per button, so each record is processed below.
    HandleEnterExit(*buttons_[0], hit.sceneObject);
    for (auto& b : buttons_) ProcessDrag(*b);
}

namespace {
// Lists the object itself, then its parents up to the root; null gives an empty list.
std::vector<Ref<SceneObject>> Chain(const Ref<SceneObject>& o) {
    std::vector<Ref<SceneObject>> out;
    for (SceneObject* p = o.get(); p;) {
        out.push_back(p->self());
        Transform* t = p->transform().parent();
        p = t ? &t->sceneObject() : nullptr;
    }
    return out;
}
bool Contains(const std::vector<Ref<SceneObject>>& v, const Ref<SceneObject>& o) {
    return std::find(v.begin(), v.end(), o) != v.end();
}
}  // namespace

// Exit goes to the objects the pointer left (deepest first), enter to the
// objects it entered (outermost first); common ancestors hear neither.
void EventSystem::HandleEnterExit(PointerEventData& data, const Ref<SceneObject>& newEnter) {
    // A null target passes this test even when nothing was hovered; the branch below then has no
    // one to notify.
    if (newEnter == data.pointerEnter && newEnter) return;
    if (!newEnter) {
        for (auto& o : data.hovered)
            if (!o->IsDestroyed()) ExecuteEvents::Execute<IPointerExitHandler>(o, data, &IPointerExitHandler::OnPointerExit);
        data.hovered.clear();
        data.pointerEnter = nullptr;
        return;
    }
    // With A and B both under Panel under Root, moving from A to B gives the new chain B, Panel,
    // Root. Panel and Root are kept, A gets the exit and B the enter.
    auto newChain = Chain(newEnter);
    std::vector<Ref<SceneObject>> keep;
    // Leave: hovered objects (deepest first) that are not ancestors of the new target.
    for (auto& o : data.hovered) {
        if (Contains(newChain, o)) {
            keep.push_back(o);
            continue;
        }
        if (!o->IsDestroyed()) ExecuteEvents::Execute<IPointerExitHandler>(o, data, &IPointerExitHandler::OnPointerExit);
    }
    // Changed between the two passes, so exit handlers read the old target and enter handlers the
    // new one.
    data.pointerEnter = newEnter;
    std::vector<Ref<SceneObject>> hovered;
    for (auto it = newChain.rbegin(); it != newChain.rend(); ++it) {
        if (!Contains(keep, *it))
            ExecuteEvents::Execute<IPointerEnterHandler>(*it, data, &IPointerEnterHandler::OnPointerEnter);
    }
    // Deepest first, like the chain.
    data.hovered = newChain;
}

// Clears the selection unless the select handler found for the pressed object is already selected.
// It never selects anything; that is left to the handlers.
void EventSystem::DeselectIfSelectionChanged(const Ref<SceneObject>& over, BaseEventData& data) {
    Ref<SceneObject> selectHandler = ExecuteEvents::GetEventHandler<ISelectHandler>(over);
    if (selectHandler != currentSelectedObject()) SetSelectedObject(nullptr, data);
}

void EventSystem::Press(InputButton button) {
    PointerEventData& d = *buttons_[static_cast<int>(button)];
    Ref<SceneObject> over = d.pointerCurrentRaycast.sceneObject;
    d.eligibleForClick = true;
    d.delta = {};
    d.dragging = false;
    // Set before the potential-drag handler at the end of this method, which can turn it off to
    // let a drag start without the threshold.
    d.useDragThreshold = true;
    d.pressPosition = d.position;
    d.pointerPressRaycast = d.pointerCurrentRaycast;
    DeselectIfSelectionChanged(over, d);

    Ref<SceneObject> pressed =
        ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(over, d, &IPointerDownHandler::OnPointerDown);
    // An object that handles clicks but not presses must still become pointerPress, or Release
    // would never click it.
    if (!pressed) pressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);

    float now = Time::unscaledTime();
    // Each press is compared with the one before it, not with the first. With the default 0.3
    // seconds, presses at 1.0, 1.2 and 1.4 on one object count 1, 2, 3, and one at 1.8 starts
    // again at 1.
    if (pressed && pressed == d.lastPress && now - d.clickTime < multiClickTime)
        ++d.clickCount;
    else
        d.clickCount = 1;
    d.clickTime = now;

    d.pointerPress = pressed;
    d.rawPointerPress = over;
    d.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(over);
    if (d.pointerDrag)
        ExecuteEvents::Execute<IInitializePotentialDragHandler>(
            d.pointerDrag, d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

void EventSystem::ProcessDrag(PointerEventData& d) {
    // Drags start and go on only when the pointer moves.
    if (!d.pointerDrag || !d.rawPointerPress || !d.IsPointerMoving()) return;
    if (!d.dragging) {
        Vector2 moved = d.position - d.pressPosition;
        float dist = std::sqrt(moved.x * moved.x + moved.y * moved.y);
        // With a threshold of 10, a move of (6, 7) is about 9.2 pixels and waits, while (6, 8) is
        // exactly 10 and starts the drag.
        if (d.useDragThreshold && dist < static_cast<float>(pixelDragThreshold)) return;
        ExecuteEvents::Execute<IBeginDragHandler>(d.pointerDrag, d, &IBeginDragHandler::OnBeginDrag);
        d.dragging = true;
        // A drag is not a click.
        d.eligibleForClick = false;
    }
    // Tested again because OnBeginDrag gets the record and may have cleared pointerDrag. The move
    // that starts a drag also sends its first OnDrag.
    if (d.dragging && d.pointerDrag)
        ExecuteEvents::Execute<IDragHandler>(d.pointerDrag, d, &IDragHandler::OnDrag);
}

void EventSystem::Release(InputButton button) {
    PointerEventData& d = *buttons_[static_cast<int>(button)];
    if (!d.rawPointerPress && !d.pointerPress && !d.pointerDrag) return;  // no press to end
    Ref<SceneObject> over = d.pointerCurrentRaycast.sceneObject;
    // The release goes to the object that was pressed, even if the pointer is now over another.
    if (d.pointerPress)
        ExecuteEvents::Execute<IPointerUpHandler>(d.pointerPress, d, &IPointerUpHandler::OnPointerUp);
    Ref<SceneObject> clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
    // A click needs the click handler under the pointer to be the pressed object. Otherwise a
    // running drag is dropped on the object under the pointer, not on the dragged one.
    if (d.pointerPress && d.pointerPress == clickHandler && d.eligibleForClick)
        ExecuteEvents::Execute<IPointerClickHandler>(d.pointerPress, d, &IPointerClickHandler::OnPointerClick);
    else if (d.pointerDrag && d.dragging)
        ExecuteEvents::ExecuteHierarchy<IDropHandler>(over, d, &IDropHandler::OnDrop);

    d.eligibleForClick = false;
    // Kept after the release so that the next Press can tell a repeated click.
    d.lastPress = d.pointerPress;
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
    // OnEndDrag comes after OnDrop and still sees dragging and pointerDrag set; they are cleared
    // only afterwards.
    if (d.pointerDrag && d.dragging)
        ExecuteEvents::Execute<IEndDragHandler>(d.pointerDrag, d, &IEndDragHandler::OnEndDrag);
    d.dragging = false;
    d.pointerDrag = nullptr;
}

}  // namespace virel
