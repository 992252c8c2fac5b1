/*
 * Runs a script delegate through Mono and compares two of them. The templated Call in the header
 * converts the arguments, then InvokeRaw makes the call and turns a script exception into a
 * ScriptException.
 */
#include "scripting/runtime/ScriptDelegate.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "scripting/runtime/ScriptException.h"

namespace Quillan::Interp {

// A null delegate gives -1, since its empty type finds no Invoke.
int ScriptDelegate::parameterCount() const {
    ScriptMethod invoke = delegate_.type().FindMethod("Invoke");
    return invoke.parameterCount();
}

std::string ScriptDelegate::typeName() const { return delegate_.type().fullName(); }

MonoObject* ScriptDelegate::InvokeRaw(void** args) const {
    Domain* d = delegate_.domain();
    if (!d) throw std::logic_error("calling a null script delegate");
    // Mono must know the thread before a domain is entered on it, so the attach comes first.
    ScopedMonoThread thread(*d);
    ScopeDomain scope(d->raw());
    MonoObject* exc = nullptr;
    MonoObject* r = mono_runtime_delegate_invoke(delegate_.get(), args, &exc);
    ScriptException::ThrowIf(exc);
    return r;
}

MonoString* ScriptDelegate::NewString(const std::string& s) const {
    return delegate_.domain()->NewString(s);
}

void* ScriptDelegate::Unbox(MonoObject* o) { return mono_object_unbox(o); }

// Delegate equality as script code sees it (Delegate.Equals: same target and method).
bool SameDelegate(MonoObject* a, MonoObject* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    static MonoMethod* equals = mono_class_get_method_from_name(mono_get_object_class(), "Equals", 1);
    // mono_runtime_invoke does no virtual dispatch, so the override for the class of `a` is
    // resolved here.
    MonoMethod* m = mono_object_get_virtual_method(a, equals);
    void* args[] = {b};
    MonoObject* exc = nullptr;
    MonoObject* r = mono_runtime_invoke(m, a, args, &exc);
    // An Equals that throws counts as not equal.
    return !exc && r && *static_cast<MonoBoolean*>(mono_object_unbox(r)) != 0;
}

}  // namespace Quillan::Interp
