#pragma once
// Turns the JSON array of an EVENT packet into a SocketIOEvent.

#include "net/Json.h"
#include "net/SocketIOEvent.h"

namespace Quillan::Net {

class Parser {
public:
    // The array holds the event name (a text) and at most one argument, which
    // must be an object or a text. Anything else raises SocketIOException.
    // A payload that is not an array counts as having no elements.
    SocketIOEvent Parse(const Json& json) const;
};

}  // namespace Quillan::Net
