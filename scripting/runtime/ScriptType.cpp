/*
 * Wraps raw Mono metadata pointers in small copyable values, each paired with a Domain pointer it
 * does not own. Lookups start at a ScriptType and return a method, field or property that tests
 * false when nothing matched, so check it before use. Method calls go through InvokeRaw, which
 * enters the domain and rethrows script exceptions as ScriptException; the wrapping variants then
 * put the result under a GC handle.
 */
#include "scripting/runtime/ScriptType.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/attrdefs.h>

#include "scripting/runtime/Domain.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Interp {
namespace {
// A negative count accepts any number of parameters. Parameter types are not compared.
bool Matches(MonoMethod* m, std::string_view name, int count) {
    if (name != mono_method_get_name(m)) return false;
    return count < 0 || static_cast<int>(mono_signature_get_param_count(mono_method_signature(m))) == count;
}
// Sees only the methods that class `k` declares. Among overloads with the same name and count, the
// first one Mono lists wins.
MonoMethod* FindIn(MonoClass* k, std::string_view name, int count) {
    void* iter = nullptr;
    while (MonoMethod* m = mono_class_get_methods(k, &iter))
        if (Matches(m, name, count)) return m;
    return nullptr;
}
}  // namespace

// ---- ScriptMethod ----------------------------------------------------------

std::string ScriptMethod::name() const { return method_ ? mono_method_get_name(method_) : ""; }

// -1 marks an empty method, so it stays distinct from a method with no parameters. Passed on as a
// lookup count, it would mean "any".
int ScriptMethod::parameterCount() const {
    return method_ ? static_cast<int>(mono_signature_get_param_count(mono_method_signature(method_))) : -1;
}

bool ScriptMethod::isStatic() const {
    std::uint32_t iflags = 0;
    return method_ && (mono_method_get_flags(method_, &iflags) & MONO_METHOD_ATTR_STATIC);
}

// Runs exactly this method, with no virtual dispatch to an override in the target's class. The
// method must not be empty. The returned pointer has no GC handle; use Invoke to keep the result.
MonoObject* ScriptMethod::InvokeRaw(MonoObject* target, void** args) const {
    ScopeDomain scope(domain_ ? domain_->raw() : nullptr);
    MonoObject* exc = nullptr;
    // Instance methods of value types take the unboxed value.
    void* self = target;
    // Unboxing applies only when the target's own class declares the method. A boxed struct
    // calling a method inherited from System.Object is passed as the object itself.
    if (target && mono_class_is_valuetype(mono_method_get_class(method_)) &&
        mono_object_get_class(target) == mono_method_get_class(method_))
        self = mono_object_unbox(target);
    MonoObject* r = mono_runtime_invoke(method_, self, args, &exc);
    ScriptException::ThrowIf(exc);
    return r;
}

ScriptMethod::VoidThunk ScriptMethod::Thunk() const {
    return method_ ? reinterpret_cast<VoidThunk>(mono_method_get_unmanaged_thunk(method_)) : nullptr;
}

// The thunk reports a script exception through its second argument, so it must be checked after
// the call. Unlike InvokeRaw, no domain is entered here; the caller has to be in the right one.
void ScriptMethod::InvokeThunk(VoidThunk thunk, MonoObject* target) {
    MonoException* exc = nullptr;
    thunk(target, &exc);
    ScriptException::ThrowIf(reinterpret_cast<MonoObject*>(exc));
}

// A void method and a method that returned null both give a null ScriptObject.
ScriptObject ScriptMethod::Invoke(MonoObject* target, void** args) const {
    MonoObject* r = InvokeRaw(target, args);
    return r ? domain_->Wrap(r) : ScriptObject();
}

ScriptObject ScriptMethod::Invoke(const ScriptObject& target, void** args) const {
    return Invoke(target.get(), args);
}

// ---- ScriptField / ScriptProperty -------------------------------------------

std::string ScriptField::name() const { return field_ ? mono_field_get_name(field_) : ""; }

bool ScriptField::isStatic() const {
    return field_ && (mono_field_get_flags(field_) & MONO_FIELD_ATTR_STATIC);
}

// Static values live in a per-domain vtable, so the one for this wrapper's domain is fetched.
// Instance values are read straight from the target, which must not be null.
void ScriptField::GetRaw(MonoObject* target, void* value) const {
    if (isStatic()) {
        ScopeDomain scope(domain_->raw());
        MonoVTable* vt = mono_class_vtable(domain_->raw(), mono_field_get_parent(field_));
        mono_field_static_get_value(vt, field_, value);
    } else {
        mono_field_get_value(target, field_, value);
    }
}

// For a reference field Mono expects `value` to be the object pointer itself, not the address of a
// variable holding it as in GetRaw. For a value type it points at the value.
void ScriptField::SetRaw(MonoObject* target, void* value) const {
    if (isStatic()) {
        ScopeDomain scope(domain_->raw());
        MonoVTable* vt = mono_class_vtable(domain_->raw(), mono_field_get_parent(field_));
        mono_field_static_set_value(vt, field_, value);
    } else {
        mono_field_set_value(target, field_, value);
    }
}

// Mono boxes value types here, so the result can be read with ScriptObject::As. A null reference
// field gives a null ScriptObject.
ScriptObject ScriptField::Get(MonoObject* target) const {
    ScopeDomain scope(domain_->raw());
    MonoObject* v = mono_field_get_value_object(domain_->raw(), field_, isStatic() ? nullptr : target);
    return v ? domain_->Wrap(v) : ScriptObject();
}

void ScriptField::SetObject(MonoObject* target, MonoObject* value) const {
    MonoType* t = mono_field_get_type(field_);
    MonoClass* k = mono_class_from_mono_type(t);
    // Value-type fields take the unboxed value; reference fields the object.
    if (mono_class_is_valuetype(k) && value)
        SetRaw(target, mono_object_unbox(value));
    else
        SetRaw(target, value);
}

std::string ScriptProperty::name() const { return property_ ? mono_property_get_name(property_) : ""; }
// A property without this accessor gives an empty method.
ScriptMethod ScriptProperty::getter() const {
    return {domain_, property_ ? mono_property_get_get_method(property_) : nullptr};
}
ScriptMethod ScriptProperty::setter() const {
    return {domain_, property_ ? mono_property_get_set_method(property_) : nullptr};
}

// ---- ScriptType ---------------------------------------------------------------

std::string ScriptType::name() const { return class_ ? mono_class_get_name(class_) : ""; }
std::string ScriptType::nameSpace() const { return class_ ? mono_class_get_namespace(class_) : ""; }

std::string ScriptType::fullName() const {
    if (!class_) return {};
    std::string n = mono_class_get_name(class_);
    MonoClass* k = class_;
    // Only the outermost class carries the namespace, so the loop climbs there first. For Inner
    // inside Outer in namespace Game, n goes from "Inner" to "Outer/Inner", and the result is
    // "Game.Outer/Inner".
    while (MonoClass* outer = mono_class_get_nesting_type(k)) {
        n = std::string(mono_class_get_name(outer)) + "/" + n;
        k = outer;
    }
    std::string ns = mono_class_get_namespace(k);
    return ns.empty() ? n : ns + "." + n;
}

bool ScriptType::isValueType() const { return class_ && mono_class_is_valuetype(class_); }

bool ScriptType::isScript() const {
    return class_ && domain_ && domain_->IsScriptImage(mono_class_get_image(class_));
}

// System.Object and interfaces have no parent. The empty type returned for them is what ends the
// loops over the bases.
ScriptType ScriptType::baseType() const {
    MonoClass* p = class_ ? mono_class_get_parent(class_) : nullptr;
    return p ? ScriptType(domain_, p) : ScriptType();
}

std::vector<ScriptType> ScriptType::baseChain() const {
    std::vector<ScriptType> chain;
    for (ScriptType t = *this; t; t = t.baseType()) chain.push_back(t);
    return chain;
}

bool ScriptType::DerivesFrom(const ScriptType& other) const {
    // The `true` makes Mono check interfaces as well as base classes.
    return class_ && other.class_ && mono_class_is_subclass_of(class_, other.class_, true);
}

// Goes from the most derived class down the chain, so an override is found before the method it
// overrides. The `t == *this` test lets the starting class be searched even when it is not a
// script type; ScriptDelegate::parameterCount relies on it for "Invoke". With script classes Boss
// and Enemy over a host class Unit, the search covers Boss and Enemy and stops at Unit.
ScriptMethod ScriptType::FindMethod(std::string_view name, int count) const {
    for (ScriptType t = *this; t && (t == *this || t.isScript()); t = t.baseType())
        if (MonoMethod* m = FindIn(t.class_, name, count)) return {domain_, m};
    return {};
}

ScriptMethod ScriptType::FindDeclaredMethod(std::string_view name, int count) const {
    MonoMethod* m = class_ ? FindIn(class_, name, count) : nullptr;
    // On a miss the result still carries the domain but tests false, since only the method pointer
    // counts.
    return {domain_, m};
}

ScriptMethod ScriptType::FindMethodInAllBases(std::string_view name, int count) const {
    for (ScriptType t = *this; t; t = t.baseType())
        if (MonoMethod* m = FindIn(t.class_, name, count)) return {domain_, m};
    return {};
}

std::vector<ScriptMethod> ScriptType::DeclaredMethods() const {
    std::vector<ScriptMethod> out;
    void* iter = nullptr;
    // Testing class_ in the loop condition gives an empty type an empty list.
    while (MonoMethod* m = class_ ? mono_class_get_methods(class_, &iter) : nullptr)
        out.emplace_back(domain_, m);
    return out;
}

ScriptField ScriptType::FindField(std::string_view name) const {
    // Mono needs a null-terminated name, which a string_view does not promise.
    std::string n(name);
    // Derived classes come first, so a field that hides a base field of the same name is the one
    // returned.
    for (MonoClass* k = class_; k; k = mono_class_get_parent(k))
        if (MonoClassField* f = mono_class_get_field_from_name(k, n.c_str())) return {domain_, f};
    return {};
}

std::vector<ScriptField> ScriptType::DeclaredFields() const {
    std::vector<ScriptField> out;
    void* iter = nullptr;
    while (MonoClassField* f = class_ ? mono_class_get_fields(class_, &iter) : nullptr)
        out.emplace_back(domain_, f);
    return out;
}

ScriptProperty ScriptType::FindProperty(std::string_view name) const {
    std::string n(name);
    for (MonoClass* k = class_; k; k = mono_class_get_parent(k))
        if (MonoProperty* p = mono_class_get_property_from_name(k, n.c_str())) return {domain_, p};
    return {};
}

bool ScriptType::HasDefaultConstructor() const { return FindDeclaredMethod(".ctor", 0).raw(); }

// Value types skip the constructor even when runConstructor is set and come back boxed with zeroed
// fields. For other types a missing constructor is reported before anything is allocated.
ScriptObject ScriptType::New(bool runConstructor) const {
    if (runConstructor && !isValueType() && !HasDefaultConstructor())
        throw ScriptException("System.MissingMethodException",
                              "the type " + fullName() + " has no parameterless constructor", "", "");
    ScopeDomain scope(domain_->raw());
    MonoObject* o = mono_object_new(domain_->raw(), class_);
    // Take the handle before the constructor runs, since script code can trigger a collection. If
    // the constructor throws, unwinding frees the handle.
    ScriptObject wrapped = domain_->Wrap(o);
    if (runConstructor && !isValueType()) FindDeclaredMethod(".ctor", 0).InvokeRaw(o, nullptr);
    return wrapped;
}

// The constructor is picked by count alone, so `args` must fit the first one declared with that
// many parameters. Value types work too: InvokeRaw unboxes the new object, and the constructor
// fills the boxed storage.
ScriptObject ScriptType::New(int parameterCount, void** args) const {
    ScriptMethod ctor = FindDeclaredMethod(".ctor", parameterCount);
    if (!ctor)
        throw ScriptException("System.MissingMethodException",
                              "the type " + fullName() + " has no constructor with " +
                                  std::to_string(parameterCount) + " parameters",
                              "", "");
    ScopeDomain scope(domain_->raw());
    MonoObject* o = mono_object_new(domain_->raw(), class_);
    ScriptObject wrapped = domain_->Wrap(o);
    ctor.InvokeRaw(o, args);
    return wrapped;
}

}  // namespace Quillan::Interp
