// The engine's plain behaviour of the redirected members, and the helpers
// the handlers share.
#include "scripting/glue/redirections/PlainMembers.h"
#include "engine/Scene.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "engine/ComponentTemplates.h"
#include "scripting/glue/proto/ProtoSerializer.h"
#include "scripting/glue/redirections/Handlers.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/glue/Marshal.h"

namespace Quillan::Helper::Redirect {

using Quillan::Interp::Domain;
using Quillan::Interp::HostObjects;
using Quillan::Interp::ScriptObject;
using Quillan::Interp::ScriptType;

// The object's own class decides, not its bases: a script class deriving from a host class still
// counts as a script object. Null gives false.
bool IsScriptObject(Domain& domain, MonoObject* object) {
    return object && domain.IsScriptImage(mono_class_get_image(mono_object_get_class(object)));
}

namespace {
// Searches from the class up through its bases. NormalizeTarget also uses a null result, to
// recognise objects that are not wrappers of engine objects.
MonoClassField* HostField(MonoClass* k) {
    for (; k; k = mono_class_get_parent(k))
        if (MonoClassField* f = mono_class_get_field_from_name(k, "m_host")) return f;
    return nullptr;
}
}  // namespace

void ClearHost(MonoObject* copy) {
    if (!copy) return;
    if (MonoClassField* f = HostField(mono_object_get_class(copy))) {
        // The field is written through a pointer to the new value, hence the address of a null
        // pointer: m_host becomes zero and the copy no longer refers to the original's host.
        void* none = nullptr;
        mono_field_set_value(copy, f, &none);
    }
}

// Null with `supported` false means a kind of object that is not handled; null with `supported`
// true means a handled kind that has no scene object. Callers that need the difference must read
// both.
virel::Ref<virel::SceneObject> NormalizeTarget(Domain& domain, MonoObject* target, bool& supported) {
    supported = true;
    if (!target) Raise("System.NullReferenceException", "the target object is null");
    if (IsScriptObject(domain, target)) {
        ScriptType behaviour = domain.FindType("Virel.VirelBehaviour");
        ScriptType t(&domain, mono_object_get_class(target));
        // A script object qualifies only by deriving from the behaviour class. If that type is not
        // found in the domain, script objects are reported as unsupported.
        if (behaviour && t.DerivesFrom(behaviour)) return FindGOFromHotClass(target);
        supported = false;
        return nullptr;
    }
    auto host = HostObjects::Get(target);
    if (auto go = std::dynamic_pointer_cast<virel::SceneObject>(host)) {
        go->CheckAlive();
        return go;
    }
    if (auto c = std::dynamic_pointer_cast<virel::Component>(host)) return c->sceneObjectRef();
    // Reached when the host is neither a scene object nor a component. A class with m_host is a
    // wrapper of an engine object and raises the missing reference; one without it is merely
    // unsupported.
    if (HostField(mono_object_get_class(target)))
        throw virel::MissingReferenceException("the engine object has been destroyed");
    supported = false;
    return nullptr;
}

// `what` begins the message, so "parent" gives "parent must be a scene object". Null, another kind
// of object and a destroyed one end the same way. The returned reference does not keep the object
// alive.
virel::SceneObject& RequireSceneObject(MonoObject* object, const char* what) {
    auto go = std::dynamic_pointer_cast<virel::SceneObject>(HostObjects::Get(object));
    if (!go || go->IsDestroyed())
        Raise("System.NullReferenceException", std::string(what) + " must be a scene object");
    return *go;
}

// ---- plain members ---------------------------------------------------------------------

MonoObject* PlainAddComponent(Domain& domain, virel::SceneObject& object, MonoObject* type) {
    return PlainAddComponentOfClass(domain, object, Quillan::Managed::ClassOf(type));
}

MonoObject* PlainAddComponentOfClass(Domain& domain, virel::SceneObject& object, MonoClass* k) {
    // This is the short name, without namespace. The script image test below therefore has to come
    // along with the registry lookup: a script class named like a host component would otherwise
    // add the host one.
    std::string name = mono_class_get_name(k);
    if (domain.IsScriptImage(mono_class_get_image(k)) || !virel::ComponentRegistry::Has(name))
        throw std::invalid_argument("the engine cannot add a component of type " + ScriptType(&domain, k).fullName());
    return Quillan::Interp::WrapHost(domain, object.AddComponent(name));
}

MonoObject* PlainGetComponentOfType(Domain& domain, const virel::SceneObject& object, MonoClass* type) {
    for (const auto& c : object.components()) {
        if (!virel::Alive(c)) continue;
        // The type test works on script-side classes, so each live component is wrapped before it
        // is compared. The first match in component order wins.
        MonoObject* w = Quillan::Interp::WrapHost(domain, c);
        if (w && mono_object_isinst(w, type)) return w;
    }
    return nullptr;
}

MonoObject* PlainGetComponent(Domain& domain, const virel::SceneObject& object, const std::string& name) {
    return Quillan::Interp::WrapHost(domain, object.GetComponent(name));
}

void PlainMessage(virel::SceneObject& object, Message kind, const std::string& name, MonoObject* value,
                  virel::SendMessageOptions options) {
    // Stays empty when there is no value, which differs from a value passed as an empty script
    // object, as happens when no domain is current.
    std::any arg;
    if (value) arg = Domain::Current() ? Domain::Current()->Wrap(value) : ScriptObject();
    switch (kind) {
    case Message::Send: object.SendMessage(name, arg, options); break;
    case Message::Upwards: object.SendMessageUpwards(name, arg, options); break;
    case Message::Broadcast: object.BroadcastMessage(name, arg, options); break;
    }
}

// Matches purely by position: the component at index 2 of the source's second object gives index 2
// of the clone's second object. Call it before either tree is rearranged, or the indexes no longer
// correspond.
virel::Ref<virel::Component> CounterpartIn(const virel::SceneObject& sourceRoot, const virel::SceneObject& cloneRoot,
                                           const virel::Component& component) {
    auto from = sourceRoot.Subtree(true);
    auto to = cloneRoot.Subtree(true);
    // Both sizes bound the loop, and the clone's component list is checked too, so a clone with
    // fewer objects or components gives null instead of an access out of range.
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
        const auto& list = from[i]->components();
        for (std::size_t j = 0; j < list.size(); ++j)
            if (list[j].get() == &component)
                return j < to[i]->components().size() ? to[i]->components()[j] : nullptr;
    }
    return nullptr;
}

namespace {
// A null original fails both casts and so ends in the same exception as an unsupported kind.
virel::Ref<virel::SceneObject> SceneObjectOf(const virel::Ref<virel::Object>& original) {
    if (auto go = std::dynamic_pointer_cast<virel::SceneObject>(original)) return go;
    if (auto c = std::dynamic_pointer_cast<virel::Component>(original)) return c->sceneObjectRef();
    throw std::invalid_argument("only scene objects and components can be cloned");
}
// Keeps the kind of the original: cloning a component returns the matching component of the clone,
// not its scene object.
virel::Ref<virel::Object> Result(const virel::Ref<virel::Object>& original, const virel::SceneObject& source,
                                 const virel::Ref<virel::SceneObject>& clone) {
    if (auto c = std::dynamic_pointer_cast<virel::Component>(original)) return CounterpartIn(source, *clone, *c);
    return clone;
}
}  // namespace

virel::Ref<virel::Object> PlainInstantiate(const virel::Ref<virel::Object>& original, virel::Transform* parent,
                                           bool worldSpace) {
    // Prefabs build their own tree and return here; `worldSpace` plays no part for them.
    if (auto prefab = std::dynamic_pointer_cast<virel::Prefab>(original)) return prefab->Instantiate(parent);
    auto go = SceneObjectOf(original);
    // Without a parent `worldSpace` has no effect, as the form used then does not take it.
    auto clone = parent ? virel::SceneObject::Instantiate(*go, parent, worldSpace) : virel::SceneObject::Instantiate(*go);
    return Result(original, *go, clone);
}

virel::Ref<virel::Object> PlainInstantiate(const virel::Ref<virel::Object>& original, virel::Vector3 position,
                                           virel::Quaternion rotation, virel::Transform* parent) {
    if (auto prefab = std::dynamic_pointer_cast<virel::Prefab>(original))
        return prefab->Instantiate(position, rotation, parent);
    auto go = SceneObjectOf(original);
    return Result(original, *go, virel::SceneObject::Instantiate(*go, position, rotation, parent));
}

std::vector<std::uint8_t> ReadScriptStream(Domain& domain, MonoObject* stream) {
    if (!stream) throw std::invalid_argument("the stream is null");
    // The reading is done by a static method on the script side, so the native code needs to know
    // nothing of the stream's class. That method must return a byte array, since its result is
    // cast to one without a check.
    void* args[] = {stream};
    ScriptObject bytes = domain.InvokeStatic("Quillan.Proto.Serializer", "__ReadAll", args);
    return Quillan::Managed::ToBytes(reinterpret_cast<MonoArray*>(bytes.get()));
}

MonoObject* PlainDeserialize(Domain& domain, MonoObject* type, MonoObject* stream) {
    MonoClass* k = Quillan::Managed::ClassOf(type);
    // The stream is read to its end before decoding starts, so the caller cannot go on reading
    // from it after the object.
    return Quillan::Core::ProtoSerializer::Deserialize(domain, k, ReadScriptStream(domain, stream));
}

}  // namespace Quillan::Helper::Redirect
