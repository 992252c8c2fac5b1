/*
 * Builds the socket client's exception and its text, which spells out a chain of inner exceptions
 * from the outermost inwards. The base class holds the message for what(), and message_ keeps a
 * copy for Message() and ToString().
 */
#include "net/SocketIOException.h"

namespace Quillan::Net {

namespace {
constexpr const char* kDefaultMessage = "Exception of type 'Quillan::Net::SocketIOException' was thrown.";
}

SocketIOException::SocketIOException() : SocketIOException(kDefaultMessage) {}

SocketIOException::SocketIOException(const std::string& message)
    : std::runtime_error(message), message_(message) {}

SocketIOException::SocketIOException(const std::string& message, std::exception_ptr inner)
    : std::runtime_error(message), message_(message), inner_(std::move(inner)) {}

std::string SocketIOException::ToString() const {
    std::string text = "Quillan::Net::SocketIOException: " + message_;
    if (inner_) {
        try {
            // Rethrowing reveals the stored type. SocketIOException is caught before its base, so
            // its own inner exception is included too.
            std::rethrow_exception(inner_);
        } catch (const SocketIOException& e) {
            text += " ---> " + e.ToString();
        } catch (const std::exception& e) {
            text += " ---> ";
            text += e.what();
        } catch (...) {
            text += " ---> unknown exception";
        }
    }
    return text;
}

}  // namespace Quillan::Net
