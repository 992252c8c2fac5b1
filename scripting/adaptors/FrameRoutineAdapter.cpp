/*
 * Lets the host step a script enumerator by forwarding each call to a script method held in its
 * own cache. Where no method is found, the call gives false or null, or does nothing.
 */
#include "scripting/adaptors/FrameRoutineAdapter.h"

#include <memory>

#include <mono/metadata/object.h>

std::any FrameRoutineAdapter::CreateCLRInstance(Quillan::Interp::Domain& domain,
                                                const Quillan::Interp::ScriptObject& instance) {
    return std::make_shared<Adaptor>(domain.shared_from_this(), instance);
}

bool FrameRoutineAdapter::Adaptor::MoveNext() {
    auto m = moveNext_.Get(instance, {"MoveNext"}, 0);
    if (!m) return false;
    MonoObject* r = m.InvokeRaw(instance.get(), nullptr);
    // The script's bool comes back boxed, so it is unboxed before reading; a null result ends the
    // routine like false.
    return r && *static_cast<MonoBoolean*>(mono_object_unbox(r));
}

Quillan::Interp::ScriptObject FrameRoutineAdapter::Adaptor::Current() {
    // An explicit interface implementation carries the interface-qualified name, so that is tried
    // after the plain one.
    auto m = current_.Get(instance, {"get_Current", "System.Collections.IEnumerator.get_Current"}, 0);
    return m ? m.Invoke(instance) : Quillan::Interp::ScriptObject();
}

void FrameRoutineAdapter::Adaptor::Reset() {
    if (auto m = reset_.Get(instance, {"Reset", "System.Collections.IEnumerator.Reset"}, 0)) m.Invoke(instance);
}

void FrameRoutineAdapter::Adaptor::Dispose() {
    if (auto m = dispose_.Get(instance, {"Dispose", "System.IDisposable.Dispose"}, 0)) m.Invoke(instance);
}

std::string FrameRoutineAdapter::Adaptor::ToString() const {
    if (instance.IsNull()) return {};
    // Not cached: the lookup is repeated on each call.
    auto own = instance.type().FindDeclaredMethod("ToString", 0);
    return own ? Quillan::Interp::ToText(own.InvokeRaw(instance.get(), nullptr)) : instance.type().fullName();
}
