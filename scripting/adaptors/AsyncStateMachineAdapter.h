/*
 * Presents a script state machine to the host as an object that holds the script object together
 * with its domain. The outer class names the interface and the adaptor type for the runtime and
 * creates that object.
 */
#pragma once
// The cross-binding adaptor for the runtime's asynchronous state-machine
// interface, which script async methods compile to.

#include <any>
#include <string>

#include "scripting/adaptors/ScriptMethodCache.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Registrations.h"

class IAsyncStateMachineClassInheritanceAdaptor : public Quillan::Interp::CrossBindingAdaptor {
public:
    class IAsyncStateMachineAdaptor;
    std::string BaseTypeName() const override { return ""; }
    std::vector<std::string> InterfaceNames() const override {
        return {"System.Runtime.CompilerServices.IAsyncStateMachine"};
    }
    std::string AdaptorTypeName() const override {
        return "IAsyncStateMachineClassInheritanceAdaptor::IAsyncStateMachineAdaptor";
    }
    std::any CreateCLRInstance(Quillan::Interp::Domain& domain,
                               const Quillan::Interp::ScriptObject& instance) override;
};

class IAsyncStateMachineClassInheritanceAdaptor::IAsyncStateMachineAdaptor {
public:
    IAsyncStateMachineAdaptor(std::shared_ptr<Quillan::Interp::Domain> domain, Quillan::Interp::ScriptObject script)
        : instance(std::move(script)), appdomain(std::move(domain)) {}
    Quillan::Interp::ScriptObject instance;
    // Shared ownership keeps the domain alive for as long as this adaptor exists.
    std::shared_ptr<Quillan::Interp::Domain> appdomain;

    void MoveNext();
    void SetStateMachine(const Quillan::Interp::ScriptObject& machine);
    std::string ToString() const;

private:
    Quillan::Interp::ScriptMethod moveNext_;
    // Remembers a failed lookup as well; the bare method handle above has no flag to tell a miss
    // from a lookup not yet made.
    ScriptMethodCache setStateMachine_;
};
