/*
 * Converts script values between text and simple types, and collects the script objects that
 * adaptor components carry under a given class name. A conversion tries the cheap answers first
 * (null, already fitting, empty text), then a parser or the text form, and turns a failure there
 * into a log entry and the destination's empty value. The component searches differ in where they
 * gather adaptors and share one filter.
 */
#include "scripting/classbind/Tools.h"

#include <stdexcept>

#include "scripting/classbind/ScriptValues.h"
#include "core/Log.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Core {

using Interp::Domain;
using Interp::ScriptMethod;
using Interp::ScriptObject;
using Interp::ScriptType;

namespace {


// The types whose standard converter reads text through their Parse(string).
bool ParsesText(Domain& domain, MonoClass* type) {
    // ConvertSimpleType invokes the result of ParseMethod for these types without testing it, so a
    // type listed here needs a static Parse(string).
    static constexpr std::string_view kTypes[] = {
        "System.SByte",  "System.Byte",   "System.Int16",   "System.UInt16",  "System.Int32",
        "System.UInt32", "System.Int64",  "System.UInt64",  "System.Single",  "System.Double",
        "System.Decimal", "System.Boolean", "System.Char",  "System.DateTime", "System.TimeSpan",
        "System.Guid"};
    const std::string name = ScriptValues::FullName(domain, type);
    for (auto t : kTypes)
        if (t == name) return true;
    return false;
}

MonoObject* ParseEnum(Domain& domain, MonoClass* type, MonoObject* text) {
    ScriptMethod parse = domain.GetType("System.Enum").FindDeclaredMethod("Parse", 3);
    if (!parse) throw std::runtime_error("System.Enum.Parse is missing");
    MonoReflectionType* reflection = mono_type_get_object(domain.raw(), mono_class_get_type(type));
    MonoBoolean ignoreCase = 1;
    // Mono wants references passed directly and value types by address, hence the & on the flag
    // alone. With it set, "red" finds a member named Red.
    void* args[] = {reflection, text, &ignoreCase};
    return parse.InvokeRaw(nullptr, args);
}

std::vector<ScriptObject> Matching(const std::vector<Helper::AdaptorComponent>& adaptors, std::string_view typeName) {
    std::vector<ScriptObject> out;
    for (const auto& a : adaptors)
        if (!a.script().IsNull() && a.script().type().fullName() == typeName) out.push_back(a.script());
    return out;
}

}  // namespace

MonoObject* Tools::ConvertSimpleType(Domain& domain, MonoObject* value, MonoClass* destinationType) {
    // Null comes back as null whatever the destination, value types included. A null destination
    // type throws from outside the try block, so callers must pass a real one.
    if (!value) return nullptr;
    if (!destinationType) throw std::invalid_argument("destinationType is null");
    Interp::ScopeDomain scope(domain);
    // A fitting value is returned as the same object. This precedes the empty-text test, so ""
    // converted to string stays "" and does not become null.
    if (mono_object_isinst(value, destinationType)) return value;
    MonoClass* source = mono_object_get_class(value);
    const bool isText = source == mono_get_string_class();
    // Empty text is no error: for System.Int32 it gives a boxed 0 and nothing is logged.
    if (isText && mono_string_length(reinterpret_cast<MonoString*>(value)) == 0)
        return ScriptValues::EmptyValue(domain, destinationType);

    // Taken before the try block because the handler prints both texts as well.
    const std::string text = Interp::ToText(value);
    const std::string destName = mono_class_get_name(destinationType);
    try {
        // The destination type's converter reads text.
        if (isText && mono_class_is_enum(destinationType)) return ParseEnum(domain, destinationType, value);
        if (isText && ParsesText(domain, destinationType)) {
            void* args[] = {value};
            return ScriptValues::ParseMethod(domain, destinationType).InvokeRaw(nullptr, args);
        }
        // The value's converter writes text.
        if (destinationType == mono_get_string_class())
            return reinterpret_cast<MonoObject*>(domain.NewString(text));
        // Reached by pairs without a conversion here, such as a boxed Int32 to Int64. The throw
        // ends in the handler below, so the caller receives a boxed zero Int64.
        Log::PrintErrorText("无法转换成类型：'" + text + "' ==> " + destName);
        throw std::runtime_error("'" + std::string(mono_class_get_name(source)) + "Converter' is unable to convert '" +
                                 ScriptValues::FullName(domain, source) + "' to '" +
                                 ScriptValues::FullName(domain, destinationType) + "'.");
    } catch (const std::exception& e) {
        Log::PrintErrorText("类型转换出错：'" + text + "' ==> " + destName + "\n" + ScriptValues::Reason(e));
        return ScriptValues::EmptyValue(domain, destinationType);
    }
}

std::vector<ScriptObject> Tools::GetHotComponent(const virel::SceneObject& sceneObject, std::string_view typeName) {
    return Matching(Helper::AdaptorComponentsOf(sceneObject), typeName);
}

std::vector<ScriptObject> Tools::GetHotComponentInChildren(const virel::SceneObject& sceneObject,
                                                           std::string_view typeName) {
    // The false leaves inactive objects out, unlike FindObjectsOfTypeAll, which passes true.
    return Matching(Helper::AdaptorComponentsInChildren(sceneObject, false), typeName);
}

}  // namespace Quillan::Core
