#pragma once
// Writes a packet as the text of one WebSocket frame.

#include <string>

#include "net/Packet.h"

namespace Quillan::Net {

class Encoder {
public:
    // Raises SocketIOException "Packet encoding failed: <packet>" (with the
    // cause as inner exception) when the payload cannot be written.
    std::string Encode(const Packet& packet) const;
};

}  // namespace Quillan::Net
