#pragma once
// A script exception crossing into host code: the script's exception type,
// message and stack trace, plus its full text form.

#include <stdexcept>
#include <string>

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

class ScriptException : public std::runtime_error {
public:
    ScriptException(std::string typeName, std::string message, std::string stackTrace,
                    std::string text);
    // Full name of the script exception's class, e.g. "System.InvalidOperationException".
    const std::string& typeName() const { return typeName_; }
    const std::string& message() const { return message_; }
    const std::string& stackTrace() const { return stackTrace_; }

    // Builds the host exception from a thrown script exception object.
    static ScriptException FromManaged(MonoObject* exception);
    // Throws FromManaged(exception) when exception is not null.
    static void ThrowIf(MonoObject* exception);

private:
    std::string typeName_, message_, stackTrace_;
};

}  // namespace Quillan::Interp
