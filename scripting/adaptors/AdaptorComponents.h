#pragma once
// Adaptor components: the components of a scene object that carry a script
// object (the host side of a script class deriving from a host component).
// The behaviour adaptor is one; a host component class that script classes
// derive from directly can be another, announced by its API full name in
// AdaptorComponentTypes.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptObject.h"

namespace Quillan::Helper {

// Implemented by every adaptor component.
class ScriptCarrier {
public:
    virtual ~ScriptCarrier() = default;
    // The script object carried (null while none has been set).
    virtual const Quillan::Interp::ScriptObject& CarriedScript() const = 0;
    // The component's "instance" and "appdomain".
    virtual void SetCarried(std::shared_ptr<Quillan::Interp::Domain> domain,
                            Quillan::Interp::ScriptObject instance) = 0;
};

struct AdaptorComponent {
    virel::Ref<virel::Component> component;
    ScriptCarrier* carrier = nullptr;
    const Quillan::Interp::ScriptObject& script() const { return carrier->CarriedScript(); }
};

// The adaptor components of `object`, in component order (carried script
// objects may be null).
std::vector<AdaptorComponent> AdaptorComponentsOf(const virel::SceneObject& object);
// Of `root` and its descendants, in the engine's depth-first order.
std::vector<AdaptorComponent> AdaptorComponentsInChildren(const virel::SceneObject& root, bool includeInactive);

// Host adaptor component classes other than the behaviour adaptor, by the
// full name of the API class script code derives from.
class AdaptorComponentTypes {
public:
    // Adds a component of the class to the scene object and returns it.
    using Add = std::function<virel::Ref<virel::Component>(virel::SceneObject&)>;
    static void Register(std::string apiFullName, Add add);
    static const Add* Find(std::string_view apiFullName);
};

}  // namespace Quillan::Helper
