#pragma once
// A Socket.IO packet carried in an Engine.IO text frame.

#include <cstdint>
#include <optional>
#include <string>

#include "net/Json.h"

namespace Quillan::Net {

// Engine.IO packet type, written as one decimal digit.
enum class EnginePacketType : std::int32_t {
    UNKNOWN = -1, OPEN = 0, CLOSE = 1, PING = 2, PONG = 3, MESSAGE = 4, UPGRADE = 5, NOOP = 6
};

// Socket.IO packet type inside an Engine.IO MESSAGE, one decimal digit.
enum class SocketPacketType : std::int32_t {
    UNKNOWN = -1, CONNECT = 0, DISCONNECT = 1, EVENT = 2, ACK = 3, ERROR = 4,
    BINARY_EVENT = 5, BINARY_ACK = 6, CONTROL = 7
};

// The enumerator's name, or its number when the value has no name.
std::string ToString(EnginePacketType type);
std::string ToString(SocketPacketType type);

class Packet {
public:
    EnginePacketType enginePacketType = EnginePacketType::UNKNOWN;
    // Meaningful only when enginePacketType is MESSAGE.
    SocketPacketType socketPacketType = SocketPacketType::UNKNOWN;
    // Binary attachments (binary types only): the binary frames that follow.
    std::int32_t attachments = -1;
    std::string nsp = "/";
    // Packet id for acknowledgements; -1 means none.
    std::int32_t id = -1;
    std::optional<Json> json;

    Packet() = default;
    explicit Packet(EnginePacketType type) : enginePacketType(type) {}
    Packet(EnginePacketType enginePacketType, SocketPacketType socketPacketType, std::int32_t attachments,
           std::string nsp, std::int32_t id, std::optional<Json> json);

    // "[Packet: enginePacketType=MESSAGE, socketPacketType=EVENT, attachments=0, nsp=/, id=-1, json=[...]]"
    std::string ToString() const;
};

}  // namespace Quillan::Net
