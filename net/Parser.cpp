/*
 * Splits an event array into its name and arguments: ["move",1,2] gives the name "move", args
 * [1,2] and data 1.
 */
#include "net/Parser.h"

#include <string>

#include "net/SocketIOException.h"

namespace Quillan::Net {

SocketIOEvent Parser::Parse(const Json& json) const {
    const std::size_t n = json.is_array() ? json.size() : 0;
    // Must come before json[0] is read, since an empty array has no element to index.
    if (n < 1) throw SocketIOException("Invalid number of parameters received: " + std::to_string(n));
    JsonKind first = KindOf(json[0]);
    if (first != JsonKind::STRING)
        throw SocketIOException(std::string("Invalid parameter type. ") + KindName(first) +
                                " received while expecting STRING");
    SocketIOEvent ev(json[0].get<std::string>());
    // Servers send events with any number of arguments of any kind.
    ev.args = Json(json.begin() + 1, json.end());
    if (n > 1) ev.data = json[1];
    return ev;
}

}  // namespace Quillan::Net
