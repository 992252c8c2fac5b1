#pragma once
// Reflection over script (and host API) types: methods by name and parameter
// count up the chain of script base classes, declared-only lookups, fields and
// properties of any visibility, the base chain and "derives from" tests.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

class Domain;
class ScriptObject;

// A method, callable with Mono's argument convention: one pointer per
// parameter, pointing at the value for value types, the object for references.
class ScriptMethod {
public:
    ScriptMethod() = default;
    ScriptMethod(Domain* domain, MonoMethod* method) : domain_(domain), method_(method) {}
    explicit operator bool() const { return method_ != nullptr; }
    MonoMethod* raw() const { return method_; }
    std::string name() const;
    int parameterCount() const;
    bool isStatic() const;

    // Invokes on `target` (null for static methods). The result is null for
    // void methods, boxed for value types. Script exceptions become
    // ScriptException.
    ScriptObject Invoke(MonoObject* target, void** args = nullptr) const;
    ScriptObject Invoke(const ScriptObject& target, void** args = nullptr) const;
    // Same, without wrapping the result (for hot paths that ignore it).
    MonoObject* InvokeRaw(MonoObject* target, void** args) const;

    // A native entry of an instance method without parameters or result,
    // several times cheaper per call than Invoke. Call it with InvokeThunk.
    using VoidThunk = void (*)(MonoObject* self, MonoException** exception);
    VoidThunk Thunk() const;
    // Runs `thunk` on `target` (which must not move: hold it with a pinned
    // handle); script exceptions become ScriptException.
    static void InvokeThunk(VoidThunk thunk, MonoObject* target);

    bool operator==(const ScriptMethod& o) const { return method_ == o.method_; }

private:
    Domain* domain_ = nullptr;
    MonoMethod* method_ = nullptr;
};

class ScriptField {
public:
    ScriptField() = default;
    ScriptField(Domain* domain, MonoClassField* field) : domain_(domain), field_(field) {}
    explicit operator bool() const { return field_ != nullptr; }
    MonoClassField* raw() const { return field_; }
    std::string name() const;
    bool isStatic() const;
    // Raw access: `value` points at storage of the field's type (a MonoObject*
    // for references). For static fields the target is ignored.
    void GetRaw(MonoObject* target, void* value) const;
    void SetRaw(MonoObject* target, void* value) const;
    // The value, boxed for value types.
    ScriptObject Get(MonoObject* target) const;
    void SetObject(MonoObject* target, MonoObject* value) const;

private:
    Domain* domain_ = nullptr;
    MonoClassField* field_ = nullptr;
};

class ScriptProperty {
public:
    ScriptProperty() = default;
    ScriptProperty(Domain* domain, MonoProperty* property) : domain_(domain), property_(property) {}
    explicit operator bool() const { return property_ != nullptr; }
    std::string name() const;
    ScriptMethod getter() const;
    ScriptMethod setter() const;

private:
    Domain* domain_ = nullptr;
    MonoProperty* property_ = nullptr;
};

class ScriptType {
public:
    ScriptType() = default;
    ScriptType(Domain* domain, MonoClass* klass) : domain_(domain), class_(klass) {}
    explicit operator bool() const { return class_ != nullptr; }
    MonoClass* raw() const { return class_; }
    Domain* domain() const { return domain_; }

    std::string name() const;
    std::string nameSpace() const;
    // "Namespace.Name"; nested types as "Namespace.Outer/Inner".
    std::string fullName() const;
    bool isValueType() const;
    // True when the class comes from a script assembly loaded into the domain
    // (not from the API assembly or the runtime library).
    bool isScript() const;

    ScriptType baseType() const;
    // This type first, then each base up to System.Object.
    std::vector<ScriptType> baseChain() const;
    // Equal to `other`, derived from it, or implementing it.
    bool DerivesFrom(const ScriptType& other) const;

    // By name and parameter count (-1: any count), in this class and then in
    // its script bases (host bases are not searched).
    ScriptMethod FindMethod(std::string_view name, int parameterCount = -1) const;
    // Only methods this class declares itself, any visibility.
    ScriptMethod FindDeclaredMethod(std::string_view name, int parameterCount = -1) const;
    // Same as FindMethod but also through host bases, up to System.Object.
    ScriptMethod FindMethodInAllBases(std::string_view name, int parameterCount = -1) const;
    std::vector<ScriptMethod> DeclaredMethods() const;
    // Any visibility, instance or static, this class then its bases.
    ScriptField FindField(std::string_view name) const;
    std::vector<ScriptField> DeclaredFields() const;
    ScriptProperty FindProperty(std::string_view name) const;

    // A new object. With `runConstructor` the parameterless constructor runs
    // (a type without one raises ScriptException "System.MissingMethodException").
    ScriptObject New(bool runConstructor = true) const;
    // A new object through the constructor with this many parameters.
    ScriptObject New(int parameterCount, void** args) const;
    bool HasDefaultConstructor() const;

    bool operator==(const ScriptType& o) const { return class_ == o.class_; }

private:
    Domain* domain_ = nullptr;
    MonoClass* class_ = nullptr;
};

}  // namespace Quillan::Interp
