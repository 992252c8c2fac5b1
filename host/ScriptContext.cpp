/*
 * Connects the script side's synchronization context to the engine's frame loop. Attach installs
 * the managed context, looks up its Drain method and hooks the native Drain after each update,
 * which calls that method and logs the strings it returns. Raise builds a managed exception and
 * hands it to the same context. The domain, method and hook are file-level state, so a later
 * Attach redirects the existing hook.
 */
#include "host/ScriptContext.h"

#include <mono/metadata/object.h>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "interp/Domain.h"
#include "interp/ScriptException.h"

namespace Quillan::Core {
namespace {
std::weak_ptr<Quillan::Interp::Domain> g_domain;
int g_hook = -1;
Quillan::Interp::ScriptMethod g_drain;
}  // namespace

void ScriptContext::Attach(Quillan::Interp::Domain& domain) {
    domain.InvokeStatic("Quillan.Core.FrameSynchronizationContext", "Install");
    // Held weakly: the hook does not keep the domain alive, and Drain does nothing once it is
    // gone.
    g_domain = domain.shared_from_this();
    g_drain = domain.GetType("Quillan.Core.FrameSynchronizationContext").FindMethod("Drain", 0);
    // Registered once per process. A runtime reset forgets the hook number, so the next Attach
    // adds the hook again.
    static const bool listening = [] {
        virel::Runtime::AddResetListener([] { g_hook = -1; });
        return true;
    }();
    (void)listening;
    if (g_hook < 0) g_hook = virel::Runtime::AddHook(virel::FramePhase::AfterUpdate, Drain);
}

void ScriptContext::Drain() {
    auto d = g_domain.lock();
    if (!d || !g_drain) return;
    MonoObject* r = g_drain.InvokeRaw(nullptr, nullptr);
    if (!r) return;
    auto* errors = reinterpret_cast<MonoArray*>(r);
    for (uintptr_t i = 0; i < mono_array_length(errors); ++i)
        virel::Debug::LogException(Quillan::Interp::ToUtf8(mono_array_get(errors, MonoString*, i)));
}

void ScriptContext::Raise(Quillan::Interp::Domain& domain, const std::string& typeName, const std::string& message) {
    Quillan::Interp::ScriptType t = domain.FindType(typeName);
    // An unknown type, or one declaring no one-argument constructor, falls back to
    // System.Exception; the message is kept.
    if (!t || !t.FindDeclaredMethod(".ctor", 1)) t = domain.GetType("System.Exception");
    void* ctorArgs[] = {domain.NewString(message)};
    Quillan::Interp::ScriptObject e = t.New(1, ctorArgs);
    void* args[] = {e.get()};
    domain.InvokeStatic("Quillan.Core.FrameSynchronizationContext", "Raise", args);
}

}  // namespace Quillan::Core
