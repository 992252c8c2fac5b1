/*
 * Connects the managed synchronisation context of each attached domain to the engine's frame loop.
 * Attach installs the context and remembers its Drain method, the host Drain calls that method for
 * each domain still alive and logs the failures it returns, and Raise passes a new exception
 * object to the managed side.
 */
#include "scripting/runtime/ScriptContext.h"

#include <vector>

#include <mono/metadata/object.h>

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
}  // namespace

void ScriptContext::Attach(Quillan::Interp::Domain& domain) {
    domain.InvokeStatic("Quillan.Core.FrameSynchronizationContext", "Install");
    // shared_from_this throws unless a shared_ptr already owns the domain.
    g_attached.push_back({domain.shared_from_this(),
                          domain.GetType("Quillan.Core.FrameSynchronizationContext").FindMethod("Drain", 0)});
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
