// Clones of scene objects that carry script objects.
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Transform.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"
#include "scripting/glue/redirections/Handlers.h"
#include "scripting/glue/redirections/PlainMembers.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/glue/Marshal.h"

namespace Quillan::Helper::Redirect {

using Quillan::Interp::Domain;
using Quillan::Interp::HostObjects;
using Quillan::Interp::ScriptMethod;
using Quillan::Interp::ScriptObject;
using Quillan::Interp::ScriptType;

// Clones scene objects and prefabs for scripts and gives the clones their own copies of the script
// objects carried by the original. A handler supplies a Form and the position of its arguments;
// the source is resolved, the engine clones the tree, and DoInstantiate pairs the adaptors of both
// trees by index to copy, link and wake the script objects. Prefabs skip that pairing and only get
// the `uncopied` hook. The hooks come from CloneRecords, which is empty for the numbered handlers
// and given by the caller in CloneHandlerWith.
CloneSource SetGOForInstantiate(Domain& domain, MonoObject* source) {
    if (!source) Raise("System.NullReferenceException", "the object to clone is null");
    CloneSource out;
    if (IsScriptObject(domain, source)) {
        out.object = FindGOFromHotClass(source);
        // Kept so that DoInstantiate can return the copy of this script type instead of the scene
        // object.
        out.scriptType = ScriptType(&domain, mono_object_get_class(source));
    } else {
        auto host = HostObjects::Get(source);
        // A source without a host counterpart skips this check and ends in the raise at the
        // bottom.
        if (host) host->CheckAlive();
        if (auto go = std::dynamic_pointer_cast<virel::SceneObject>(host)) {
            out.object = go;
        } else if (auto c = std::dynamic_pointer_cast<virel::Component>(host)) {
            out.object = c->sceneObjectRef();
            // Kept so that ClonePlain can return the matching component of the clone.
            out.component = c;
        }
    }
    // Covers the script and the host branch alike; callers dereference `object` without a test of
    // their own.
    if (!out.object) Raise("System.NullReferenceException", "the object to clone has no scene object");
    return out;
}

// `clone` must already be the engine's clone of `source`, because script objects are matched by
// position in the two trees. An empty `scriptType` makes the wrapped clone the result.
MonoObject* DoInstantiate(virel::SceneObject& source, const virel::Ref<virel::SceneObject>& clone, Domain& domain,
                          const ScriptType& scriptType, const CloneRecords& records) {
    auto cloneAdaptors = AdaptorComponentsInChildren(*clone, true);
    MonoObject* result = nullptr;
    if (cloneAdaptors.empty()) {
        // Either this hook runs alone, or `beforeCopies` and `afterCopies` run around the loop.
        // Any of them may be unset, hence the tests.
        if (records.uncopied) records.uncopied(*clone);
    } else {
        if (records.beforeCopies) records.beforeCopies(*clone);
        auto shared = domain.shared_from_this();
        // Gathered with the same flag as the clone's list, so that index i means the same place in
        // both trees.
        auto sourceAdaptors = AdaptorComponentsInChildren(source, true);
        ScriptType qbehaviour = domain.FindType("Quillan.Core.QBehaviour");
        // Stops at the shorter list: with 3 source adaptors and 2 in the clone, pairs 0 and 1 are
        // handled and the third is left out.
        for (std::size_t i = 0; i < sourceAdaptors.size() && i < cloneAdaptors.size(); ++i) {
            const AdaptorComponent& a = sourceAdaptors[i];
            const AdaptorComponent& b = cloneAdaptors[i];
            const ScriptObject& original = a.script();
            // Skips the whole pair, so the clone's adaptor is neither linked nor woken here.
            if (original.IsNull()) continue;
            // The copy owns no engine object until it is bound to B.
            ScriptObject copy = original.Clone();
            ClearHost(copy.get());
            // The type must be equal, not derived, and the first copy wins: for carried types
            // Door, Lamp, Lamp and a Lamp source, the copy at index 1 is returned.
            if (scriptType && !result && copy.type() == scriptType) result = copy.get();
            auto* adaptor = dynamic_cast<VirelBehaviourAdapter::Adaptor*>(b.component.get());
            if (dynamic_cast<VirelBehaviourAdapter::Adaptor*>(a.component.get()) && adaptor) {
                // Must come before the flag and the instance are set, or it could undo them.
                adaptor->Reset();
                if (qbehaviour && copy.type().DerivesFrom(qbehaviour)) {
                    adaptor->isQBehaviour = true;
                    // Looked up on the base class that declares it, but invoked on the copy. The
                    // argument is the clone's scene object, passed as the object pointer itself,
                    // as Mono expects for reference types.
                    if (ScriptMethod reset = qbehaviour.FindDeclaredMethod("ResetQBehaviour")) {
                        void* args[] = {Quillan::Interp::WrapHost(domain, adaptor->sceneObjectRef())};
                        reset.Invoke(copy, args);
                    }
                }
                // instance, appdomain; the copy's host counterpart is B.
                adaptor->SetInstance(shared, copy);
            } else {
                b.carrier->SetCarried(shared, copy);
                // Gives the copy a host pointer of its own in place of the one ClearHost removed.
                if (copy.type().FindField("m_host")) HostObjects::Bind(domain, b.component, copy.get());
            }
            // Comes last, when script and host are linked. It runs pair by pair: while the adaptor
            // at index 0 wakes, those from index 1 on have not received their copies yet.
            if (auto* behaviour = dynamic_cast<virel::Behaviour*>(b.component.get()))
                behaviour->Awake();
            else
                virel::Debug::LogError(b.component->TypeName() + std::string(kNoAwake));
        }
        // At this point the copies are linked and their Awake calls have been made.
        if (records.afterCopies) records.afterCopies(source, *clone);
    }
    // Without a copy of that type the clone itself is the result.
    if (scriptType && result) return result;
    return Quillan::Interp::WrapHost(domain, clone);
}

namespace {

enum class Form { One, Parent, ParentWorld, PositionRotation, PositionRotationParent };

// An argument whose host object is not a transform, or is no longer alive, becomes a null parent
// instead of an error.
virel::Transform* ParentArg(CallFrame& f, int i) {
    auto t = std::dynamic_pointer_cast<virel::Transform>(HostObjects::Get(f.Arg<MonoObject*>(i)));
    return virel::Alive(t) ? t.get() : nullptr;
}

// The engine's clone of the same form; `at` is the index of the first extra argument.
virel::Ref<virel::SceneObject> EngineClone(CallFrame& f, virel::SceneObject& go, Form form, int at) {
    switch (form) {
    case Form::One: return virel::SceneObject::Instantiate(go);
    // Passes a fixed false for the flag that ParentWorld reads from the script.
    case Form::Parent: return virel::SceneObject::Instantiate(go, ParentArg(f, at), false);
    case Form::ParentWorld: return virel::SceneObject::Instantiate(go, ParentArg(f, at), f.Arg<MonoBoolean>(at + 1) != 0);
    case Form::PositionRotation:
        return virel::SceneObject::Instantiate(go, f.Arg<virel::Vector3>(at), f.Arg<virel::Quaternion>(at + 1));
    case Form::PositionRotationParent:
        return virel::SceneObject::Instantiate(go, f.Arg<virel::Vector3>(at), f.Arg<virel::Quaternion>(at + 1),
                                               ParentArg(f, at + 2));
    }
    // The five forms return above; this only serves a value outside the enumeration.
    return nullptr;
}

// A prefab loaded from a bundle: a new tree of its own, whose class records
// are bound on it like a clone's.
std::shared_ptr<virel::Prefab> PrefabOf(MonoObject* source) {
    // Null means that the source is not a prefab, and callers then go on to the scene object path.
    auto prefab = std::dynamic_pointer_cast<virel::Prefab>(HostObjects::Get(source));
    if (prefab) prefab->CheckAlive();
    return prefab;
}

// The result is the wrapped scene object for each form. `at` is the first argument after the
// prefab.
MonoObject* ClonePrefab(CallFrame& f, const virel::Prefab& prefab, Form form, int at, const CloneRecords& records) {
    virel::Ref<virel::SceneObject> clone;
    switch (form) {
    case Form::One: clone = prefab.Instantiate(); break;
    case Form::Parent:
    case Form::ParentWorld: clone = prefab.Instantiate(ParentArg(f, at)); break;
    case Form::PositionRotation:
        clone = prefab.Instantiate(f.Arg<virel::Vector3>(at), f.Arg<virel::Quaternion>(at + 1));
        break;
    case Form::PositionRotationParent:
        clone = prefab.Instantiate(f.Arg<virel::Vector3>(at), f.Arg<virel::Quaternion>(at + 1), ParentArg(f, at + 2));
        break;
    }
    if (records.uncopied) records.uncopied(*clone);
    return Quillan::Interp::WrapHost(*f.domain, clone);
}

// The plain forms: the source is any engine object (argument `at`).
void ClonePlain(CallFrame& f, Form form, int at, const CloneRecords& records) {
    // Tried first because SetGOForInstantiate accepts only script objects, scene objects and
    // components, and would raise for a prefab.
    if (auto prefab = PrefabOf(f.Arg<MonoObject*>(at))) {
        f.Return<MonoObject*>(ClonePrefab(f, *prefab, form, at + 1, records));
        return;
    }
    CloneSource src = SetGOForInstantiate(*f.domain, f.Arg<MonoObject*>(at));
    // The extra arguments follow the source. With position and rotation, a plain call has the
    // source at 0 and these at 1 and 2; a generic call has the type at 0, the source at 1 and
    // these at 2 and 3.
    auto clone = EngineClone(f, *src.object, form, at + 1);
    MonoObject* result = DoInstantiate(*src.object, clone, *f.domain, src.scriptType, records);
    // A host component clones to the clone's counterpart of it.
    if (src.component) result = Quillan::Interp::WrapHost(*f.domain, CounterpartIn(*src.object, *clone, *src.component));
    f.Return<MonoObject*>(result);
}

// The generic forms: made for scene objects they clone the scene object
// itself; made for any other type they behave as the plain forms.
void CloneGeneric(CallFrame& f, Form form, const CloneRecords& records) {
    MonoClass* t = Quillan::Managed::ClassOf(f.Arg<MonoObject*>(0));
    ScriptType sceneObject = f.domain->FindType("Virel.SceneObject");
    // Also taken when the domain does not know the scene object type. The source is argument 1,
    // since argument 0 holds the type.
    if (!sceneObject || t != sceneObject.raw()) {
        ClonePlain(f, form, 1, records);
        return;
    }
    if (auto prefab = PrefabOf(f.Arg<MonoObject*>(1))) {
        f.Return<MonoObject*>(ClonePrefab(f, *prefab, form, 2, records));
        return;
    }
    // Stricter than the plain forms: a component is not accepted in place of its scene object.
    virel::SceneObject& go = RequireSceneObject(f.Arg<MonoObject*>(1), "the object to clone");
    auto clone = EngineClone(f, go, form, 2);
    f.Return<MonoObject*>(DoInstantiate(go, clone, *f.domain, ScriptType(), records));
}

// The domain's own clone handlers leave the class records alone.
const CloneRecords kNoRecords{};

}  // namespace

// 7 to 11 are the generic forms and 12 to 16 the plain ones, both in the order of Form;
// CloneHandlerWith relies on this numbering.
void Instantiate_7(CallFrame& f) { CloneGeneric(f, Form::One, kNoRecords); }
void Instantiate_8(CallFrame& f) { CloneGeneric(f, Form::Parent, kNoRecords); }
void Instantiate_9(CallFrame& f) { CloneGeneric(f, Form::ParentWorld, kNoRecords); }
void Instantiate_10(CallFrame& f) { CloneGeneric(f, Form::PositionRotation, kNoRecords); }
void Instantiate_11(CallFrame& f) { CloneGeneric(f, Form::PositionRotationParent, kNoRecords); }
void Instantiate_12(CallFrame& f) { ClonePlain(f, Form::One, 0, kNoRecords); }
void Instantiate_13(CallFrame& f) { ClonePlain(f, Form::Parent, 0, kNoRecords); }
void Instantiate_14(CallFrame& f) { ClonePlain(f, Form::ParentWorld, 0, kNoRecords); }
void Instantiate_15(CallFrame& f) { ClonePlain(f, Form::PositionRotation, 0, kNoRecords); }
void Instantiate_16(CallFrame& f) { ClonePlain(f, Form::PositionRotationParent, 0, kNoRecords); }
void Instantiate_17(CallFrame&) { Raise("System.NotSupportedException", std::string(kUnsupportedInstantiate)); }

// One or two parameters are decided by count alone. From three on the type names must match
// exactly: a source followed by "Virel.Vector3" and "Virel.Quaternion" gives 15. An empty or
// unknown list gives 17.
int InstantiateNumberFor(const std::vector<std::string>& p) {
    if (p.size() == 1) return 12;
    if (p.size() == 2) return 13;
    if (p.size() == 3 && p[1] == "Virel.Transform" && p[2] == "bool") return 14;
    if (p.size() == 3 && p[1] == "Virel.Vector3" && p[2] == "Virel.Quaternion") return 15;
    if (p.size() == 4 && p[1] == "Virel.Vector3" && p[2] == "Virel.Quaternion" && p[3] == "Virel.Transform")
        return 16;
    return 17;
}

Quillan::Interp::HandlerFn InstantiateHandlerFor(const std::vector<std::string>& p) {
    static constexpr Quillan::Interp::HandlerFn plain[] = {&Instantiate_12, &Instantiate_13, &Instantiate_14,
                                                           &Instantiate_15, &Instantiate_16, &Instantiate_17};
    // The numbers run from 12 to 17, so the index stays within the six entries; 14 picks entry 2.
    return plain[InstantiateNumberFor(p) - 12];
}

// The records are captured by value, so the handler does not depend on the caller's object staying
// alive. Number 9 maps to index 2, ParentWorld in its generic form; 15 maps to index 3,
// PositionRotation in its plain form.
Quillan::Interp::Handler CloneHandlerWith(int number, const CloneRecords& records) {
    static constexpr Form forms[] = {Form::One, Form::Parent, Form::ParentWorld, Form::PositionRotation,
                                     Form::PositionRotationParent};
    if (number >= 7 && number <= 11)
        return [form = forms[number - 7], records](CallFrame& f) { CloneGeneric(f, form, records); };
    if (number >= 12 && number <= 16)
        return [form = forms[number - 12], records](CallFrame& f) { ClonePlain(f, form, 0, records); };
    return &Instantiate_17;
}

}  // namespace Quillan::Helper::Redirect
