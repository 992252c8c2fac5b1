/*
 * Pairs engine objects with script wrapper objects, separately for each domain. A wrapper holds a
 * native weak pointer in its m_host field and the table holds weak GC handles, so neither side
 * keeps the other alive. Wrapping reuses the recorded wrapper or makes one and binds it, and Get
 * goes back from wrapper to engine object. A finalised wrapper hands its weak pointer to the
 * release queue, and a domain being destroyed drops its whole table.
 */
#include "scripting/runtime/HostObjects.h"

#include <mutex>
#include <unordered_map>

#include <mono/metadata/loader.h>

#include "scripting/runtime/LookupCache.h"
#include "scripting/runtime/ReleaseQueue.h"
#include "scripting/runtime/ScriptOwned.h"

#if __has_include("engine/ComponentTemplates.h")
#include "engine/Component.h"
// Without the component header, Wrap's fallback is Virel.Object alone.
#define QUILLAN_HAVE_COMPONENTS 1
#endif

namespace Quillan::Interp {
namespace {
using Weak = std::weak_ptr<virel::Object>;

struct State {
    // Guards both maps. It is not recursive, so Wrap lets go of it before calling Bind, which
    // locks it again.
    std::mutex mutex;
    // domain id -> engine object -> weak GC handle of its wrapper
    std::unordered_map<std::uint64_t, std::unordered_map<const virel::Object*, std::uint32_t>> wrappers;
    std::unordered_map<std::string, std::string> types = {
        {"Object", "Virel.Object"},       {"SceneObject", "Virel.SceneObject"},
        {"Component", "Virel.Component"}, {"Behaviour", "Virel.Behaviour"},
        {"Transform", "Virel.Transform"}, {"RectTransform", "Virel.Transform"},
        {"TextAsset", "Virel.TextAsset"},
    };
};
State& state() {
    static State& s = *new State;  // outlives domains released during exit
    return s;
}

// Searches the base classes too; null means the class does not derive from Virel.Object.
MonoClassField* HostField(MonoClass* k) { return CachedFieldUp(k, "m_host"); }

// The wrapper's finaliser (Mono's finaliser thread) lets go of the engine
// object's reference; the main thread releases it.
void Release(void* host) {
    ScriptOwned::Disown(host);
    // The new shared_ptr owns the weak pointer and deletes it when the queue lets go.
    ReleaseQueue::Later(std::shared_ptr<Weak>(static_cast<Weak*>(host)));
}
MonoBoolean Alive(void* host) { return host && virel::Alive(static_cast<Weak*>(host)->lock()); }

// Replaces an earlier binding, deleting its weak pointer. In a new wrapper the field is zero, and
// deleting null does nothing.
void SetHost(MonoObject* wrapper, const std::shared_ptr<virel::Object>& object) {
    MonoClassField* f = HostField(mono_object_get_class(wrapper));
    if (!f) throw std::logic_error("the script object does not derive from Virel.Object");
    void* old = nullptr;
    mono_field_get_value(wrapper, f, &old);
    ScriptOwned::Disown(old);
    delete static_cast<Weak*>(old);
    void* host = new Weak(object);
    ScriptOwned::Adopt(host);
    mono_field_set_value(wrapper, f, &host);
}
}  // namespace

void HostObjects::RegisterInternalCalls() {
    // The static's initialiser runs once, even with several threads calling; later calls do
    // nothing.
    static bool done = [] {
        ReleaseQueue::Install();
        mono_add_internal_call("Virel.Object::__release", reinterpret_cast<void*>(Release));
        mono_add_internal_call("Virel.Object::__alive", reinterpret_cast<void*>(Alive));
        return true;
    }();
    (void)done;
}

void HostObjects::MapType(std::string engineTypeName, std::string managedFullName) {
    std::lock_guard lock(state().mutex);
    state().types[std::move(engineTypeName)] = std::move(managedFullName);
}

MonoObject* HostObjects::Wrap(Domain& domain, const std::shared_ptr<virel::Object>& object) {
    if (!object) return nullptr;
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        auto& map = s.wrappers[domain.id()];
        auto it = map.find(object.get());
        if (it != map.end()) {
            // A new object can take the address of a destroyed one: the
            // wrapper must still point at this very object.
            MonoObject* o = mono_gchandle_get_target(it->second);
            // Fails when the wrapper was collected or its engine object is gone. Either way the
            // stale entry is dropped and a new wrapper made.
            if (o && HostObjects::Get(o).get() == object.get()) return o;
            mono_gchandle_free(it->second);
            map.erase(it);
        }
    }
    std::string managed;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.types.find(object->TypeName());
        if (it != s.types.end()) managed = it->second;
    }
    ScriptType t;
    if (!managed.empty()) t = ScriptType(&domain, CachedClass(domain, managed));
    // Reached for an unmapped engine type, or when the mapped name gave no class.
    if (!t) {
        // The nearest registered base by the engine's own type tests.
        const char* fallback = "Virel.Object";
#ifdef QUILLAN_HAVE_COMPONENTS
        // Behaviour is tested first, since an object that is also a Component would otherwise get
        // the wider class.
        if (dynamic_cast<const virel::Behaviour*>(object.get())) fallback = "Virel.Behaviour";
        else if (dynamic_cast<const virel::Component*>(object.get())) fallback = "Virel.Component";
#endif
        t = ScriptType(&domain, CachedClass(domain, fallback));
    }
    if (!t) throw std::logic_error("the managed API assembly is not loaded in the domain");
    ScopeDomain scope(domain);
    // Mono allocates the object without running a constructor; Bind fills in m_host.
    MonoObject* wrapper = mono_object_new(domain.raw(), t.raw());
    Bind(domain, object, wrapper);
    return wrapper;
}

void HostObjects::Bind(Domain& domain, const std::shared_ptr<virel::Object>& object, MonoObject* script) {
    // Comes first because it throws for an unsuitable script object, which leaves the table
    // unchanged.
    SetHost(script, object);
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto& map = s.wrappers[domain.id()];
    auto it = map.find(object.get());
    // The replaced handle is freed, but the earlier wrapper keeps its own weak pointer and still
    // works with Get.
    if (it != map.end()) mono_gchandle_free(it->second);
    map[object.get()] = mono_gchandle_new_weakref(script, false);
}

// Null for a null wrapper, a class without m_host, an unset field or a destroyed engine object.
std::shared_ptr<virel::Object> HostObjects::Get(MonoObject* wrapper) {
    if (!wrapper) return nullptr;
    MonoClassField* f = HostField(mono_object_get_class(wrapper));
    if (!f) return nullptr;
    void* host = nullptr;
    mono_field_get_value(wrapper, f, &host);
    return host ? static_cast<Weak*>(host)->lock() : nullptr;
}

// Frees the handles only; the weak pointers stay with their wrappers.
void HostObjects::ForgetDomain(Domain& domain) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.wrappers.find(domain.id());
    if (it == s.wrappers.end()) return;
    for (auto& [obj, handle] : it->second) mono_gchandle_free(handle);
    s.wrappers.erase(it);
}

}  // namespace Quillan::Interp
