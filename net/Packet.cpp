/*
 * Gives packets and their type codes a readable form for messages and logs. The two type overloads
 * turn codes into names, and Packet::ToString combines them with the remaining fields, tolerating
 * values that could not be sent.
 */
#include "net/Packet.h"

namespace Quillan::Net {

std::string ToString(EnginePacketType type) {
    switch (type) {
        case EnginePacketType::UNKNOWN: return "UNKNOWN";
        case EnginePacketType::OPEN: return "OPEN";
        case EnginePacketType::CLOSE: return "CLOSE";
        case EnginePacketType::PING: return "PING";
        case EnginePacketType::PONG: return "PONG";
        case EnginePacketType::MESSAGE: return "MESSAGE";
        case EnginePacketType::UPGRADE: return "UPGRADE";
        case EnginePacketType::NOOP: return "NOOP";
    }
    // Decoder casts any digit to the enum without a range check, so a frame starting with 9 gives
    // a type that prints as "9".
    return std::to_string(static_cast<std::int32_t>(type));
}

std::string ToString(SocketPacketType type) {
    switch (type) {
        case SocketPacketType::UNKNOWN: return "UNKNOWN";
        case SocketPacketType::CONNECT: return "CONNECT";
        case SocketPacketType::DISCONNECT: return "DISCONNECT";
        case SocketPacketType::EVENT: return "EVENT";
        case SocketPacketType::ACK: return "ACK";
        case SocketPacketType::ERROR: return "ERROR";
        case SocketPacketType::BINARY_EVENT: return "BINARY_EVENT";
        case SocketPacketType::BINARY_ACK: return "BINARY_ACK";
        case SocketPacketType::CONTROL: return "CONTROL";
    }
    // The digits 8 and 9 have no enumerator and end up here.
    return std::to_string(static_cast<std::int32_t>(type));
}

// Stores the values unchecked; the namespace and payload are moved in, not copied again.
Packet::Packet(EnginePacketType enginePacketType_, SocketPacketType socketPacketType_, std::int32_t attachments_,
               std::string nsp_, std::int32_t id_, std::optional<Json> json_)
    : enginePacketType(enginePacketType_),
      socketPacketType(socketPacketType_),
      attachments(attachments_),
      nsp(std::move(nsp_)),
      id(id_),
      json(std::move(json_)) {}

std::string Packet::ToString() const {
    std::string text = "[Packet: enginePacketType=";
    // The qualification is needed because the member ToString hides the free overloads inside this
    // class.
    text += Net::ToString(enginePacketType);
    text += ", socketPacketType=";
    text += Net::ToString(socketPacketType);
    text += ", attachments=" + std::to_string(attachments);
    text += ", nsp=" + nsp;
    text += ", id=" + std::to_string(id);
    text += ", json=";
    // Uses the display form so that invalid UTF-8 does not throw while an error message is being
    // built. Without a payload nothing follows "json=", whereas a JSON null prints as null.
    if (json) text += JsonTextForDisplay(*json);
    text += "]";
    return text;
}

}  // namespace Quillan::Net
