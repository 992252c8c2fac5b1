#pragma once
// A pointer listener for any UI object: forwards the object's input events
// to listener lists and derives click, double click and long press from the
// raw pointer events, timed in unscaled time.
//
//   auto* l = EventTriggerListener::Get(button).get();
//   l->onClick.AddListener([](const Ref<SceneObject>& go, PointerEventData* e) { ... });

#include <functional>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/input/EventHandlers.h"

namespace Quillan::UI {

// A callback taking the object that received the event and the event record
// (empty for the long press). Copies share one target, so a copy removes
// what the original added.
template <class T>
class UIEventHandle {
public:
    using Function = std::function<void(const virel::Ref<virel::SceneObject>&, T*)>;
    UIEventHandle() = default;
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, const virel::Ref<virel::SceneObject>&, T*>>>
    UIEventHandle(F f) : fn_(std::make_shared<Function>(std::move(f))) {}
    void operator()(const virel::Ref<virel::SceneObject>& go, T* data) const {
        if (fn_ && *fn_) (*fn_)(go, data);
    }
    explicit operator bool() const { return fn_ && *fn_; }
    friend bool operator==(const UIEventHandle& a, const UIEventHandle& b) { return a.fn_ == b.fn_; }

private:
    std::shared_ptr<Function> fn_;
};

class EventTriggerListener : public virel::Behaviour,
                             public virel::IPointerClickHandler,
                             public virel::IPointerDownHandler,
                             public virel::IPointerEnterHandler,
                             public virel::IPointerExitHandler,
                             public virel::IPointerUpHandler,
                             public virel::ISelectHandler,
                             public virel::IUpdateSelectedHandler,
                             public virel::IDeselectHandler,
                             public virel::IInitializePotentialDragHandler,
                             public virel::IBeginDragHandler,
                             public virel::IDragHandler,
                             public virel::IEndDragHandler,
                             public virel::IDropHandler,
                             public virel::IScrollHandler,
                             public virel::IMoveHandler {
public:
    template <class T>
    class EventHandle {
    public:
        void AddListener(UIEventHandle<T> handle) { m_Handle.push_back(std::move(handle)); }
        // Removes the most recently added copy of `handle`.
        void RemoveListener(const UIEventHandle<T>& handle) {
            for (auto it = m_Handle.rbegin(); it != m_Handle.rend(); ++it)
                if (*it == handle) {
                    m_Handle.erase(std::next(it).base());
                    return;
                }
        }
        void RemoveAllListener() { m_Handle.clear(); }
        void Invoke(const virel::Ref<virel::SceneObject>& go, T* eventData) const {
            if (m_Handle.empty()) return;
            auto copy = m_Handle;
            for (auto& h : copy) h(go, eventData);
        }
        size_t Count() const { return m_Handle.size(); }

    private:
        std::vector<UIEventHandle<T>> m_Handle;
    };

    static constexpr float DOUBLE_CLICK_TIME = 0.2f;
    static constexpr float PRESS_TIME = 0.5f;

    EventHandle<virel::PointerEventData> onClick;
    EventHandle<virel::PointerEventData> onDoubleClick;
    EventHandle<virel::PointerEventData> onPress;
    EventHandle<virel::PointerEventData> onUp;
    EventHandle<virel::PointerEventData> onDown;
    EventHandle<virel::PointerEventData> onEnter;
    EventHandle<virel::PointerEventData> onExit;
    EventHandle<virel::BaseEventData> onSelect;
    EventHandle<virel::BaseEventData> onUpdateSelect;
    EventHandle<virel::BaseEventData> onDeselect;
    EventHandle<virel::PointerEventData> onBeginDrag;
    EventHandle<virel::PointerEventData> onDrag;
    EventHandle<virel::PointerEventData> onEndDrag;
    EventHandle<virel::PointerEventData> onDrop;
    EventHandle<virel::PointerEventData> onScroll;
    EventHandle<virel::AxisEventData> onMove;

    std::string TypeName() const override { return "EventTriggerListener"; }

    // The listener on `go`, added when there is none; empty for an empty `go`.
    static virel::Ref<EventTriggerListener> Get(const virel::Ref<virel::SceneObject>& go);
    static virel::Ref<EventTriggerListener> Get(virel::SceneObject* go);

    bool IsPress() const { return m_IsPress; }
    // Between a pointer down and its release (a long press included).
    bool IsPointerHeld() const { return m_IsHeld; }

    void OnPointerClick(virel::PointerEventData& eventData) override;
    void OnPointerDown(virel::PointerEventData& eventData) override;
    void OnPointerEnter(virel::PointerEventData& eventData) override;
    void OnPointerExit(virel::PointerEventData& eventData) override;
    void OnPointerUp(virel::PointerEventData& eventData) override;
    void OnSelect(virel::BaseEventData& eventData) override;
    void OnUpdateSelected(virel::BaseEventData& eventData) override;
    void OnDeselect(virel::BaseEventData& eventData) override;
    // Drags and scrolls this object does not use (no drag or scroll
    // listener here, no other handler on the object) go on to the nearest
    // ancestor that handles them, so a clickable item inside a scroll pane
    // still scrolls it.
    void OnInitializePotentialDrag(virel::PointerEventData& eventData) override;
    void OnBeginDrag(virel::PointerEventData& eventData) override;
    void OnDrag(virel::PointerEventData& eventData) override;
    void OnEndDrag(virel::PointerEventData& eventData) override;
    void OnDrop(virel::PointerEventData& eventData) override;
    void OnScroll(virel::PointerEventData& eventData) override;
    void OnMove(virel::AxisEventData& eventData) override;

    void Update() override;
    // Lets go of the events and objects it kept (the last release names this
    // object itself), so a destroyed scene is freed.
    void OnDestroy() override;

private:
    virel::Ref<virel::SceneObject> self() const { return sceneObjectRef(); }
    bool UsesDrag() const;
    // The nearest ancestor handling H, for events this object passes on.
    template <class H>
    virel::Ref<virel::SceneObject> PassOnTarget() const;

    float m_CurrDownTime = 0;
    bool m_IsPointDown = false;
    bool m_IsPress = false;
    bool m_IsDraging = false;
    bool m_IsTryClick = false;
    bool m_IsHeld = false;
    int m_ClickCount = 0;
    std::shared_ptr<virel::PointerEventData> m_OnUpEventData;
    virel::Ref<virel::SceneObject> m_DragPassedTo;  // the drag's receiver while it is passed on
};

}  // namespace Quillan::UI
