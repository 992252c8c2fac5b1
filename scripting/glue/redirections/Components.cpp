// Adding and finding script components.
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "core/Log.h"
#include "engine/Log.h"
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

namespace {
// Adds script and host components to scene objects and looks them up for script callers. The
// handlers settle the target first, then pass a ScriptType to DoAddComponent or DoGetComponent,
// which send host types to the Plain functions and deal with script types here. A script type is
// attached by creating its script object, attaching a host adaptor to the scene object and linking
// the two before Awake. Lookups of script types walk the scene object's adaptors and return the
// script object carried, not the adaptor.
constexpr const char* kBehaviourClass = "Virel.VirelBehaviour";

ScriptType TypeArgument(CallFrame& f) {
    return ScriptType(f.domain, Quillan::Managed::ClassOf(f.Arg<MonoObject*>(0)));
}
}  // namespace

// A step that fails gives null instead of raising: a null script, no current domain, a class not
// derived from the behaviour class, or a host counterpart that is not a component. Callers must
// test the result.
virel::Ref<virel::SceneObject> FindGOFromHotClass(MonoObject* script) {
    if (!script) return nullptr;
    Domain* domain = Domain::Current();
    if (!domain) return nullptr;
    ScriptType behaviour = domain->FindType(kBehaviourClass);
    ScriptType t(domain, mono_object_get_class(script));
    // The behaviour component's "sceneObject" read on the host counterpart.
    if (!behaviour || !t.DerivesFrom(behaviour)) return nullptr;
    auto host = std::dynamic_pointer_cast<virel::Component>(HostObjects::Get(script));
    if (!host) return nullptr;
    return host->sceneObjectRef();
}

MonoObject* DoAddComponent(const ScriptType& type, virel::SceneObject& object, Domain& domain) {
    if (!type.isScript()) return PlainAddComponentOfClass(domain, object, type.raw());
    auto shared = domain.shared_from_this();
    // The script object, without its constructor and without a host part yet.
    ScriptObject script = type.New(false);
    ScriptType base = type.baseType();
    // Looks at the direct base only. A missing base, a script base or the behaviour class itself
    // leaves this null, as does a host base without a registered adaptor; the behaviour adaptor is
    // then used.
    const AdaptorComponentTypes::Add* other =
        base && !base.isScript() && base.fullName() != kBehaviourClass ? AdaptorComponentTypes::Find(base.fullName())
                                                                        : nullptr;
    if (other) {
        // A host adaptor class of its own: it carries the script object and
        // is activated through its Awake.
        virel::Ref<virel::Component> c = (*other)(object);
        auto* carrier = dynamic_cast<ScriptCarrier*>(c.get());
        if (carrier) carrier->SetCarried(shared, script);
        // Binding comes before Awake, so that script code run by Awake can already reach its host
        // part.
        if (type.FindField("m_host")) HostObjects::Bind(domain, c, script.get());
        // A host behaviour is woken through its own Awake; for other components the script's
        // declared Awake is invoked directly. With neither, the error is logged and the component
        // stays attached.
        if (auto* b = dynamic_cast<virel::Behaviour*>(c.get())) {
            b->Awake();
        } else if (ScriptMethod awake = type.FindDeclaredMethod("Awake")) {
            awake.Invoke(script);
        } else {
            Quillan::Core::Log::PrintError(type.fullName() + std::string(kNoAwake));
        }
    } else {
        // The behaviour adaptor: it stays enabled and forwards the behaviour
        // callbacks; its awake routine starts at once, so on an active object
        // the script's Awake and enable callback run inside this call.
        auto adaptor = object.AddComponent<VirelBehaviourAdapter::Adaptor>();
        // The adaptor needs the script object before Awake, which calls into it.
        adaptor->SetInstance(shared, script);
        adaptor->Awake();
    }
    // New(false) left the constructor out, so it is invoked here by name, with zero parameters.
    if (type.HasDefaultConstructor())
        if (ScriptMethod ctor = type.FindDeclaredMethod(".ctor", 0)) ctor.Invoke(script);
    return script.get();
}

// The first match in adaptor order wins. A derived type matches too, so asking for a base script
// type can return an instance of a subclass; no match gives an empty ScriptObject.
ScriptObject GetComp(const ScriptType& type, const virel::SceneObject& object) {
    for (const auto& a : AdaptorComponentsOf(object)) {
        const ScriptObject& s = a.script();
        if (s.IsNull()) continue;
        ScriptType t = s.type();
        if (t == type || t.DerivesFrom(type)) return s;
    }
    return {};
}

MonoObject* DoGetComponent(const ScriptType& type, virel::SceneObject& object, Domain& domain) {
    if (!type.isScript()) return PlainGetComponentOfType(domain, object, type.raw());
    return GetComp(type, object).get();
}

LookupRequest LookupRequestOf(CallFrame& f) {
    bool supported = true;
    LookupRequest r;
    r.object = NormalizeTarget(*f.domain, f.self, supported);
    r.type = TypeArgument(f);
    return r;
}

namespace {
// The normalised target of a find, or null after reporting an unsupported kind.
virel::Ref<virel::SceneObject> FindTarget(CallFrame& f) {
    bool supported = true;
    auto go = NormalizeTarget(*f.domain, f.self, supported);
    // Reported in the log only: the target is null in this case, so the script receives null and
    // no exception.
    if (!supported) {
        ScriptType t(f.domain, mono_object_get_class(f.self));
        virel::Debug::LogError("[GetComponent错误] 不支持的参数类型：" + t.fullName() +
                               "，请传参SceneObject或继承VirelBehaviour的对象");
    }
    return go;
}
}  // namespace

void AddComponent(CallFrame& f) {
    virel::SceneObject& go = RequireSceneObject(f.self, "the target of AddComponent");
    f.Return<MonoObject*>(DoAddComponent(TypeArgument(f), go, *f.domain));
}

void AddComponent2(CallFrame& f) {
    virel::SceneObject& go = RequireSceneObject(f.self, "the target of AddComponent");
    MonoObject* type = f.Arg<MonoObject*>(0);
    if (!type) Raise("System.NullReferenceException", "the component type is null");
    // The domain's loaded type of the same full name.
    ScriptType given(f.domain, Quillan::Managed::ClassOf(type));
    ScriptType loaded = f.domain->FindType(given.fullName());
    f.Return<MonoObject*>(DoAddComponent(loaded ? loaded : given, go, *f.domain));
}

void GetComponent(CallFrame& f) {
    auto go = FindTarget(f);
    f.Return<MonoObject*>(go ? DoGetComponent(TypeArgument(f), *go, *f.domain) : nullptr);
}

void GetComponent_1(CallFrame& f) {
    auto go = FindTarget(f);
    if (!go) {
        f.Return<MonoObject*>(nullptr);
        return;
    }
    std::string name = Quillan::Interp::ToUtf8(f.Arg<MonoString*>(0));
    // Every string ends with the empty string, so an empty name would match the first script type
    // in the search below.
    if (name.empty()) {
        f.Return<MonoObject*>(nullptr);
        return;
    }
    // Host components take precedence over script types of the same name.
    if (MonoObject* host = PlainGetComponent(*f.domain, *go, name)) {
        f.Return<MonoObject*>(host);
        return;
    }
    // The first loaded script type whose full name ends with the name.
    std::string full;
    // "Door" (4 characters) is compared with "Game.Door" (9) from index 5. The length test comes
    // first because the unsigned subtraction would wrap for a shorter type name.
    for (const auto& n : f.domain->ScriptTypeNames())
        if (n.size() >= name.size() && n.compare(n.size() - name.size(), name.size(), name) == 0) {
            full = n;
            break;
        }
    // From here the full name must be equal: unlike GetComp, a component of a derived type is not
    // returned.
    MonoObject* found = nullptr;
    if (!full.empty())
        for (const auto& a : AdaptorComponentsOf(*go))
            if (!a.script().IsNull() && a.script().type().fullName() == full) {
                found = a.script().get();
                break;
            }
    f.Return<MonoObject*>(found);
}

}  // namespace Quillan::Helper::Redirect
