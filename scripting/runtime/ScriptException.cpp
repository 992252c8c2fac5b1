/*
 * Turns a managed exception object into a C++ exception that carries its type name, message, stack
 * trace and text. ThrowIf does nothing for null and otherwise throws what FromManaged builds.
 * FromManaged reads the strings by running managed code, so the calling thread must be attached to
 * Mono. A getter or ToString that itself throws leaves its string empty instead of raising a
 * second exception.
 */
#include "scripting/runtime/ScriptException.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "scripting/runtime/Domain.h"

namespace Quillan::Interp {
namespace {
std::string PropertyText(MonoObject* obj, const char* property) {
    MonoClass* k = mono_object_get_class(obj);
    MonoProperty* p = nullptr;
    for (; k && !p; k = mono_class_get_parent(k)) p = mono_class_get_property_from_name(k, property);
    if (!p) return {};
    MonoObject* exc = nullptr;
    MonoObject* v = mono_property_get_value(p, obj, nullptr, &exc);
    if (exc || !v) return {};
    return ToUtf8(reinterpret_cast<MonoString*>(v));
}
}  // namespace

// The base is built before the members, so typeName and message are still intact when what() is
// composed from them. With empty text, "System.Exception" and "boom" give "System.Exception:
// boom".
ScriptException::ScriptException(std::string typeName, std::string message,
                                 std::string stackTrace, std::string text)
    : std::runtime_error(text.empty() ? typeName + ": " + message : text),
      typeName_(std::move(typeName)), message_(std::move(message)),
      stackTrace_(std::move(stackTrace)) {}

ScriptException ScriptException::FromManaged(MonoObject* exception) {
    MonoClass* k = mono_object_get_class(exception);
    std::string ns = mono_class_get_namespace(k);
    std::string type = ns.empty() ? mono_class_get_name(k) : ns + "." + mono_class_get_name(k);
    MonoObject* exc = nullptr;
    if (type == "System.Threading.ThreadAbortException") {
        // The thread was interrupted (a script that did not return): until
        // the abort is reset every managed call raises it again, the text
        // and stack asked for below included.
        if (MonoMethod* reset = mono_class_get_method_from_name(mono_get_thread_class(), "ResetAbort", 0))
            mono_runtime_invoke(reset, nullptr, nullptr, &exc);
        // Cleared because exc decides below whether the text is usable; a failed reset must not
        // count there.
        exc = nullptr;
    }
    MonoString* text = mono_object_to_string(exception, &exc);
    return ScriptException(type, PropertyText(exception, "Message"),
                           PropertyText(exception, "StackTrace"), exc ? std::string() : ToUtf8(text));
}

void ScriptException::ThrowIf(MonoObject* exception) {
    if (exception) throw FromManaged(exception);
}

}  // namespace Quillan::Interp
