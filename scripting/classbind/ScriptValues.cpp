/*
 * Looks up fields and properties of script classes by name, writes values to them through Mono,
 * and builds or parses boxed values. A lookup yields a Target; Assign takes the member's class
 * from it, checks the value against that class, then stores into the field or invokes the setter.
 * The value helpers keep no state, and their boxed results have the form Assign takes as its
 * value.
 */
#include "scripting/classbind/ScriptValues.h"

#include <array>
#include <stdexcept>

#include <mono/metadata/metadata.h>

#include "scripting/runtime/ScriptException.h"

namespace Quillan::Core {

using Interp::Domain;
using Interp::ScriptField;
using Interp::ScriptMethod;
using Interp::ScriptProperty;
using Interp::ScriptType;

namespace ScriptMembers {

namespace {
MonoClass* ClassOfType(MonoType* t) { return t ? mono_class_from_mono_type(t) : nullptr; }

// A zero value of a value type, as storage the runtime copies from.
struct ValueArg {
    MonoObject* boxed = nullptr;
    void* Pointer(Domain& domain, MonoClass* type, MonoObject* value) {
        // Mono takes a reference argument as the object itself but a value type as a pointer to
        // its raw data, so value types are unboxed here. A null value gets a fresh zeroed box
        // first, as there would be nothing to unbox.
        if (!mono_class_is_valuetype(type)) return value;
        boxed = value ? value : mono_object_new(domain.raw(), type);
        return mono_object_unbox(boxed);
    }
};

void CheckFits(Domain& domain, MonoClass* type, MonoObject* value) {
    if (!value) return;
    // Value types must match exactly because their bytes are copied as they are: a boxed Int32
    // does not fit an Int64 member. References may also be of a derived class or implement the
    // interface.
    bool fits = mono_class_is_valuetype(type) ? mono_object_get_class(value) == type
                                              : mono_object_isinst(value, type) != nullptr;
    if (!fits)
        throw std::runtime_error("Object of type '" + ScriptValues::FullName(domain, mono_object_get_class(value)) +
                                 "' cannot be converted to type '" + ScriptValues::FullName(domain, type) + "'.");
}
}  // namespace

MonoClass* Target::type() const {
    if (field) return ClassOfType(mono_field_get_type(field.raw()));
    if (!property) return nullptr;
    // The getter's return type decides; a property with a setter alone falls back to the setter's
    // first parameter. An empty target gives null, which Assign reports as an unknown type.
    if (ScriptMethod g = property.getter())
        return ClassOfType(mono_signature_get_return_type(mono_method_signature(g.raw())));
    if (ScriptMethod s = property.setter()) {
        void* iter = nullptr;
        return ClassOfType(mono_signature_get_params(mono_method_signature(s.raw()), &iter));
    }
    return nullptr;
}

ScriptField FindField(const ScriptType& type, std::string_view name) {
    // The starting class is searched even when it is not a script class; after it the walk ends at
    // the first base that is not one. The nearest declaration of a name wins.
    for (ScriptType k = type; k && (k == type || k.isScript()); k = k.baseType())
        for (const ScriptField& f : k.DeclaredFields())
            if (f.name() == name) return f;
    return {};
}

ScriptProperty FindProperty(const ScriptType& type, std::string_view name) {
    for (ScriptType k = type; k && (k == type || k.isScript()); k = k.baseType()) {
        void* iter = nullptr;
        while (MonoProperty* p = mono_class_get_properties(k.raw(), &iter))
            if (name == mono_property_get_name(p)) return ScriptProperty(k.domain(), p);
    }
    return {};
}

Target FindTarget(const ScriptType& type, std::string_view name) {
    Target t;
    t.field = FindField(type, name);
    // Properties are tried after the whole chain failed to give a field, so a base class's field
    // wins over a derived class's property of the same name.
    if (!t.field) t.property = FindProperty(type, name);
    return t;
}

void Assign(Domain& domain, const Target& member, MonoObject* target, MonoObject* value) {
    MonoClass* type = member.type();
    if (!type) throw std::runtime_error("the member's type is unknown");
    // Checked before anything is written, so a misfit leaves the member untouched. It also comes
    // before the setter test: a wrong value for a read-only property reports the conversion.
    CheckFits(domain, type, value);
    ValueArg arg;
    if (member.field) {
        void* p = arg.Pointer(domain, type, value);
        member.field.SetRaw(member.field.isStatic() ? nullptr : target, p);
        return;
    }
    ScriptMethod setter = member.property.setter();
    if (!setter) throw std::runtime_error("Property set method not found.");
    void* args[] = {arg.Pointer(domain, type, value)};
    setter.InvokeRaw(setter.isStatic() ? nullptr : target, args);
}

}  // namespace ScriptMembers

namespace ScriptValues {

std::string FullName(Domain& domain, MonoClass* klass) { return klass ? ScriptType(&domain, klass).fullName() : ""; }

std::string Reason(const std::exception& failure) {
    if (auto* s = dynamic_cast<const Interp::ScriptException*>(&failure)) return s->message();
    return failure.what();
}

MonoObject* Box(Domain& domain, bool value) {
    // mono_value_box copies the bytes of a script Boolean from this address, hence MonoBoolean and
    // not the C++ bool.
    MonoBoolean b = value ? 1 : 0;
    return mono_value_box(domain.raw(), mono_get_boolean_class(), &b);
}

MonoObject* EmptyValue(Domain& domain, MonoClass* type) {
    if (!type || !mono_class_is_valuetype(type)) return nullptr;
    Interp::ScopeDomain scope(domain);
    return mono_object_new(domain.raw(), type);  // zero-filled
}

ScriptMethod ParseMethod(Domain& domain, MonoClass* type) {
    if (!type) return {};
    void* iter = nullptr;
    while (MonoMethod* m = mono_class_get_methods(type, &iter)) {
        if (std::string_view(mono_method_get_name(m)) != "Parse") continue;
        MonoMethodSignature* sig = mono_method_signature(m);
        // Skips the overloads that also take a style or a format provider, and instance methods,
        // since callers invoke the result without a target.
        if (mono_signature_get_param_count(sig) != 1 || mono_signature_is_instance(sig)) continue;
        void* piter = nullptr;
        MonoType* p = mono_signature_get_params(sig, &piter);
        if (p && mono_type_get_type(p) == MONO_TYPE_STRING) return ScriptMethod(&domain, m);
    }
    return {};
}

std::optional<MonoObject*> ParseNumber(Domain& domain, MonoClass* type, const std::string& text) {
    static constexpr std::array<std::string_view, 11> kNumeric = {
        "System.SByte", "System.Byte",  "System.Int16",  "System.UInt16",  "System.Int32", "System.UInt32",
        "System.Int64", "System.UInt64", "System.Single", "System.Decimal", "System.Double"};
    const std::string name = FullName(domain, type);
    bool numeric = false;
    // Exact full names are compared, so System.Boolean gives nullopt although it has a Parse of
    // its own, while "42" for System.Int32 gives a boxed 42.
    for (auto n : kNumeric) numeric = numeric || n == name;
    if (!numeric) return std::nullopt;
    ScriptMethod parse = ParseMethod(domain, type);
    if (!parse) return std::nullopt;
    void* args[] = {domain.NewString(text)};
    return parse.InvokeRaw(nullptr, args);
}

}  // namespace ScriptValues

}  // namespace Quillan::Core
