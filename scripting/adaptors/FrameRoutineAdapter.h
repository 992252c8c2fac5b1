#pragma once
// The cross-binding adaptor for script enumerators (iterator methods), so the
// engine's routines can step a script routine: the host side forwards
// MoveNext, Current, Reset and Dispose to the script enumerator.

#include <any>
#include <string>

#include "scripting/adaptors/ScriptMethodCache.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Registrations.h"

class FrameRoutineAdapter : public Quillan::Interp::CrossBindingAdaptor {
public:
    class Adaptor;
    std::string BaseTypeName() const override { return ""; }
    std::vector<std::string> InterfaceNames() const override {
        return {"System.Collections.Generic.IEnumerator`1", "System.Collections.IEnumerator", "System.IDisposable"};
    }
    std::string AdaptorTypeName() const override { return "FrameRoutineAdapter::Adaptor"; }
    std::any CreateCLRInstance(Quillan::Interp::Domain& domain,
                               const Quillan::Interp::ScriptObject& instance) override;
};

class FrameRoutineAdapter::Adaptor {
public:
    Adaptor(std::shared_ptr<Quillan::Interp::Domain> domain, Quillan::Interp::ScriptObject script)
        : instance(std::move(script)), appdomain(std::move(domain)) {}

    Quillan::Interp::ScriptObject instance;
    std::shared_ptr<Quillan::Interp::Domain> appdomain;

    // False when the script has no MoveNext.
    bool MoveNext();
    // The current value (null when the script has no Current).
    Quillan::Interp::ScriptObject Current();
    void Reset();
    void Dispose();
    std::string ToString() const;

private:
    ScriptMethodCache current_, dispose_, moveNext_, reset_;
};
