/*
 * Wraps a script exception in a host exception and sends member calls through one name table to
 * cached script methods. The text for what() is fetched once, during construction.
 */
#include "scripting/adaptors/ExceptionAdapter.h"

#include <cstring>
#include <memory>

// A name's position here is also its index in caches_, so both arrays must keep the same length,
// as must the loop in Call.
const char* const ExceptionAdapter::Adaptor::kMembers[13] = {
    "get_Message", "get_Data",     "GetBaseException", "get_InnerException", "get_TargetSite",
    "get_StackTrace", "get_HelpLink", "set_HelpLink",  "get_Source",         "set_Source",
    "ToString",    "GetObjectData", "GetType"};

std::any ExceptionAdapter::CreateCLRInstance(Quillan::Interp::Domain& domain,
                                             const Quillan::Interp::ScriptObject& instance) {
    return std::make_shared<Adaptor>(domain.shared_from_this(), instance);
}

ExceptionAdapter::Adaptor::Adaptor(std::shared_ptr<Quillan::Interp::Domain> domain,
                                   Quillan::Interp::ScriptObject script)
    : instance(std::move(script)), appdomain(std::move(domain)) {
    // Message() runs script code that may throw, while what() is noexcept and can only return
    // stored text; the class name stands in on failure.
    try {
        what_ = Message();
    } catch (const std::exception&) {
        what_ = instance.type().fullName();
    }
}

Quillan::Interp::ScriptObject ExceptionAdapter::Adaptor::Call(const char* member, void** args, int parameters) {
    for (int i = 0; i < 13; ++i) {
        if (std::strcmp(kMembers[i], member) != 0) continue;
        // Exception members live on the runtime's base class, so look there too.
        auto& c = caches_[i];
        // The cache is keyed by name alone: the parameter count of the first call decides which
        // overload later calls get.
        if (!c.got && !instance.IsNull()) {
            c.method = instance.type().FindMethodInAllBases(member, parameters);
            c.got = true;
        }
        return c.method ? c.method.Invoke(instance, args) : Quillan::Interp::ScriptObject();
    }
    return {};
}
