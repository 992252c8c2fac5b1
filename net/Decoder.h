#pragma once
// Reads a received text frame into a packet.

#include <string_view>

#include "net/Packet.h"

namespace Quillan::Net {

class Decoder {
public:
    // A payload that is not valid JSON is written to the engine log as an
    // exception and dropped (the packet comes back without it). Any other
    // malformed frame raises SocketIOException "Packet decoding failed: <frame>".
    Packet Decode(std::string_view data) const;
};

}  // namespace Quillan::Net
