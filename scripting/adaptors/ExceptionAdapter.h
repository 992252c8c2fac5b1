#pragma once
// The cross-binding adaptor for script exception classes. The host side is a
// host exception carrying the script exception and forwarding its members.

#include <any>
#include <stdexcept>
#include <string>

#include "scripting/adaptors/ScriptMethodCache.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/Registrations.h"

class ExceptionAdapter : public Quillan::Interp::CrossBindingAdaptor {
public:
    class Adaptor;
    std::string BaseTypeName() const override { return "System.Exception"; }
    std::string AdaptorTypeName() const override { return "ExceptionAdapter::Adaptor"; }
    std::any CreateCLRInstance(Quillan::Interp::Domain& domain,
                               const Quillan::Interp::ScriptObject& instance) override;
};

class ExceptionAdapter::Adaptor : public std::exception {
public:
    Adaptor(std::shared_ptr<Quillan::Interp::Domain> domain, Quillan::Interp::ScriptObject script);

    Quillan::Interp::ScriptObject instance;
    std::shared_ptr<Quillan::Interp::Domain> appdomain;

    // Each forwards to the script member of exactly this name; a missing one gives null.
    Quillan::Interp::ScriptObject Call(const char* member, void** args = nullptr, int parameters = 0);
    std::string Message() { return Call("get_Message").ToString(); }
    std::string StackTrace() { return Call("get_StackTrace").ToString(); }
    std::string ToString() { return Call("ToString").ToString(); }
    const char* what() const noexcept override { return what_.c_str(); }

    // The forwarded members, in order.
    static const char* const kMembers[13];

private:
    ScriptMethodCache caches_[13];
    std::string what_;
};
