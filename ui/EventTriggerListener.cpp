/*
 * Turns raw pointer events into listener calls in two stages. The pointer handlers record flags,
 * the time of the last press and a count of releases; Update later weighs these against the time
 * limits and invokes onPress, onDoubleClick, or onUp followed by onClick. Listeners of onUp
 * therefore run from Update and not at the moment of release. A drag that nothing on the object
 * uses goes to an ancestor picked in OnBeginDrag, which stays its receiver until OnEndDrag.
 */
#include "ui/EventTriggerListener.h"

#include "engine/Time.h"

namespace Quillan::UI {

using namespace virel;

Ref<EventTriggerListener> EventTriggerListener::Get(SceneObject* go) {
    if (!go || go->IsDestroyed()) return nullptr;
    // An existing component is reused, so repeated calls for one object add to the same listener
    // lists.
    if (auto l = go->GetComponent<EventTriggerListener>()) return l;
    return go->AddComponent<EventTriggerListener>();
}

Ref<EventTriggerListener> EventTriggerListener::Get(const Ref<SceneObject>& go) { return Get(go.get()); }

// The engine's own click is not used: clicks are derived in Update.
void EventTriggerListener::OnPointerClick(PointerEventData&) {}

void EventTriggerListener::OnPointerDown(PointerEventData& eventData) {
    m_IsPointDown = true;
    m_IsPress = false;
    m_IsDraging = false;
    m_IsTryClick = true;
    m_IsHeld = true;
    m_CurrDownTime = Time::unscaledTime();
    onDown.Invoke(self(), &eventData);
}

void EventTriggerListener::OnPointerEnter(PointerEventData& eventData) { onEnter.Invoke(self(), &eventData); }
void EventTriggerListener::OnPointerExit(PointerEventData& eventData) { onExit.Invoke(self(), &eventData); }

void EventTriggerListener::OnPointerUp(PointerEventData& eventData) {
    // Update reads the record after this handler has returned, so it keeps a copy and not a
    // reference to the argument.
    m_OnUpEventData = std::make_shared<PointerEventData>(eventData);
    m_IsPointDown = false;
    m_IsHeld = false;
    // The release that ends a long press is not counted, so neither onUp nor onClick follows an
    // onPress.
    if (!m_IsPress) ++m_ClickCount;
}

void EventTriggerListener::OnDestroy() {
    m_OnUpEventData.reset();
    m_DragPassedTo.reset();
}

void EventTriggerListener::OnSelect(BaseEventData& eventData) { onSelect.Invoke(self(), &eventData); }
void EventTriggerListener::OnUpdateSelected(BaseEventData& eventData) { onUpdateSelect.Invoke(self(), &eventData); }
void EventTriggerListener::OnDeselect(BaseEventData& eventData) { onDeselect.Invoke(self(), &eventData); }

// The handler count is compared with 1 because this component is itself a drag handler on the
// object.
bool EventTriggerListener::UsesDrag() const {
    if (onBeginDrag.Count() || onDrag.Count() || onEndDrag.Count()) return true;
    // Another handler on this object (a scroll pane, a slider) takes the drag.
    return ExecuteEvents::Handlers<IDragHandler>(sceneObject()).size() > 1;
}

template <class H>
Ref<SceneObject> EventTriggerListener::PassOnTarget() const {
    // The search starts at the parent; this object handles the same events, so starting here would
    // find this listener again. A root object has no receiver.
    Transform* parent = sceneObject().transform().parent();
    return parent ? ExecuteEvents::GetEventHandler<H>(parent->sceneObject().self()) : nullptr;
}

void EventTriggerListener::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (UsesDrag()) return;
    if (auto target = PassOnTarget<IInitializePotentialDragHandler>())
        ExecuteEvents::Execute<IInitializePotentialDragHandler>(target, eventData,
                                                                &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

void EventTriggerListener::OnBeginDrag(PointerEventData& eventData) {
    m_IsDraging = true;
    onBeginDrag.Invoke(self(), &eventData);
    // This runs after the onBeginDrag listeners, so a drag listener they add or remove still
    // affects the choice. OnDrag and OnEndDrag reuse the result and do not search again.
    m_DragPassedTo = UsesDrag() ? nullptr : PassOnTarget<IBeginDragHandler>();
    if (m_DragPassedTo)
        ExecuteEvents::Execute<IBeginDragHandler>(m_DragPassedTo, eventData, &IBeginDragHandler::OnBeginDrag);
}
void EventTriggerListener::OnDrag(PointerEventData& eventData) {
    m_IsDraging = true;
    m_IsTryClick = false;
    onDrag.Invoke(self(), &eventData);
    if (m_DragPassedTo) ExecuteEvents::Execute<IDragHandler>(m_DragPassedTo, eventData, &IDragHandler::OnDrag);
}
void EventTriggerListener::OnEndDrag(PointerEventData& eventData) {
    m_IsDraging = false;
    onEndDrag.Invoke(self(), &eventData);
    // The member is emptied before the receiver runs, so no receiver is left over for the next
    // drag.
    auto target = std::move(m_DragPassedTo);
    m_DragPassedTo = nullptr;
    if (target) ExecuteEvents::Execute<IEndDragHandler>(target, eventData, &IEndDragHandler::OnEndDrag);
}

void EventTriggerListener::OnDrop(PointerEventData& eventData) { onDrop.Invoke(self(), &eventData); }
void EventTriggerListener::OnScroll(PointerEventData& eventData) {
    onScroll.Invoke(self(), &eventData);
    if (onScroll.Count() || ExecuteEvents::Handlers<IScrollHandler>(sceneObject()).size() > 1) return;
    if (auto target = PassOnTarget<IScrollHandler>())
        ExecuteEvents::Execute<IScrollHandler>(target, eventData, &IScrollHandler::OnScroll);
}
void EventTriggerListener::OnMove(AxisEventData& eventData) { onMove.Invoke(self(), &eventData); }

void EventTriggerListener::Update() {
    float now = Time::unscaledTime();
    // A press that turned into a drag is no long press.
    if (m_IsPointDown && !m_IsDraging && m_IsTryClick && now - m_CurrDownTime >= PRESS_TIME) {
        m_CurrDownTime = 0;
        // Clearing this flag keeps onPress from firing again on the next Update. m_IsHeld stays
        // set until the real release.
        m_IsPointDown = false;
        m_IsPress = true;
        onPress.Invoke(self(), nullptr);
    }
    if (m_ClickCount < 1) return;
    // Measured from the latest press, not the release. Pressed at 10.00 and released at 10.08, a
    // click is held back until 10.20 in case a second one follows. With a second press at 10.15
    // and release at 10.18, the count is 2 and 0.03 has elapsed, so onDoubleClick fires and onUp
    // and onClick do not.
    float elapsed = now - m_CurrDownTime;
    if (elapsed < DOUBLE_CLICK_TIME) {
        if (m_ClickCount >= 2) {
            // The local pointer keeps the record alive through the call, while count and member
            // are cleared first so that listeners meet a finished state.
            auto data = m_OnUpEventData;
            m_ClickCount = 0;
            m_OnUpEventData.reset();
            onDoubleClick.Invoke(self(), data.get());
        }
        return;
    }
    if (m_ClickCount == 1) {
        auto data = m_OnUpEventData;
        // OnDrag clears m_IsTryClick until the next press, so a release after a drag still gives
        // onUp but no onClick.
        bool click = m_IsTryClick && !m_IsDraging;
        m_OnUpEventData.reset();
        m_ClickCount = 0;
        onUp.Invoke(self(), data.get());
        if (click) onClick.Invoke(self(), data.get());
        return;
    }
    m_ClickCount = 0;
}

}  // namespace Quillan::UI
