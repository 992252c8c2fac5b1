#pragma once
// The exception type of the socket client. It may carry the failure that
// caused it (the inner exception).

#include <exception>
#include <stdexcept>
#include <string>

namespace Quillan::Net {

class SocketIOException : public std::runtime_error {
public:
    SocketIOException();
    explicit SocketIOException(const std::string& message);
    SocketIOException(const std::string& message, std::exception_ptr inner);

    const std::string& Message() const { return message_; }
    std::exception_ptr InnerException() const { return inner_; }
    // "Quillan::Net::SocketIOException: <message>", followed by
    // " ---> <inner message>" when there is an inner exception.
    std::string ToString() const;

private:
    std::string message_;
    std::exception_ptr inner_;
};

}  // namespace Quillan::Net
