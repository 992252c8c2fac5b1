/*
 * Drives a script iterator from an engine coroutine. Start checks the object's members once, then
 * Drive repeatedly calls Step, turns the returned number into an engine wait and resumes after it,
 * until Step returns 0.
 */
#include "scripting/glue/bindings/RoutineScript.h"

#include <stdexcept>

#include "scripting/runtime/LookupCache.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Core::RoutineScript {
namespace {

using Interp::ScriptObject;

struct Members {
    MonoMethod* step = nullptr;
    MonoMethod* keepWaiting = nullptr;
    MonoClassField* seconds = nullptr;
};

// Looks the members up on the object's own class and throws if one is absent, so Drive can use
// them unchecked.
Members Find(MonoObject* routine) {
    MonoClass* k = mono_object_get_class(routine);
    Members m{mono_class_get_method_from_name(k, "Step", 0), mono_class_get_method_from_name(k, "KeepWaiting", 0),
              Interp::CachedFieldUp(k, "seconds")};
    if (!m.step || !m.keepWaiting || !m.seconds) throw std::invalid_argument("not a script routine");
    return m;
}

MonoObject* Call(MonoMethod* method, MonoObject* target) {
    MonoObject* exc = nullptr;
    MonoObject* r = mono_runtime_invoke(method, target, nullptr, &exc);
    // Turns a managed exception into a C++ one before the result is used.
    Interp::ScriptException::ThrowIf(exc);
    return r;
}

// Parameters are taken by value because the coroutine frame outlives the call to Start.
virel::Routine Drive(ScriptObject routine, Members m) {
    for (;;) {
        int kind = *static_cast<int*>(mono_object_unbox(Call(m.step, routine.get())));
        switch (kind) {
        case 0: co_return;
        case 1: co_await virel::NextFrame{}; break;
        case 2:
        case 3: {
            float seconds = 0;
            // Read after each step, as the wait may differ. For kind 2 and seconds 0.5, Step runs
            // again after half a second of WaitForSeconds.
            mono_field_get_value(routine.get(), m.seconds, &seconds);
            if (kind == 2)
                co_await virel::WaitForSeconds{seconds};
            else
                co_await virel::WaitForSecondsRealtime{seconds};
            break;
        }
        case 4: co_await virel::WaitForEndOfFrame{}; break;
        default: {
            // Other kinds poll KeepWaiting and resume once it returns false.
            auto over = [routine, m] {
                return !*static_cast<MonoBoolean*>(mono_object_unbox(Call(m.keepWaiting, routine.get())));
            };
            co_await virel::WaitUntil{over};
            break;
        }
        }
    }
}

}  // namespace

std::shared_ptr<Running> Start(Interp::Domain& domain, virel::Behaviour& owner, MonoObject* scriptRoutine) {
    if (!scriptRoutine) throw std::invalid_argument("the routine is null");
    Members m = Find(scriptRoutine);
    // Started on an inactive object, a routine does not run (as the engine's own).
    return std::make_shared<Running>(owner.StartCoroutine(Drive(domain.Wrap(scriptRoutine), m)));
}

void Stop(virel::Behaviour& owner, const std::shared_ptr<Running>& routine) {
    // A null routine is ignored.
    if (routine) owner.StopCoroutine(*routine);
}

}  // namespace Quillan::Core::RoutineScript
