#pragma once
// Script values for the binder: member lookup on script types, checked
// assignment, number parsing and boxing through the script runtime.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptType.h"

namespace Quillan::Core {

namespace ScriptMembers {

// A field, or else a property, of a script type.
struct Target {
    Interp::ScriptField field;
    Interp::ScriptProperty property;
    explicit operator bool() const { return field || property; }
    // The member's type.
    MonoClass* type() const;
};

// By name among the members the class declares, then those of its script
// base classes up the chain (any visibility, static or not; host bases are
// not searched).
Interp::ScriptField FindField(const Interp::ScriptType& type, std::string_view name);
Interp::ScriptProperty FindProperty(const Interp::ScriptType& type, std::string_view name);
// The field of that name, else the property.
Target FindTarget(const Interp::ScriptType& type, std::string_view name);

// Assigns `value` to the member of `target`. A value whose type does not fit
// the member, or a property without a setter, throws std::runtime_error with
// the reason; a failing setter throws its ScriptException. Null gives value
// types their zero value.
void Assign(Interp::Domain& domain, const Target& member, MonoObject* target, MonoObject* value);

}  // namespace ScriptMembers

namespace ScriptValues {

// "Namespace.Name" of a class.
std::string FullName(Interp::Domain& domain, MonoClass* klass);
MonoObject* Box(Interp::Domain& domain, bool value);
// The empty value of a type: a boxed zero for value types, null otherwise.
MonoObject* EmptyValue(Interp::Domain& domain, MonoClass* type);
// `text` parsed as the numeric type `type` (the runtime's Parse with the
// current culture), boxed; nullopt when `type` is not one of the eleven
// numeric types. A text that does not parse throws the runtime's exception.
std::optional<MonoObject*> ParseNumber(Interp::Domain& domain, MonoClass* type, const std::string& text);
// The reason a failure gives: a script exception's message, else what().
std::string Reason(const std::exception& failure);
// The static Parse(string) of a type, if it has one.
Interp::ScriptMethod ParseMethod(Interp::Domain& domain, MonoClass* type);

}  // namespace ScriptValues

}  // namespace Quillan::Core
