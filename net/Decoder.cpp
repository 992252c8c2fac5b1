/*
 * Reads a frame from left to right in one pass: type digits, then an optional attachment count,
 * namespace, id and JSON payload. In Decode, i marks the last character consumed, so each optional
 * part is looked for at i + 1, and the steps must keep the order the parts have in the frame. The
 * helpers throw standard exceptions on bad input; Decode turns them into one SocketIOException
 * that carries the cause.
 */
#include "net/Decoder.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "engine/Log.h"
#include "net/SocketIOException.h"

namespace Quillan::Net {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bounds-checked character access: a frame that ends early is malformed.
char At(std::string_view data, std::size_t i) {
    if (i >= data.size()) throw std::out_of_range("frame ends at index " + std::to_string(i));
    return data[i];
}

int Digit(std::string_view data, std::size_t i) {
    char c = At(data, i);
    if (!IsDigit(c)) throw std::invalid_argument(std::string("not a packet type digit: '") + c + "'");
    return c - '0';
}

// Callers pass digits only. The range is tested after each digit, so the 64-bit value cannot
// overflow however long the run is; 2147483648 is the first value refused.
std::int32_t ParseId(std::string_view digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            throw std::overflow_error("packet id out of range: " + std::string(digits));
    }
    return static_cast<std::int32_t>(value);
}

// Raises when the JSON text nests arrays and objects deeper than `limit`.
// Brackets inside strings do not count.
void CheckDepth(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                throw std::length_error("payload nests deeper than " + std::to_string(limit) + " levels");
        } else if (c == ']' || c == '}') {
            // Unbalanced closers can take this below zero; Json::parse rejects such text
            // afterwards.
            --depth;
        }
    }
}

// The start of a frame for an error message: a rejected frame may be
// megabytes long, and its message travels through logs and error events.
std::string Excerpt(std::string_view data) {
    constexpr std::size_t kShown = 200;
    if (data.size() <= kShown) return std::string(data);
    return std::string(data.substr(0, kShown)) + "... (" + std::to_string(data.size()) + " bytes)";
}

}  // namespace

Packet Decoder::Decode(std::string_view data) const {
    try {
        Packet packet;
        packet.enginePacketType = static_cast<EnginePacketType>(Digit(data, 0));
        std::size_t i = 0;
        if (packet.enginePacketType == EnginePacketType::MESSAGE) {
            packet.socketPacketType = static_cast<SocketPacketType>(Digit(data, 1));
            i = 1;
        }
        // Frames such as "2" or "40" end here, with the default namespace and no id.
        if (data.size() <= 2) return packet;

        const std::size_t last = data.size() - 1;
        // Binary packets count their attachments first: "51-[...]".
        if (packet.socketPacketType == SocketPacketType::BINARY_EVENT ||
            packet.socketPacketType == SocketPacketType::BINARY_ACK) {
            std::size_t k = i + 1;
            while (k <= last && IsDigit(data[k])) ++k;
            // In "451-[...]" the digit run ends at the dash, giving attachments 1 and i = 3.
            // Without a dash i stays put and the digits are read below as an id.
            if (k > i + 1 && k <= last && data[k] == '-') {
                packet.attachments = ParseId(data.substr(i + 1, k - (i + 1)));
                i = k;
                if (i == last) return packet;
            }
        }
        // For "42/chat,7[...]" the loop stops with i = 7, on the comma, and nsp "/chat"; the id is
        // then read from index 8 and the payload from index 9.
        if (At(data, i + 1) == '/') {
            packet.nsp.clear();
            while (i < last) {
                ++i;
                if (data[i] == ',') break;
                packet.nsp += data[i];
            }
        } else {
            packet.nsp = "/";
        }

        // A connect or disconnect of a namespace may end with its comma: "40/chat,".
        if (i == last && data[i] == ',' && packet.nsp.size() > 1 &&
            (packet.socketPacketType == SocketPacketType::CONNECT ||
             packet.socketPacketType == SocketPacketType::DISCONNECT))
            return packet;
        std::size_t j = i + 1;
        char c = At(data, j);
        if (c != ' ' && IsDigit(c)) {
            std::size_t k = i + 1;
            while (k <= last && IsDigit(data[k])) ++k;
            packet.id = ParseId(data.substr(i + 1, k - (i + 1)));
            j = k;
        }

        if (j < last) {
            // Kept outside the inner try, so too deep a payload fails the whole frame instead of
            // being logged and dropped.
            CheckDepth(data.substr(j), kMaxDepth);
            try {
                packet.json = Json::parse(data.substr(j));
            } catch (const Json::exception& e) {
                virel::Debug::LogException(e);
            }
        }
        return packet;
    } catch (...) {
        throw SocketIOException("Packet decoding failed: " + Excerpt(data), std::current_exception());
    }
}

}  // namespace Quillan::Net
