/*
 * Lets script code query the components around a scene object and attach script delegates to the
 * events of UI controls. A query turns the script type into a class, walks the object, its subtree
 * or its chain of parents, and gathers the wrappers that are instances of that class. A listener
 * passes a type check of its control, is packed with its domain into a std::function and is given
 * to the engine's event, whose returned id is needed again for removal. Bad arguments leave as C++
 * exceptions, while a script exception thrown during an event goes to ScriptContext.
 */
#include "scripting/glue/bindings/SceneScript.h"

#include <stdexcept>

#include "engine/Transform.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollPane.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "scripting/runtime/ScriptContext.h"
#include "scripting/glue/bindings/RegistryPruning.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ScriptException.h"
#include "scripting/glue/Marshal.h"

namespace Quillan::Core::SceneScript {
namespace {

using Interp::ScriptObject;

// Appends matches in component order. The type test needs the managed wrapper, so a component is
// wrapped even when it turns out not to match.
void Collect(Interp::Domain& domain, virel::SceneObject& o, MonoClass* k, std::vector<ScriptObject>& out) {
    for (const auto& c : o.components()) {
        if (!c || c->IsDestroyed()) continue;
        MonoObject* w = Interp::WrapHost(domain, c);
        // An instance of a derived class passes this test too, so asking for a base type also
        // finds its subclasses.
        if (w && mono_object_isinst(w, k)) out.push_back(domain.Wrap(w));
    }
}

// A delegate kept by an engine event: released at the next prune, never
// inside the script call that removed it (that could unload a domain there).
std::shared_ptr<Interp::ScriptDelegate> Keep(const Interp::ScriptDelegate& d) {
    // Only the address matters: it is the key of this registration. The callback is empty because
    // there is no table here to sweep.
    static const int key = 0;
    RegistryPruning::Ensure(&key, [] {});
    // When the last copy of the event function goes, this deleter does not delete: it puts the
    // pointer into a fresh shared_ptr and queues that, so the delegate dies when the queue drops
    // it.
    return std::shared_ptr<Interp::ScriptDelegate>(new Interp::ScriptDelegate(d), [](Interp::ScriptDelegate* p) {
        RegistryPruning::ReleaseLater(std::shared_ptr<Interp::ScriptDelegate>(p));
    });
}

template <class... A>
std::function<void(A...)> Forward(Interp::Domain& domain, const Interp::ScriptDelegate& callback) {
    // The engine's event may outlive other owners of the domain, so the function owns a share of
    // it. Copies of the function share one held delegate.
    auto keep = domain.shared_from_this();
    auto held = Keep(callback);
    return [keep, held](A... a) {
        try {
            if constexpr (sizeof...(A) == 0) {
                held->InvokeRaw(nullptr);
            } else {
                // InvokeRaw takes an array of argument addresses. For Forward<float> it has one
                // entry, the address of the by-value parameter, which lives until the call
                // returns. No arguments means null, as an array cannot have zero elements.
                void* args[] = {static_cast<void*>(&a)...};
                held->InvokeRaw(args);
            }
        } catch (const Interp::ScriptException& e) {
            ScriptContext::Raise(*keep, e.typeName(), e.message());
        }
    };
}

template <class T>
T& Control(virel::Object& control, const char* what) {
    // The pointer form of the cast yields null on a mismatch, so the error can name the expected
    // control.
    auto* c = dynamic_cast<T*>(&control);
    if (!c) throw std::invalid_argument(std::string("the object is not a ") + what);
    return *c;
}

}  // namespace

std::vector<ScriptObject> Components(Interp::Domain& domain, virel::SceneObject& go, MonoObject* type, int scope,
                                     bool includeInactive) {
    MonoClass* k = Quillan::Managed::ClassOf(type);
    std::vector<ScriptObject> out;
    switch (static_cast<Scope>(scope)) {
    // includeInactive is not consulted here: an inactive object still yields its own components.
    case Scope::Self: Collect(domain, go, k, out); break;
    case Scope::Children:
        for (const auto& o : go.Subtree(true))
            if (includeInactive || o->activeInHierarchy()) Collect(domain, *o, k, out);
        break;
    case Scope::Parents:
        // Starts at the object itself, so a root gives one round. An inactive object is skipped
        // but the walk goes on above it.
        for (virel::SceneObject* o = &go; o; o = o->ParentObject())
            if (includeInactive || o->activeInHierarchy()) Collect(domain, *o, k, out);
        break;
    default: throw std::invalid_argument("unknown component scope");
    }
    return out;
}

int AddListener(Interp::Domain& domain, virel::Object& control, int event, MonoObject* delegate) {
    if (!delegate) throw std::invalid_argument("the listener is null");
    Interp::ScriptDelegate callback(domain.Wrap(delegate));
    control.CheckAlive();
    switch (static_cast<ControlEvent>(event)) {
    case ControlEvent::ButtonClick:
        return Control<virel::Button>(control, "Button").onClick.AddListener(Forward<>(domain, callback));
    case ControlEvent::SliderValue:
        return Control<virel::Slider>(control, "Slider").onValueChanged.AddListener(Forward<float>(domain, callback));
    case ControlEvent::ScrollbarValue:
        return Control<virel::Scrollbar>(control, "Scrollbar").onValueChanged.AddListener(Forward<float>(domain, callback));
    case ControlEvent::ScrollPaneValue:
        return Control<virel::ScrollPane>(control, "ScrollPane")
            .onValueChanged.AddListener(Forward<virel::Vector2>(domain, callback));
    }
    // Reached for numbers outside 0 to 3, which match no case.
    throw std::invalid_argument("unknown control event");
}

// The id has to come from AddListener on the same control and event. A control of the wrong type
// throws, but an unknown event number does nothing.
void RemoveListener(virel::Object& control, int event, int id) {
    control.CheckAlive();
    switch (static_cast<ControlEvent>(event)) {
    case ControlEvent::ButtonClick: Control<virel::Button>(control, "Button").onClick.RemoveListener(id); return;
    case ControlEvent::SliderValue: Control<virel::Slider>(control, "Slider").onValueChanged.RemoveListener(id); return;
    case ControlEvent::ScrollbarValue:
        Control<virel::Scrollbar>(control, "Scrollbar").onValueChanged.RemoveListener(id);
        return;
    case ControlEvent::ScrollPaneValue:
        Control<virel::ScrollPane>(control, "ScrollPane").onValueChanged.RemoveListener(id);
        return;
    }
}

void MapControlTypes() {
    for (const char* t : {"Prefab", "Graphic", "Image", "Text", "Selectable", "Button", "Slider", "Scrollbar", "ScrollPane"})
        Interp::HostObjects::MapType(t, std::string("Virel.") + t);
}

}  // namespace Quillan::Core::SceneScript
