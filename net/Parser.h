#pragma once
// Turns the JSON array of an EVENT packet into a SocketIOEvent.

#include "net/Json.h"
#include "net/SocketIOEvent.h"

namespace Quillan::Net {

class Parser {
public:
    // The array holds the event name (a text) and its arguments, any number
    // of any kind: `data` is the first, `args` all of them. An empty array or
    // a name that is not a text raises SocketIOException. A payload that is
    // not an array counts as having no elements.
    SocketIOEvent Parse(const Json& json) const;
};

}  // namespace Quillan::Net
