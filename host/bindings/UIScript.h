#pragma once
// The pointer listener as script code reaches it through the generated host
// bindings: script delegates assigned to its pointer events.

#include <memory>

#include "engine/SceneObject.h"
#include "interp/Domain.h"
#include "interp/ScriptDelegate.h"
#include "ui/EventTriggerListener.h"
#include "ui/LoopListView.h"

namespace Quillan::Core {

class UIScript {
public:
    using PointerEvent = Quillan::UI::EventTriggerListener::EventHandle<virel::PointerEventData>;

    // The listener on `go`, added when there is none.
    static std::shared_ptr<Quillan::UI::EventTriggerListener> Get(const std::shared_ptr<virel::SceneObject>& go);

    // Makes `callback` (a Quillan.UI.UIEventHandle<PointerEventData>) the
    // script's listener of `event` on `listener`, replacing the one script
    // code assigned before; a null callback removes it.
    static void Assign(Quillan::Interp::Domain& domain, const std::shared_ptr<Quillan::UI::EventTriggerListener>& listener,
                       PointerEvent& event, const Quillan::Interp::ScriptDelegate& callback);

    // The list view on `go` (null when there is none).
    static std::shared_ptr<Quillan::UI::LoopListView> GetListView(const std::shared_ptr<virel::SceneObject>& go);
    // Initialises `list` with a script item getter (a Quillan.UI.OnGetItemByIndex)
    // and, when given, its distances and snap settings.
    // A getter that throws shows nothing at that index; the exception is
    // reported at the next frame.
    static void InitListView(Quillan::Interp::Domain& domain, Quillan::UI::LoopListView& list, int itemTotalCount,
                             const Quillan::Interp::ScriptDelegate& getter,
                             const Quillan::UI::LoopListViewInitParam* initParam);
    // The script object kept in an item's user data (null for none or a host value).
    static MonoObject* UserObject(const Quillan::UI::LoopListItem& item);
    static void SetUserObject(Quillan::Interp::Domain& domain, Quillan::UI::LoopListItem& item, MonoObject* value);
};

}  // namespace Quillan::Core
