/*
 * Connects script delegates to the UI events and list views of the host. A delegate is wrapped in
 * a host closure that owns its domain, converts the arguments to script objects and passes script
 * exceptions to ScriptContext::Raise. Because an event only knows the host handle, each added
 * listener is also recorded in a registry per event data type, which lets RemoveListener find the
 * handle again from an equal delegate. Those registries share one mutex, and the calls that add or
 * remove handles on the event itself are made after it is released.
 */
#include "host/bindings/UIScript.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "engine/input/EventSystem.h"
#include "host/ScriptContext.h"
#include "host/helpers/DelegateConvertors.h"
#include "interp/HostObjects.h"
#include "interp/ScriptException.h"
#include "managed/Marshal.h"

namespace Quillan::Core {

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptDelegate;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptObject;
using Quillan::UI::EventTriggerListener;
using Quillan::UI::UIEventHandle;

namespace {

// Get, AddListener, GetListView and InitListView call this first, so the names are mapped before
// those methods hand out or wrap a host object. Concurrent first callers wait until the mapping is
// done.
void MapTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        Quillan::Interp::HostObjects::MapType("EventTriggerListener", "Quillan.UI.EventTriggerListener");
        Quillan::Interp::HostObjects::MapType("LoopListView", "Quillan.UI.LoopListView");
        Quillan::Interp::HostObjects::MapType("LoopListItem", "Quillan.UI.LoopListItem");
    });
}

// Delegate equality as script code sees it (Delegate.Equals: same target and method).
bool SameDelegate(MonoObject* a, MonoObject* b) {
    // Two nulls count as equal here; the next line then handles a single null.
    if (a == b) return true;
    if (!a || !b) return false;
    // One parameter selects the instance Equals(object), not the static two-argument one. The
    // virtual lookup below then finds the override of a's own class.
    static MonoMethod* equals = mono_class_get_method_from_name(mono_get_object_class(), "Equals", 1);
    MonoMethod* m = mono_object_get_virtual_method(a, equals);
    void* args[] = {b};
    MonoObject* exc = nullptr;
    MonoObject* r = mono_runtime_invoke(m, a, args, &exc);
    // An Equals that throws counts as "not equal". The result is a boxed bool, hence the unboxing.
    return !exc && r && *static_cast<MonoBoolean*>(mono_object_unbox(r)) != 0;
}

// The primary template has no body, so an event data type without its own specialisation fails to
// build instead of getting a wrong class name.
template <class T> constexpr const char* RecordClass();
template <> constexpr const char* RecordClass<virel::PointerEventData>() { return "Quillan.UI.PointerEventData"; }
template <> constexpr const char* RecordClass<virel::BaseEventData>() { return "Quillan.UI.BaseEventData"; }
template <> constexpr const char* RecordClass<virel::AxisEventData>() { return "Quillan.UI.AxisEventData"; }

// The host listener made for each script listener, in the order added.
template <class T>
struct Added {
    // Does not own the event. Once it has expired the entry is stale, even if a new event happens
    // to sit at the same address.
    std::weak_ptr<void> listener;
    // Only compared with other addresses, never dereferenced, as the event may be gone.
    const UIScript::EventHandle<T>* event;
    // The script delegate, kept so that RemoveListener can compare it.
    ScriptObject script;
    // The handle given to the event, needed again to remove it there.
    UIEventHandle<T> handle;
};
// Never destroyed: an entry holds its domain, which must not be unloaded
// from the exit handlers.
std::mutex& g_mutex = *new std::mutex();
// One separate vector for each event data type; hold g_mutex while using it.
template <class T>
std::vector<Added<T>>& Registry() {
    static auto* added = new std::vector<Added<T>>();
    return *added;
}

}  // namespace

std::shared_ptr<EventTriggerListener> UIScript::Get(const std::shared_ptr<virel::SceneObject>& go) {
    MapTypes();
    return EventTriggerListener::Get(go);
}

// Adding the same delegate twice makes two entries and two handles, which are removed one at a
// time.
template <class T>
void UIScript::AddListener(Domain& domain, const std::shared_ptr<EventHandle<T>>& event, const ScriptDelegate& callback) {
    if (!callback) throw std::invalid_argument("the listener is null");
    MapTypes();
    // The closure shares ownership of the domain, so the domain outlives every call made through
    // the handle.
    auto keep = domain.shared_from_this();
    UIEventHandle<T> handle([callback, keep](const virel::Ref<virel::SceneObject>& go, T* data) {
        try {
            ScriptObject target = keep->Wrap(Quillan::Interp::WrapHost(*keep, go));
            // The script gets a record made from its own copy of the data, so it can keep the
            // record after the host's event data is gone. Null data is passed on as a null record.
            ScriptObject record =
                keep->Wrap(data ? Quillan::Managed::NewHandle(*keep, RecordClass<T>(), std::make_shared<T>(*data)) : nullptr);
            callback.Call<void, ScriptObject, ScriptObject>(target, record);
        } catch (const ScriptException& e) {
            // Script exceptions stop here and do not unwind through the host code that fired the
            // event.
            ScriptContext::Raise(*keep, e.typeName(), e.message());
        }
    });
    {
        std::lock_guard lock(g_mutex);
        auto& added = Registry<T>();
        // Entries of destroyed events are dropped on each add, so they do not pile up.
        std::erase_if(added, [](const Added<T>& a) { return a.listener.expired(); });
        added.push_back({std::weak_ptr<void>(event), event.get(), callback.object(), handle});
    }
    event->AddListener(handle);
}

// A null callback is ignored here, whereas AddListener throws on one.
template <class T>
void UIScript::RemoveListener(const std::shared_ptr<EventHandle<T>>& event, const ScriptDelegate& callback) {
    if (!callback) return;
    UIEventHandle<T> handle;
    {
        std::lock_guard lock(g_mutex);
        auto& added = Registry<T>();
        // Searches from the newest entry back: with A, B, A added, removing A takes the third and
        // leaves A, B.
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if (it->event == event.get() && !it->listener.expired() &&
                SameDelegate(it->script.get(), callback.object().get())) {
                handle = it->handle;
                // A reverse iterator's base() lies one past its element, so the next one's base()
                // is the element itself. With three entries and `it` on the last, that is index 2.
                // The erase invalidates `it`, so the loop must end here.
                added.erase(std::next(it).base());
                break;
            }
    }
    // Without a match the handle is still empty and the event is left alone.
    if (handle) event->RemoveListener(handle);
}

template <class T>
void UIScript::RemoveAllListener(const std::shared_ptr<EventHandle<T>>& event) {
    {
        std::lock_guard lock(g_mutex);
        // After this, RemoveListener finds no entry for the dropped delegates and does nothing.
        std::erase_if(Registry<T>(), [&](const Added<T>& a) { return a.event == event.get() || a.listener.expired(); });
    }
    event->RemoveAllListener();
}

// The template bodies are visible only in this source file, so callers elsewhere link against
// these instantiations. A new event data type needs a line below and a RecordClass specialisation.
#define QUILLAN_UI_EVENT_MEMBERS(T)                                                                             \
    template void UIScript::AddListener<T>(Domain&, const std::shared_ptr<EventHandle<T>>&, const ScriptDelegate&); \
    template void UIScript::RemoveListener<T>(const std::shared_ptr<EventHandle<T>>&, const ScriptDelegate&);      \
    template void UIScript::RemoveAllListener<T>(const std::shared_ptr<EventHandle<T>>&);
QUILLAN_UI_EVENT_MEMBERS(virel::PointerEventData)
QUILLAN_UI_EVENT_MEMBERS(virel::BaseEventData)
QUILLAN_UI_EVENT_MEMBERS(virel::AxisEventData)
#undef QUILLAN_UI_EVENT_MEMBERS

std::shared_ptr<virel::SceneObject> UIScript::SelectedObject() {
    // current() is only reached when an event system exists; otherwise nothing is selected.
    return virel::EventSystem::exists() ? virel::EventSystem::current().currentSelectedObject() : nullptr;
}

// `go` must not be null, since it is dereferenced directly.
std::shared_ptr<Quillan::UI::LoopListView> UIScript::GetListView(const std::shared_ptr<virel::SceneObject>& go) {
    MapTypes();
    return go->GetComponent<Quillan::UI::LoopListView>();
}

void UIScript::InitListView(Domain& domain, Quillan::UI::LoopListView& list, int itemTotalCount,
                            const ScriptDelegate& getter, const Quillan::UI::LoopListViewInitParam* initParam) {
    if (!getter) throw std::invalid_argument("the item getter is null");
    MapTypes();
    auto keep = domain.shared_from_this();
    // The list keeps this closure, and through it the getter and the domain.
    list.InitListView(itemTotalCount,
                      [getter, keep](Quillan::UI::LoopListView* lv, int index) -> virel::Ref<Quillan::UI::LoopListItem> {
                          try {
                              ScriptObject view = keep->Wrap(Quillan::Interp::WrapHost(*keep, Quillan::Managed::Shared(lv)));
                              ScriptObject item = getter.Call<ScriptObject, ScriptObject, std::int32_t>(view, index);
                              // A script object whose host object is not a LoopListItem becomes
                              // null through the cast.
                              return std::dynamic_pointer_cast<Quillan::UI::LoopListItem>(
                                  Quillan::Interp::HostObjects::Get(item.get()));
                          } catch (const ScriptException& e) {
                              ScriptContext::Raise(*keep, e.typeName(), e.message());
                              return nullptr;
                          }
                      },
                      initParam);
}

MonoObject* UIScript::UserObject(const Quillan::UI::LoopListItem& item) {
    // The pointer form of any_cast yields null for an empty or differently typed value instead of
    // throwing.
    const auto* o = std::any_cast<ScriptObject>(&item.UserObjectData);
    return o ? o->get() : nullptr;
}

void UIScript::SetUserObject(Domain& domain, Quillan::UI::LoopListItem& item, MonoObject* value) {
    // Null clears the slot rather than storing an empty wrapper, so UserObject returns null
    // afterwards.
    if (value) item.UserObjectData = domain.Wrap(value);
    else item.UserObjectData.reset();
}

}  // namespace Quillan::Core
