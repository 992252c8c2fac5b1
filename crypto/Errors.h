#pragma once
// Error kinds of the script host's streams and cipher. Each carries its
// message and, for argument errors, the name of the parameter at fault;
// what() gives both, in the form the script side prints exceptions.

#include <stdexcept>
#include <string>

namespace Quillan::Core {

class ArgumentException : public std::invalid_argument {
public:
    explicit ArgumentException(std::string message, std::string paramName = {})
        : std::invalid_argument(Describe(message, paramName)),
          message_(std::move(message)), paramName_(std::move(paramName)) {}
    const std::string& message() const { return message_; }
    const std::string& paramName() const { return paramName_; }

private:
    static std::string Describe(const std::string& message, const std::string& paramName) {
        return paramName.empty() ? message : message + "\nParameter name: " + paramName;
    }
    std::string message_;
    std::string paramName_;
};

class ArgumentNullException : public ArgumentException {
public:
    ArgumentNullException(std::string paramName, std::string message)
        : ArgumentException(std::move(message), std::move(paramName)) {}
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    ArgumentOutOfRangeException(std::string paramName, std::string message)
        : ArgumentException(std::move(message), std::move(paramName)) {}
};

class IOException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NotSupportedException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class UnauthorizedAccessException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text that is not in the expected form (Base64).
class FormatException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A cipher failure: bad key length, bad padding, input not a whole number of
// blocks. The text names the reason, never the key.
class CryptographicException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Quillan::Core
