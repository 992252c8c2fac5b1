#include "host/bindings/UIScript.h"

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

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

void MapTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        Quillan::Interp::HostObjects::MapType("EventTriggerListener", "Quillan.UI.EventTriggerListener");
        Quillan::Interp::HostObjects::MapType("LoopListView", "Quillan.UI.LoopListView");
        Quillan::Interp::HostObjects::MapType("LoopListItem", "Quillan.UI.LoopListItem");
    });
}

// The handle script code assigned to one event of one listener.
struct Assigned {
    std::weak_ptr<EventTriggerListener> listener;
    const UIScript::PointerEvent* event;
    UIEventHandle<virel::PointerEventData> handle;
};
std::mutex g_mutex;
std::vector<Assigned> g_assigned;

}  // namespace

std::shared_ptr<EventTriggerListener> UIScript::Get(const std::shared_ptr<virel::SceneObject>& go) {
    MapTypes();
    return EventTriggerListener::Get(go);
}

void UIScript::Assign(Domain& domain, const std::shared_ptr<EventTriggerListener>& listener, PointerEvent& event,
                      const ScriptDelegate& callback) {
    MapTypes();
    UIEventHandle<virel::PointerEventData> handle;
    if (callback) {
        using Fn = std::function<void(ScriptObject, ScriptObject)>;
        Fn fn = Quillan::Helper::ConvertDelegate<Fn>(domain, callback.object());
        auto keep = domain.shared_from_this();
        handle = UIEventHandle<virel::PointerEventData>(
            [fn, keep](const virel::Ref<virel::SceneObject>& go, virel::PointerEventData* data) {
                // A failure is reported at the next frame; the other listeners still run.
                try {
                    ScriptObject target = keep->Wrap(Quillan::Interp::WrapHost(*keep, go));
                    ScriptObject record = keep->Wrap(
                        data ? Quillan::Managed::NewHandle(*keep, "Quillan.UI.PointerEventData",
                                                           std::make_shared<virel::PointerEventData>(*data))
                             : nullptr);
                    fn(target, record);
                } catch (const ScriptException& e) {
                    ScriptContext::Raise(*keep, e.typeName(), e.message());
                }
            });
    }
    UIEventHandle<virel::PointerEventData> previous;
    {
        std::lock_guard lock(g_mutex);
        std::erase_if(g_assigned, [](const Assigned& a) { return a.listener.expired(); });
        for (auto it = g_assigned.begin(); it != g_assigned.end(); ++it)
            if (it->event == &event && it->listener.lock() == listener) {
                previous = it->handle;
                g_assigned.erase(it);
                break;
            }
        if (handle) g_assigned.push_back({listener, &event, handle});
    }
    if (previous) event.RemoveListener(previous);
    if (handle) event.AddListener(handle);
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
    list.InitListView(itemTotalCount,
                      [getter, keep](Quillan::UI::LoopListView* lv, int index) -> virel::Ref<Quillan::UI::LoopListItem> {
                          try {
                              ScriptObject view = keep->Wrap(Quillan::Interp::WrapHost(*keep, Quillan::Managed::Shared(lv)));
                              ScriptObject item = getter.Call<ScriptObject, ScriptObject, std::int32_t>(view, index);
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
    const auto* o = std::any_cast<ScriptObject>(&item.UserObjectData);
    return o ? o->get() : nullptr;
}

void UIScript::SetUserObject(Domain& domain, Quillan::UI::LoopListItem& item, MonoObject* value) {
    if (value) item.UserObjectData = domain.Wrap(value);
    else item.UserObjectData.reset();
}

}  // namespace Quillan::Core
