#pragma once
// Reads a received text frame into a packet.

#include <string_view>

#include "net/Packet.h"

namespace Quillan::Net {

class Decoder {
public:
    // Deepest nesting of arrays and objects a payload may have. Every later
    // step over a payload (copies, text forms, script conversion) recurses
    // once per level, so a deeper frame is refused before it is parsed.
    static constexpr int kMaxDepth = 256;

    // A payload that is not valid JSON is written to the engine log as an
    // exception and dropped (the packet comes back without it). Any other
    // malformed frame, and one whose payload nests deeper than kMaxDepth,
    // raises SocketIOException "Packet decoding failed: <frame>".
    Packet Decode(std::string_view data) const;
};

}  // namespace Quillan::Net
