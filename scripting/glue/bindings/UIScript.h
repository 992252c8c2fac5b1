#pragma once
// The pointer listener as script code reaches it through the generated host
// bindings: script delegates assigned to its pointer events.

#include <memory>

#include "engine/SceneObject.h"
#include "scripting/glue/bindings/RegistryPruning.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptDelegate.h"
#include "ui/EventTriggerListener.h"
#include "ui/LoopListView.h"

namespace Quillan::Core {

class UIScript {
public:
    template <class T>
    using EventHandle = Quillan::UI::EventTriggerListener::EventHandle<T>;
    using PointerEvent = EventHandle<virel::PointerEventData>;

    // The listener on `go`, added when there is none.
    static std::shared_ptr<Quillan::UI::EventTriggerListener> Get(const std::shared_ptr<virel::SceneObject>& go);

    // One event of a listener as script code holds it (`listener.onClick`):
    // without keeping the listener alive.
    template <class T>
    struct EventRef {
        std::weak_ptr<Quillan::UI::EventTriggerListener> listener;
        EventHandle<T>* event = nullptr;
        // The event; virel::MissingReferenceException once the listener is gone.
        EventHandle<T>& Get() const {
            auto alive = listener.lock();
            if (!alive || alive->IsDestroyed())
                throw virel::MissingReferenceException("the pointer listener has been destroyed");
            return *event;
        }
    };
    template <class T>
    static std::shared_ptr<EventRef<T>> Event(const std::shared_ptr<Quillan::UI::EventTriggerListener>& listener,
                                              EventHandle<T>& event) {
        return std::make_shared<EventRef<T>>(EventRef<T>{listener, &event});
    }
    // Adds `callback` (a Quillan.UI.UIEventHandle<T>) to the event's listeners;
    // it runs on the main thread with the object and a copy of the record
    // (null for the long press). A script exception is reported at the next
    // frame and the other listeners still run.
    template <class T>
    static void AddListener(Quillan::Interp::Domain& domain, const std::shared_ptr<EventRef<T>>& event,
                            const Quillan::Interp::ScriptDelegate& callback);
    // Removes the most recently added listener equal to `callback` (same
    // target and method); nothing when there is none.
    template <class T>
    static void RemoveListener(const std::shared_ptr<EventRef<T>>& event, const Quillan::Interp::ScriptDelegate& callback);
    // Removes every listener, the host's included.
    template <class T>
    static void RemoveAllListener(const std::shared_ptr<EventRef<T>>& event);
    // Calls every listener with `go` and `record` (either may be null).
    template <class T>
    static void Invoke(const std::shared_ptr<EventRef<T>>& event, const std::shared_ptr<virel::SceneObject>& go,
                       const std::shared_ptr<T>& record) {
        event->Get().Invoke(go, record.get());
    }

    // The selected object of the event system (null when there is none).
    static std::shared_ptr<virel::SceneObject> SelectedObject();

    // The list view on `go` (null when there is none).
    static std::shared_ptr<Quillan::UI::LoopListView> GetListView(const std::shared_ptr<virel::SceneObject>& go);
    // Initialises `list` with a script item getter (a Quillan.UI.OnGetItemByIndex)
    // and, when given, its distances and snap settings.
    // A getter that throws shows nothing at that index; the exception is
    // reported at the next frame.
    static void InitListView(Quillan::Interp::Domain& domain, Quillan::UI::LoopListView& list, int itemTotalCount,
                             const Quillan::Interp::ScriptDelegate& getter,
                             const Quillan::UI::LoopListViewInitParam* initParam);
    // The list's callbacks as script delegates: 0 begin drag, 1 dragging,
    // 2 end drag (System.Action), 3 snap finished, 4 snap nearest changed
    // (System.Action<LoopListView, LoopListItem>). They run on the main
    // thread; a script exception is reported at the next frame. Null clears.
    static void SetListCallback(Quillan::Interp::Domain& domain, const std::shared_ptr<Quillan::UI::LoopListView>& list,
                                int which, const Quillan::Interp::ScriptDelegate& callback);
    // The script delegate set last (null when none, or when the host set it).
    static MonoObject* ListCallback(const std::shared_ptr<Quillan::UI::LoopListView>& list, int which);
    // GetShownItemByIndexWithoutCheck with the index checked (ArgumentOutOfRange in the script).
    static Quillan::UI::LoopListItem* ShownItemWithoutCheck(const Quillan::UI::LoopListView& list, int index);
    // Calls `action` (a System.Action<LoopListItem, object>) with every shown
    // item and `param`; a script exception stops it and reaches the caller.
    static void ForEachShownItem(Quillan::Interp::Domain& domain, Quillan::UI::LoopListView& list,
                                 const Quillan::Interp::ScriptDelegate& action, MonoObject* param);
    // A template's configuration entry, shared with the list (null when there is none).
    static std::shared_ptr<Quillan::UI::ItemPrefabConfData> PrefabConfData(
        const std::shared_ptr<Quillan::UI::LoopListView>& list, const std::string& prefabName);
    // A corner from script code, checked (ArgumentOutOfRange in the script).
    static Quillan::UI::ItemCornerEnum Corner(Quillan::UI::ItemCornerEnum corner);
    // The record behind a script PointerEventData; std::invalid_argument for null.
    static virel::PointerEventData& Record(const std::shared_ptr<virel::PointerEventData>& record);

    // The script object kept in an item's user data (null for none or a host value).
    static MonoObject* UserObject(const Quillan::UI::LoopListItem& item);
    static void SetUserObject(Quillan::Interp::Domain& domain, Quillan::UI::LoopListItem& item, MonoObject* value);
};

}  // namespace Quillan::Core
