#pragma once
// Delegate converters: a script delegate of one of the API's delegate types
// becomes a host callable (std::function) that forwards its arguments
// unchanged and returns the forwarded result. One converter per target type,
// created on first use and kept for the process.

#include <any>
#include <functional>
#include <string>
#include <vector>

#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Registrations.h"
#include "scripting/runtime/ScriptException.h"

namespace Quillan::Helper {

struct DelegateConvertorEntry {
    // Reflection name of the API delegate type, e.g. "Virel.EventCallback`1[System.String]".
    std::string hostDelegateType;
    Quillan::Interp::DelegateConverter convert;
};

class DelegateConvertors {
public:
    // The 22 converters, in registration order.
    static const std::vector<DelegateConvertorEntry>& All();
};

// Reflection name of a script object's type ("System.Action`1[System.Int64]").
std::string ReflectionName(const Quillan::Interp::ScriptObject& object);

// The host callable for a script delegate, through the domain's converter for
// the delegate's type; F is the std::function type that converter produces.
// Raises ScriptException "System.InvalidCastException" when there is no
// converter or it produces another callable type.
template <class F>
F ConvertDelegate(Quillan::Interp::Domain& domain, const Quillan::Interp::ScriptObject& scriptDelegate) {
    std::string type = ReflectionName(scriptDelegate);
    const auto* c = domain.registrations().FindConvertor(type);
    if (!c)
        throw Quillan::Interp::ScriptException("System.InvalidCastException",
                                               "no delegate converter is registered for " + type, "", "");
    std::any f = (*c)(scriptDelegate);
    if (auto* typed = std::any_cast<F>(&f)) return *typed;
    throw Quillan::Interp::ScriptException("System.InvalidCastException",
                                           "the converter for " + type + " makes another callable type", "", "");
}

}  // namespace Quillan::Helper
