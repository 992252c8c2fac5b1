#pragma once
// What a domain is given besides its redirection table: cross-binding
// adaptors, delegate signatures and converters, and value-type binders.
//
// In Mono a script class derives from an API class directly, so the managed
// side needs no stand-in; a cross-binding adaptor is the host side of that
// inheritance: it names the API base (or interfaces) and makes the host
// object that carries a script object (for behaviours, a component).
// Script delegates are CLR delegates of the API's delegate types; a converter
// turns one into a host callable of the matching host delegate type.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scripting/runtime/ScriptObject.h"
#include "scripting/runtime/ScriptType.h"

namespace Quillan::Interp {

class Domain;

class CrossBindingAdaptor {
public:
    virtual ~CrossBindingAdaptor() = default;
    // Full name of the API base class ("Virel.VirelBehaviour"), empty when the
    // adaptor stands for interfaces only.
    virtual std::string BaseTypeName() const = 0;
    virtual std::vector<std::string> InterfaceNames() const { return {}; }
    // Name of the host-side class ("VirelBehaviourAdapter::Adaptor").
    virtual std::string AdaptorTypeName() const = 0;
    // A new host-side object carrying `instance`.
    virtual std::any CreateCLRInstance(Domain& domain, const ScriptObject& instance) = 0;
};

// A delegate signature: parameter type names and the result ("void" for none).
struct DelegateSignature {
    std::vector<std::string> parameters;
    std::string result = "void";
    bool operator==(const DelegateSignature&) const = default;
};

// Turns a script delegate into a host callable (held in std::any).
using DelegateConverter = std::function<std::any(const ScriptObject& scriptDelegate)>;

class ValueTypeBinder {
public:
    virtual ~ValueTypeBinder() = default;
    // Full name of the API value type ("Virel.Vector3").
    virtual std::string TypeName() const = 0;
    // Called once when registered with a domain: registers the binder's
    // redirections there.
    virtual void RegisterValueTypeBinder(Domain& domain) = 0;
};

class Registrations {
public:
    void RegisterCrossBindingAdaptor(std::shared_ptr<CrossBindingAdaptor> adaptor);
    const std::vector<std::shared_ptr<CrossBindingAdaptor>>& adaptors() const { return adaptors_; }
    // The adaptor whose base class or interfaces `type` derives from (first registered wins).
    CrossBindingAdaptor* FindAdaptor(const ScriptType& type) const;

    // Each signature is kept once, in order of first registration.
    void RegisterMethodDelegate(DelegateSignature signature);
    void RegisterFunctionDelegate(DelegateSignature signature);
    const std::vector<DelegateSignature>& methodDelegates() const { return methods_; }
    const std::vector<DelegateSignature>& functionDelegates() const { return functions_; }

    // A later registration for the same host delegate type replaces the earlier.
    void RegisterDelegateConvertor(std::string hostDelegateType, DelegateConverter converter);
    const DelegateConverter* FindConvertor(const std::string& hostDelegateType) const;
    std::size_t convertorCount() const { return converters_.size(); }

    // The first binder per type is kept. Returns whether this one was.
    bool RegisterValueTypeBinder(Domain& domain, std::shared_ptr<ValueTypeBinder> binder);
    ValueTypeBinder* FindValueTypeBinder(const std::string& typeName) const;
    std::size_t binderCount() const { return binders_.size(); }

private:
    std::vector<std::shared_ptr<CrossBindingAdaptor>> adaptors_;
    std::vector<DelegateSignature> methods_, functions_;
    std::map<std::string, DelegateConverter> converters_;
    std::map<std::string, std::shared_ptr<ValueTypeBinder>> binders_;
};

}  // namespace Quillan::Interp
