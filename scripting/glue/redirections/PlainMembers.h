#pragma once
// The engine's own behaviour of the redirected members: the bodies of their
// generated host bindings (a domain without the program's redirections uses
// these). Script classes are not components to the engine here.

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "scripting/runtime/Domain.h"

namespace Quillan::Helper::Redirect {

enum class Message { Send, Upwards, Broadcast };

// A host component type added by its engine type name (the API class's name);
// anything else raises System.ArgumentException.
MonoObject* PlainAddComponent(Quillan::Interp::Domain& domain, virel::SceneObject& object, MonoObject* type);
MonoObject* PlainAddComponentOfClass(Quillan::Interp::Domain& domain, virel::SceneObject& object, MonoClass* type);
// The first component of the host type `type` (or derived from it).
MonoObject* PlainGetComponentOfType(Quillan::Interp::Domain& domain, const virel::SceneObject& object, MonoClass* type);
// The engine's lookup by type name.
MonoObject* PlainGetComponent(Quillan::Interp::Domain& domain, const virel::SceneObject& object, const std::string& name);
// The engine's message of that kind; a value reaches receivers as a script object.
void PlainMessage(virel::SceneObject& object, Message kind, const std::string& name, MonoObject* value,
                  virel::SendMessageOptions options);
// The engine's clone of the original's scene object; a component original
// gives the clone's counterpart of that component.
virel::Ref<virel::Object> PlainInstantiate(const virel::Ref<virel::Object>& original, virel::Transform* parent,
                                           bool worldSpace);
virel::Ref<virel::Object> PlainInstantiate(const virel::Ref<virel::Object>& original, virel::Vector3 position,
                                           virel::Quaternion rotation, virel::Transform* parent);
// Deserialises a script stream into `type` (host or script type).
MonoObject* PlainDeserialize(Quillan::Interp::Domain& domain, MonoObject* type, MonoObject* stream);

// Reads a script System.IO.Stream to its end.
std::vector<std::uint8_t> ReadScriptStream(Quillan::Interp::Domain& domain, MonoObject* stream);
// The clone's counterpart of `component` (same position on the same object
// of the cloned subtree); null when there is none.
virel::Ref<virel::Component> CounterpartIn(const virel::SceneObject& sourceRoot, const virel::SceneObject& cloneRoot,
                                           const virel::Component& component);

}  // namespace Quillan::Helper::Redirect
