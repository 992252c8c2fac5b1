#include "scripting/runtime/ScriptContext.h"

#include <vector>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Core {
namespace {
// Every attached domain that is still alive is drained, so awaited work of an
// earlier domain's objects still continues.
struct Attached {
    // Weak, so being attached does not keep a domain loaded.
    std::weak_ptr<Quillan::Interp::Domain> domain;
    Quillan::Interp::ScriptMethod drain;
};
std::vector<Attached> g_attached;

MonoClassField* InstanceField(MonoClass* k, const char* name) {
    MonoClassField* f = k ? mono_class_get_field_from_name(k, name) : nullptr;
    return f && !(mono_field_get_flags(f) & 0x10 /* static */) ? f : nullptr;
}

// What FrameSynchronizationContext.Install does, done on the objects
// themselves: a managed call would compile that method and the runtime's
// half-dozen behind it again in every new domain, most of a start-up's cost.
// The thread of a new domain has no execution context yet; the context is
// made as its constructor leaves it (all fields null) and holds the frame
// context as current. False when the runtime's layout is not the expected one
// or the thread already has a context: the managed call then does it.
bool InstallInPlace(Quillan::Interp::Domain& domain, MonoClass* frameContext) {
    // The runtime library is shared by every domain: its fields are looked up once.
    struct Corlib {
        MonoClass* ec = mono_class_from_name(mono_get_corlib(), "System.Threading", "ExecutionContext");
        MonoClassField* threadEc = InstanceField(mono_get_thread_class(), "m_ExecutionContext");
        MonoClassField* outerScope = InstanceField(mono_get_thread_class(), "m_ExecutionContextBelongsToOuterScope");
        MonoClassField* sync = InstanceField(ec, "_syncContext");
        MonoClassField* syncNoFlow = InstanceField(ec, "_syncContextNoFlow");
    };
    static const Corlib corlib;
    MonoClass* ecClass = corlib.ec;
    MonoClassField *threadEc = corlib.threadEc, *outerScope = corlib.outerScope, *sync = corlib.sync,
                   *syncNoFlow = corlib.syncNoFlow;
    MonoClassField* mainThread = frameContext ? mono_class_get_field_from_name(frameContext, "mainThread") : nullptr;
    if (!threadEc || !outerScope || !sync || !syncNoFlow || !mainThread || !frameContext) return false;
    Quillan::Interp::ScopeDomain scope(domain);
    MonoDomain* raw = domain.raw();
    MonoThread* thread = mono_thread_current();
    MonoObject* existing = nullptr;
    mono_field_get_value(reinterpret_cast<MonoObject*>(thread), threadEc, &existing);
    if (existing) return false;
    MonoVTable* vtable = mono_class_vtable(raw, frameContext);
    if (!vtable) return false;
    int32_t id = mono_thread_get_managed_id(thread);
    mono_field_static_set_value(vtable, mainThread, &id);
    // SynchronizationContext's constructor sets nothing; the frame context has
    // no instance fields of its own.
    MonoObject* context = mono_object_new(raw, frameContext);
    MonoObject* ec = mono_object_new(raw, ecClass);
    if (!context || !ec) return false;
    mono_field_set_value(ec, sync, context);
    mono_field_set_value(ec, syncNoFlow, context);
    mono_bool outer = false;
    mono_field_set_value(reinterpret_cast<MonoObject*>(thread), outerScope, &outer);
    mono_field_set_value(reinterpret_cast<MonoObject*>(thread), threadEc, ec);
    return true;
}
}  // namespace

void ScriptContext::Attach(Quillan::Interp::Domain& domain) {
    Quillan::Interp::ScriptType frameContext = domain.GetType("Quillan.Core.FrameSynchronizationContext");
    if (!InstallInPlace(domain, frameContext.raw()))
        domain.InvokeStatic("Quillan.Core.FrameSynchronizationContext", "Install");
    g_attached.push_back({domain.shared_from_this(),
                          frameContext.FindMethod("Drain", 0)});
    virel::Runtime::EnsureHook(virel::FramePhase::AfterUpdate, Drain);
}

void ScriptContext::Drain() {
    std::erase_if(g_attached, [](const Attached& a) { return a.domain.expired(); });
    // Drains may attach further domains; walk a copy.
    std::vector<Attached> now = g_attached;
    for (const auto& a : now) {
        // Holds the domain until its messages have been read.
        auto d = a.domain.lock();
        if (!d || !a.drain) continue;
        MonoObject* r = a.drain.InvokeRaw(nullptr, nullptr);
        if (!r) continue;
        auto* errors = reinterpret_cast<MonoArray*>(r);
        for (uintptr_t i = 0; i < mono_array_length(errors); ++i)
            virel::Debug::LogException(Quillan::Interp::ToUtf8(mono_array_get(errors, MonoString*, i)));
    }
}

void ScriptContext::Raise(Quillan::Interp::Domain& domain, const std::string& typeName, const std::string& message) {
    Quillan::Interp::ScriptType t = domain.FindType(typeName);
    // Falls back to System.Exception when the type is unknown or declares no constructor with one
    // parameter, since the message is passed as the only argument.
    if (!t || !t.FindDeclaredMethod(".ctor", 1)) t = domain.GetType("System.Exception");
    void* ctorArgs[] = {domain.NewString(message)};
    Quillan::Interp::ScriptObject e = t.New(1, ctorArgs);
    void* args[] = {e.get()};
    domain.InvokeStatic("Quillan.Core.FrameSynchronizationContext", "Raise", args);
}

}  // namespace Quillan::Core
