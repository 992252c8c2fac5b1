#pragma once
// Handler interfaces of the input events, and their delivery. A component
// receives an event by deriving from its interface; the event system calls
// every active and enabled component of the target object that has it, in
// component order.

#include <vector>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/input/EventData.h"

namespace virel {

struct IEventSystemHandler {
    virtual ~IEventSystemHandler() = default;
};

struct IPointerEnterHandler : virtual IEventSystemHandler {
    virtual void OnPointerEnter(PointerEventData& eventData) = 0;
};
struct IPointerExitHandler : virtual IEventSystemHandler {
    virtual void OnPointerExit(PointerEventData& eventData) = 0;
};
struct IPointerDownHandler : virtual IEventSystemHandler {
    virtual void OnPointerDown(PointerEventData& eventData) = 0;
};
struct IPointerUpHandler : virtual IEventSystemHandler {
    virtual void OnPointerUp(PointerEventData& eventData) = 0;
};
struct IPointerClickHandler : virtual IEventSystemHandler {
    virtual void OnPointerClick(PointerEventData& eventData) = 0;
};
struct IInitializePotentialDragHandler : virtual IEventSystemHandler {
    virtual void OnInitializePotentialDrag(PointerEventData& eventData) = 0;
};
struct IBeginDragHandler : virtual IEventSystemHandler {
    virtual void OnBeginDrag(PointerEventData& eventData) = 0;
};
struct IDragHandler : virtual IEventSystemHandler {
    virtual void OnDrag(PointerEventData& eventData) = 0;
};
struct IEndDragHandler : virtual IEventSystemHandler {
    virtual void OnEndDrag(PointerEventData& eventData) = 0;
};
struct IDropHandler : virtual IEventSystemHandler {
    virtual void OnDrop(PointerEventData& eventData) = 0;
};
struct IScrollHandler : virtual IEventSystemHandler {
    virtual void OnScroll(PointerEventData& eventData) = 0;
};
struct ISelectHandler : virtual IEventSystemHandler {
    virtual void OnSelect(BaseEventData& eventData) = 0;
};
struct IUpdateSelectedHandler : virtual IEventSystemHandler {
    virtual void OnUpdateSelected(BaseEventData& eventData) = 0;
};
struct IDeselectHandler : virtual IEventSystemHandler {
    virtual void OnDeselect(BaseEventData& eventData) = 0;
};
struct IMoveHandler : virtual IEventSystemHandler {
    virtual void OnMove(AxisEventData& eventData) = 0;
};
struct ISubmitHandler : virtual IEventSystemHandler {
    virtual void OnSubmit(BaseEventData& eventData) = 0;
};
struct ICancelHandler : virtual IEventSystemHandler {
    virtual void OnCancel(BaseEventData& eventData) = 0;
};

namespace ExecuteEvents {

// A component takes part while it is alive and, for behaviours, active and enabled.
bool ComponentReceives(const Component& component);

// The components of `target` that implement H and take part, in order.
template <class H>
std::vector<H*> Handlers(const SceneObject& target) {
    std::vector<H*> out;
    for (const auto& c : target.components()) {
        if (!c || !ComponentReceives(*c)) continue;
        if (auto* h = dynamic_cast<H*>(c.get())) out.push_back(h);
    }
    return out;
}

template <class H>
bool CanHandleEvent(const SceneObject* target) {
    if (!target || target->IsDestroyed() || !target->activeInHierarchy()) return false;
    return !Handlers<H>(*target).empty();
}

// Calls `fn` on every handler of `target`; true when there was one.
template <class H, class D>
bool Execute(const Ref<SceneObject>& target, D& data, void (H::*fn)(D&)) {
    if (!target || target->IsDestroyed() || !target->activeInHierarchy()) return false;
    Ref<SceneObject> keep = target;  // a handler may destroy the object
    auto handlers = Handlers<H>(*keep);
    for (H* h : handlers) (h->*fn)(data);
    return !handlers.empty();
}

// `target` or its nearest ancestor that handles H; empty when none does.
template <class H>
Ref<SceneObject> GetEventHandler(const Ref<SceneObject>& target) {
    for (SceneObject* o = target.get(); o;) {
        if (CanHandleEvent<H>(o)) return o->self();
        Transform* p = o->transform().parent();
        o = p ? &p->sceneObject() : nullptr;
    }
    return nullptr;
}

// Delivers to the nearest handler from `root` upwards; returns it (or empty).
template <class H, class D>
Ref<SceneObject> ExecuteHierarchy(const Ref<SceneObject>& root, D& data, void (H::*fn)(D&)) {
    Ref<SceneObject> handler = GetEventHandler<H>(root);
    if (handler) Execute<H>(handler, data, fn);
    return handler;
}

}  // namespace ExecuteEvents

}  // namespace virel
