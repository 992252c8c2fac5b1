/*
 * Appends the parts of a frame in wire order and leaves out those with default values. An EVENT
 * for "/chat" with id 7 and data ["a"] becomes 42/chat,7["a"].
 */
#include "net/Encoder.h"

#include "net/SocketIOException.h"

namespace Quillan::Net {

std::string Encoder::Encode(const Packet& packet) const {
    try {
        std::string frame = std::to_string(static_cast<std::int32_t>(packet.enginePacketType));
        if (packet.enginePacketType != EnginePacketType::MESSAGE) return frame;
        frame += std::to_string(static_cast<std::int32_t>(packet.socketPacketType));
        if (packet.socketPacketType == SocketPacketType::BINARY_EVENT ||
            packet.socketPacketType == SocketPacketType::BINARY_ACK) {
            frame += std::to_string(packet.attachments);
            frame += '-';
        }
        // The comma ends the namespace, separating it from the id or payload.
        if (!packet.nsp.empty() && packet.nsp != "/") {
            frame += packet.nsp;
            frame += ',';
        }
        // 0 is a valid id; only negative values mean none.
        if (packet.id > -1) frame += std::to_string(packet.id);
        if (packet.json) {
            std::string text = JsonText(*packet.json);
            // A JSON null is sent as no payload at all.
            if (text != "null") frame += text;
        }
        return frame;
    } catch (...) {
        // ToString replaces invalid UTF-8, so text that made JsonText throw can still be reported.
        throw SocketIOException("Packet encoding failed: " + packet.ToString(), std::current_exception());
    }
}

}  // namespace Quillan::Net
