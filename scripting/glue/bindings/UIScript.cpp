/*
 * Connects script delegates to pointer events and list views, and keeps track of what was
 * connected. Each delegate is wrapped in a C++ function that also holds its domain, turns engine
 * arguments into script objects and, for events and list callbacks, passes script exceptions to
 * ScriptContext. The engine side stores only that function, so the registries here remember which
 * delegate belongs to it, for removal and for reading it back. They share one mutex, hold their
 * listeners and lists weakly, and are swept of dead entries through RegistryPruning. Script
 * references that are replaced or removed in bulk are handed to ReleaseLater instead of being
 * dropped on the spot.
 */
#include "scripting/glue/bindings/UIScript.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "engine/input/EventSystem.h"
#include "scripting/runtime/ScriptContext.h"
#include "scripting/glue/bindings/RegistryPruning.h"
#include "scripting/glue/helpers/DelegateConvertors.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ScriptException.h"
#include "scripting/glue/Marshal.h"

namespace Quillan::Core {

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptDelegate;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptObject;
using Quillan::UI::EventTriggerListener;
using Quillan::UI::UIEventHandle;

namespace {

void MapTypes() {
    // Entry points can call this freely: the first call registers the names and concurrent callers
    // wait until it has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        Quillan::Interp::HostObjects::MapType("EventTriggerListener", "Quillan.UI.EventTriggerListener");
        Quillan::Interp::HostObjects::MapType("LoopListView", "Quillan.UI.LoopListView");
        Quillan::Interp::HostObjects::MapType("LoopListItem", "Quillan.UI.LoopListItem");
    });
}

// Has no body, so a record type without a specialisation below fails to build instead of getting a
// wrong script class.
template <class T> constexpr const char* RecordClass();
template <> constexpr const char* RecordClass<virel::PointerEventData>() { return "Quillan.UI.PointerEventData"; }
template <> constexpr const char* RecordClass<virel::BaseEventData>() { return "Quillan.UI.BaseEventData"; }
template <> constexpr const char* RecordClass<virel::AxisEventData>() { return "Quillan.UI.AxisEventData"; }

// The host listener made for each script listener, in the order added.
template <class T>
struct Added {
    // Weak, so an entry does not prolong the listener's life. Once it has expired, the entry may
    // be swept.
    std::weak_ptr<EventTriggerListener> listener;
    // Compared by address and not dereferenced through the entry. The address means something only
    // while the listener lives, as memory can be reused.
    const UIScript::EventHandle<T>* event;
    ScriptObject script;
    // The event removes by handle, not by delegate, so the one given to it is kept here.
    UIEventHandle<T> handle;
};
// Never destroyed: an entry holds its domain, which must not be unloaded
// from the exit handlers.
std::mutex& g_mutex = *new std::mutex();
// One vector for each record type. Every access to their contents is made under g_mutex.
template <class T>
std::vector<Added<T>>& Registry() {
    static auto* added = new std::vector<Added<T>>();
    return *added;
}

// The script delegates a list's callbacks were last set to.
struct ListCallbacks {
    std::weak_ptr<Quillan::UI::LoopListView> list;
    // Indexed by the callback number, 0 to 4.
    std::array<ScriptObject, 5> script;
};
std::vector<ListCallbacks>& g_listCallbacks = *new std::vector<ListCallbacks>();

}  // namespace

std::shared_ptr<EventTriggerListener> UIScript::Get(const std::shared_ptr<virel::SceneObject>& go) {
    MapTypes();
    return EventTriggerListener::Get(go);
}

template <class T>
void UIScript::AddListener(Domain& domain, const std::shared_ptr<EventRef<T>>& ref, const ScriptDelegate& callback) {
    // Resolved first, so a destroyed listener throws before anything is registered.
    EventHandle<T>& event = ref->Get();
    if (!callback) throw std::invalid_argument("the listener is null");
    MapTypes();
    auto keep = domain.shared_from_this();
    UIEventHandle<T> handle([callback, keep](const virel::Ref<virel::SceneObject>& go, T* data) {
        try {
            ScriptObject target = keep->Wrap(Quillan::Interp::WrapHost(*keep, go));
            // The record is copied because script code may keep it after the dispatch that owns
            // the original has ended. Null data stays a null record.
            ScriptObject record =
                keep->Wrap(data ? Quillan::Managed::NewHandle(*keep, RecordClass<T>(),
                                                       RegistryPruning::ForScript(std::make_shared<T>(*data)))
                                : nullptr);
            callback.Call<void, ScriptObject, ScriptObject>(target, record);
        } catch (const ScriptException& e) {
            ScriptContext::Raise(*keep, e.typeName(), e.message());
        }
    });
    // The registry's address serves as the key, so each record type has its own sweep.
    RegistryPruning::Ensure(&Registry<T>(), [] {
        // Declared before the lock on purpose: locals die in reverse order, so the mutex is
        // released first and the script references go afterwards, outside it.
        std::vector<Added<T>> expired;
        std::lock_guard lock(g_mutex);
        std::erase_if(Registry<T>(), [&](Added<T>& a) {
            if (!a.listener.expired()) return false;
            expired.push_back(std::move(a));
            return true;
        });
    });
    {
        std::lock_guard lock(g_mutex);
        // Recorded before the event gets the handle, so a listener that can run can also be found
        // by RemoveListener. The lock covers the registry alone, not the call into the event.
        Registry<T>().push_back({ref->listener, &event, callback.object(), handle});
    }
    event.AddListener(handle);
}

template <class T>
void UIScript::RemoveListener(const std::shared_ptr<EventRef<T>>& ref, const ScriptDelegate& callback) {
    EventHandle<T>& event = ref->Get();
    if (!callback) return;
    // Filled under the lock and used after it, so the event is not called with g_mutex held.
    UIEventHandle<T> handle;
    {
        std::lock_guard lock(g_mutex);
        auto& added = Registry<T>();
        // Searched from the back so that the newest match goes. After adding A, B and A to one
        // event, removing A takes the third entry and leaves A, B. The registry mixes the events
        // of many listeners, hence the test of the event's address.
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if (it->event == &event && !it->listener.expired() &&
                Quillan::Interp::SameDelegate(it->script.get(), callback.object().get())) {
                handle = it->handle;
                // A reverse iterator's base lies one past its element. With three entries and the
                // match at index 2, it.base() is the end, while next(it).base() is index 2, the
                // one to erase.
                added.erase(std::next(it).base());
                break;
            }
    }
    // Still empty when nothing matched, for example for a delegate added by the host, and then the
    // event is left alone.
    if (handle) event.RemoveListener(handle);
}

template <class T>
void UIScript::RemoveAllListener(const std::shared_ptr<EventRef<T>>& ref) {
    EventHandle<T>& event = ref->Get();
    // Listeners of another (earlier) domain may be among them: they go later.
    auto removed = std::make_shared<std::vector<Added<T>>>();
    {
        std::lock_guard lock(g_mutex);
        // Takes every entry of this event whatever its delegate or domain, moving it out so that
        // erasing does not release its script references under the lock.
        std::erase_if(Registry<T>(), [&](Added<T>& a) {
            if (a.event != &event) return false;
            removed->push_back(std::move(a));
            return true;
        });
    }
    // Clears the event before the entries are queued, so the queue is left holding references the
    // event no longer uses.
    event.RemoveAllListener();
    RegistryPruning::ReleaseLater(removed);
}

#define QUILLAN_UI_EVENT_MEMBERS(T)                                                                             \
    template void UIScript::AddListener<T>(Domain&, const std::shared_ptr<EventRef<T>>&, const ScriptDelegate&); \
    template void UIScript::RemoveListener<T>(const std::shared_ptr<EventRef<T>>&, const ScriptDelegate&);      \
    template void UIScript::RemoveAllListener<T>(const std::shared_ptr<EventRef<T>>&);
// The member templates are defined in this source, so other sources can link only against the
// types instantiated here. A new record type needs a line here and a RecordClass specialisation.
QUILLAN_UI_EVENT_MEMBERS(virel::PointerEventData)
QUILLAN_UI_EVENT_MEMBERS(virel::BaseEventData)
QUILLAN_UI_EVENT_MEMBERS(virel::AxisEventData)
#undef QUILLAN_UI_EVENT_MEMBERS

std::shared_ptr<virel::SceneObject> UIScript::SelectedObject() {
    // Asks exists() first, so current() is not called without an event system.
    return virel::EventSystem::exists() ? virel::EventSystem::current().currentSelectedObject() : nullptr;
}

std::shared_ptr<Quillan::UI::LoopListView> UIScript::GetListView(const std::shared_ptr<virel::SceneObject>& go) {
    MapTypes();
    return go->GetComponent<Quillan::UI::LoopListView>();
}

void UIScript::InitListView(Domain& domain, Quillan::UI::LoopListView& list, int itemTotalCount,
                            const ScriptDelegate& getter, const Quillan::UI::LoopListViewInitParam* initParam) {
    if (!getter) throw std::invalid_argument("the item getter is null");
    MapTypes();
    auto keep = domain.shared_from_this();
    // The list keeps this function beyond the call, so it captures the getter and the domain by
    // value.
    list.InitListView(itemTotalCount,
                      [getter, keep](Quillan::UI::LoopListView* lv, int index) -> virel::Ref<Quillan::UI::LoopListItem> {
                          try {
                              ScriptObject view = keep->Wrap(Quillan::Interp::WrapHost(*keep, Quillan::Managed::Shared(lv)));
                              ScriptObject item = getter.Call<ScriptObject, ScriptObject, std::int32_t>(view, index);
                              // A host object of another type makes the cast yield null, the same
                              // result as a getter that throws.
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
    // The pointer form of any_cast returns null for an empty value or another type instead of
    // throwing.
    const auto* o = std::any_cast<ScriptObject>(&item.UserObjectData);
    return o ? o->get() : nullptr;
}

void UIScript::SetUserObject(Domain& domain, Quillan::UI::LoopListItem& item, MonoObject* value) {
    // Null empties the slot instead of storing an empty script object, so the item looks as if
    // nothing had been set.
    if (value) item.UserObjectData = domain.Wrap(value);
    else item.UserObjectData.reset();
}

void UIScript::SetListCallback(Domain& domain, const std::shared_ptr<Quillan::UI::LoopListView>& list, int which,
                               const ScriptDelegate& callback) {
    // Must come first: the switch treats everything from 4 up as 4, and the number later indexes a
    // five-element array. So -1 and 5 throw, 0 to 4 pass.
    if (which < 0 || which > 4) throw std::out_of_range("no list callback " + std::to_string(which));
    MapTypes();
    auto keep = domain.shared_from_this();
    // Shared by both callback shapes. It is copied into the stored function, so it holds the
    // domain by value.
    auto guarded = [keep](auto&& f) {
        try {
            f();
        } catch (const ScriptException& e) {
            ScriptContext::Raise(*keep, e.typeName(), e.message());
        }
    };
    // At most one of these is filled: numbers 0 to 2 take no arguments, 3 and 4 take the view and
    // the item. A null callback leaves both empty, and swapping an empty function in clears the
    // list's slot.
    std::function<void()> action;
    Quillan::UI::LoopListView::ItemCallback itemAction;
    if (callback && which < 3) {
        action = [callback, guarded] { guarded([&] { callback.Call<void>(); }); };
    } else if (callback) {
        itemAction = [callback, keep, guarded](Quillan::UI::LoopListView* lv, Quillan::UI::LoopListItem* item) {
            guarded([&] {
                ScriptObject view = keep->Wrap(Quillan::Interp::WrapHost(*keep, Quillan::Managed::Shared(lv)));
                ScriptObject shown = keep->Wrap(Quillan::Interp::WrapHost(*keep, Quillan::Managed::Shared(item)));
                callback.Call<void, ScriptObject, ScriptObject>(view, shown);
            });
        };
    }
    // The callback replaced may belong to another (earlier) domain: it goes later.
    switch (which) {
        case 0: std::swap(list->mOnBeginDragAction, action); break;
        case 1: std::swap(list->mOnDragingAction, action); break;
        case 2: std::swap(list->mOnEndDragAction, action); break;
        case 3: std::swap(list->mOnSnapItemFinished, itemAction); break;
        default: std::swap(list->mOnSnapNearestChanged, itemAction); break;
    }
    // After the swap the locals hold the previous callback. Moving both into one object lets
    // either shape be queued the same way.
    RegistryPruning::ReleaseLater(std::make_shared<std::pair<std::function<void()>, Quillan::UI::LoopListView::ItemCallback>>(
        std::move(action), std::move(itemAction)));
    RegistryPruning::Ensure(&g_listCallbacks, [] {
        std::vector<ListCallbacks> expired;
        std::lock_guard lock(g_mutex);
        std::erase_if(g_listCallbacks, [&](ListCallbacks& c) {
            if (!c.list.expired()) return false;
            expired.push_back(std::move(c));
            return true;
        });
    });
    std::lock_guard lock(g_mutex);
    // Compares locked pointers: an expired entry gives null, which cannot equal a live list, so a
    // new list at an old address is not mistaken for it.
    auto it = std::find_if(g_listCallbacks.begin(), g_listCallbacks.end(),
                           [&](const ListCallbacks& c) { return c.list.lock() == list; });
    // A list seen for the first time starts with five empty delegates.
    if (it == g_listCallbacks.end()) it = g_listCallbacks.insert(g_listCallbacks.end(), ListCallbacks{list, {}});
    // Stores the new delegate, or an empty one when clearing, and queues the old one so that it is
    // not released under the lock.
    RegistryPruning::ReleaseLater(std::exchange(it->script[static_cast<size_t>(which)], callback.object()));
}

MonoObject* UIScript::ListCallback(const std::shared_ptr<Quillan::UI::LoopListView>& list, int which) {
    if (which < 0 || which > 4) throw std::out_of_range("no list callback " + std::to_string(which));
    bool set = false;
    switch (which) {
        case 0: set = static_cast<bool>(list->mOnBeginDragAction); break;
        case 1: set = static_cast<bool>(list->mOnDragingAction); break;
        case 2: set = static_cast<bool>(list->mOnEndDragAction); break;
        case 3: set = static_cast<bool>(list->mOnSnapItemFinished); break;
        default: set = static_cast<bool>(list->mOnSnapNearestChanged); break;
    }
    // The list's own slot decides: if it is empty, the answer is null even when a delegate is
    // still remembered for that number.
    if (!set) return nullptr;
    std::lock_guard lock(g_mutex);
    for (const auto& c : g_listCallbacks)
        if (c.list.lock() == list) return c.script[static_cast<size_t>(which)].get();
    return nullptr;
}

Quillan::UI::LoopListItem* UIScript::ShownItemWithoutCheck(const Quillan::UI::LoopListView& list, int index) {
    // Called for its check alone, before the unchecked lookup. With 5 items shown, 0 to 4 pass and
    // 5 or -1 do not.
    Quillan::Managed::Index(index, static_cast<std::size_t>(list.ShownItemCount()));
    return list.GetShownItemByIndexWithoutCheck(index);
}

void UIScript::ForEachShownItem(Domain& domain, Quillan::UI::LoopListView& list, const ScriptDelegate& action,
                                MonoObject* param) {
    if (!action) throw std::invalid_argument("the action is null");
    // Wrapped once and passed to every item. It reaches the lambda by capture, so the list's own
    // parameter is left empty and ignored.
    ScriptObject value = domain.Wrap(param);
    list.DoActionForEachShownItem(
        [&](Quillan::UI::LoopListItem* item, const std::any&) {
            ScriptObject shown = domain.Wrap(Quillan::Interp::WrapHost(domain, Quillan::Managed::Shared(item)));
            action.Call<void, ScriptObject, ScriptObject>(shown, value);
        },
        {});
}

std::shared_ptr<Quillan::UI::ItemPrefabConfData> UIScript::PrefabConfData(
    const std::shared_ptr<Quillan::UI::LoopListView>& list, const std::string& prefabName) {
    Quillan::UI::ItemPrefabConfData* data = list->GetItemPrefabConfData(prefabName);
    // Points at the entry but shares ownership of the list, so the list, and with it the entry's
    // storage, outlives a script that holds only the entry.
    return data ? RegistryPruning::ForScript(std::shared_ptr<Quillan::UI::ItemPrefabConfData>(list, data)) : nullptr;
}

virel::PointerEventData& UIScript::Record(const std::shared_ptr<virel::PointerEventData>& record) {
    if (!record) throw std::invalid_argument("the event record is null");
    return *record;
}

Quillan::UI::ItemCornerEnum UIScript::Corner(Quillan::UI::ItemCornerEnum corner) {
    // Script code can cast any integer to the enum, so the value is checked to be 0 to 3 before it
    // is returned unchanged.
    Quillan::Managed::Index(static_cast<std::int32_t>(corner), 4);
    return corner;
}

}  // namespace Quillan::Core
