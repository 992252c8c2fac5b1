#pragma once
// The event system: one per process, created on first use. It owns the
// input queue of a single pointer (a mouse-like device with three buttons)
// and of navigation keys, hit-tests the pointer against the graphics of the
// loaded canvases, and delivers the events to the handler interfaces of the
// objects hit (engine/input/EventHandlers.h). It also keeps the selected
// object and sends it an update-selected event every frame.
//
// Input is injected: the app's front end and tests queue events with the
// clock time at which they happen; each frame, before the behaviours'
// Update, the events whose time has come are delivered in order. With a
// VirtualClock, a test queues a gesture and steps frames to replay it exactly.

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/input/EventData.h"
#include "engine/input/EventHandlers.h"

namespace virel {

class Graphic;

struct InputEvent {
    enum class Kind { PointerMove, PointerDown, PointerUp, Scroll, Navigate, Submit, Cancel };
    Kind kind = Kind::PointerMove;
    double time = 0;                 // clock time (Runtime::clock().Now()) it happens at
    Vector2 position{};              // pointer events
    InputButton button = InputButton::Left;
    Vector2 scrollDelta{};           // Scroll
    MoveDirection direction = MoveDirection::None;  // Navigate
};

class EventSystem {
public:
    // The process-wide event system; created (and hooked into the frame
    // loop) on first use, dropped by Runtime::Reset.
    static EventSystem& current();
    // True when current() has been created since the last reset.
    static bool exists();

    // Presses farther than this many pixels from the press position start a drag.
    int pixelDragThreshold = 10;
    // Presses on the same object within this many seconds count up clickCount.
    float multiClickTime = 0.3f;
    bool sendNavigationEvents = true;

    // Selection.
    Ref<SceneObject> currentSelectedObject() const;
    void SetSelectedObject(const Ref<SceneObject>& selected);
    void SetSelectedObject(const Ref<SceneObject>& selected, BaseEventData& data);
    bool alreadySelecting() const { return selecting_; }

    // Hit-testing: graphics under the screen point, topmost first. Only
    // active, enabled raycast targets inside every clipping ancestor count.
    std::vector<RaycastResult> RaycastAll(Vector2 screenPosition) const;
    RaycastResult RaycastTop(Vector2 screenPosition) const;
    bool IsPointerOverObject() const;

    // Input injection. `at` is a clock time; by default the current time,
    // delivered in the next frame.
    void Inject(InputEvent event);
    void InjectPointerMove(Vector2 position, double at = -1);
    void InjectPointerDown(Vector2 position, InputButton button = InputButton::Left, double at = -1);
    void InjectPointerUp(Vector2 position, InputButton button = InputButton::Left, double at = -1);
    void InjectScroll(Vector2 position, Vector2 delta, double at = -1);
    void InjectNavigate(MoveDirection direction, double at = -1);
    void InjectSubmit(double at = -1);
    void InjectCancel(double at = -1);
    // Gestures built from the events above.
    void InjectTap(Vector2 position, double at, double holdSeconds = 0.05);
    // Press at `from`, move in `steps` equal steps over `seconds` to `to`, release.
    void InjectDrag(Vector2 from, Vector2 to, double at, double seconds, int steps = 10);
    size_t pendingInputCount() const { return queue_.size(); }
    void ClearPendingInput() { queue_.clear(); }

    // Delivers the events due by the clock's current time, then the
    // update-selected event. The frame loop calls it in its early phase.
    void Process();
    // Delivers one event now, whatever its time.
    void Deliver(const InputEvent& event);

    // The pointer record of a button (position and targets of the pointer).
    const PointerEventData& pointerData(InputButton button = InputButton::Left) const;
    Vector2 pointerPosition() const { return position_; }

    // Called for every delivered event before handlers run (a front end may
    // show the pointer).
    std::function<void(const InputEvent&)> onInput;

    ~EventSystem();

private:
    EventSystem();
    void Move(Vector2 position);
    void Press(InputButton button);
    void Release(InputButton button);
    void ProcessDrag(PointerEventData& data);
    void HandleEnterExit(PointerEventData& data, const Ref<SceneObject>& newEnter);
    void DeselectIfSelectionChanged(const Ref<SceneObject>& over, BaseEventData& data);
    double Due(double at) const;

    std::deque<InputEvent> queue_;
    std::unique_ptr<PointerEventData> buttons_[3];
    Vector2 position_{};
    bool hasPosition_ = false;
    Ref<SceneObject> selected_;
    bool selecting_ = false;
};

}  // namespace virel
