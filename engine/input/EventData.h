#pragma once
// Records handed to input handlers: the base record (selection, used flag),
// the pointer record and the navigation (axis) record.

#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace virel {

class SceneObject;
class EventSystem;

enum class InputButton { Left = 0, Right = 1, Middle = 2 };
enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

// One hit of a pointer ray against a graphic.
struct RaycastResult {
    Ref<SceneObject> sceneObject;   // the graphic's object; empty when nothing was hit
    Vector2 screenPosition{};
    Vector3 worldPosition{};
    int sortingOrder = 0;           // of the canvas
    int depth = 0;                  // drawing order inside the canvas (higher is on top)
    bool isValid() const { return sceneObject != nullptr; }
    void Clear() { *this = RaycastResult{}; }
};

class BaseEventData {
public:
    explicit BaseEventData(EventSystem* system = nullptr) : eventSystem_(system) {}
    virtual ~BaseEventData() = default;
    EventSystem* eventSystem() const { return eventSystem_; }
    Ref<SceneObject> selectedObject() const;
    bool used() const { return used_; }
    void Use() { used_ = true; }
    void Reset() { used_ = false; }

private:
    EventSystem* eventSystem_;
    bool used_ = false;
};

class PointerEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;

    int pointerId = -1;
    InputButton button = InputButton::Left;
    Vector2 position{};        // current screen position
    Vector2 delta{};           // movement since the last event
    Vector2 pressPosition{};   // where the button went down
    Vector2 scrollDelta{};
    float clickTime = 0;       // unscaled time of the last press
    int clickCount = 0;        // presses in quick succession on the same object
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;

    Ref<SceneObject> pointerEnter;     // object the pointer is over (the handler of enter)
    Ref<SceneObject> pointerPress;     // object that received the down (or handles click)
    Ref<SceneObject> lastPress;
    Ref<SceneObject> rawPointerPress;  // object hit at the press, handler or not
    Ref<SceneObject> pointerDrag;      // object that receives drag events
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<Ref<SceneObject>> hovered;

    bool IsPointerMoving() const { return delta.x != 0 || delta.y != 0; }
    bool IsScrolling() const { return scrollDelta.x != 0 || scrollDelta.y != 0; }
};

class AxisEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;
    Vector2 moveVector{};
    MoveDirection moveDir = MoveDirection::None;
};

}  // namespace virel
