/*
 * Checks an event array front to back (count, name, argument) and throws at the first mismatch, so
 * an event is built only from checked elements.
 */
#include "net/Parser.h"

#include <string>

#include "net/SocketIOException.h"

namespace Quillan::Net {

SocketIOEvent Parser::Parse(const Json& json) const {
    const std::size_t n = json.is_array() ? json.size() : 0;
    // Must precede the indexing: past it json[0] exists, and json[1] does once n == 1 has
    // returned.
    if (n < 1 || n > 2) throw SocketIOException("Invalid number of parameters received: " + std::to_string(n));
    JsonKind first = KindOf(json[0]);
    if (first != JsonKind::STRING)
        throw SocketIOException(std::string("Invalid parameter type. ") + KindName(first) +
                                " received while expecting STRING");
    std::string name = json[0].get<std::string>();
    if (n == 1) return SocketIOEvent(std::move(name));
    JsonKind second = KindOf(json[1]);
    // ["move", 5] has n = 2 and throws here; ["move"] has already returned without an argument.
    if (second != JsonKind::OBJECT && second != JsonKind::STRING)
        throw SocketIOException(std::string("Invalid argument type. ") + KindName(second) + " received");
    return SocketIOEvent(std::move(name), json[1]);
}

}  // namespace Quillan::Net
