// libFuzzer target: every frame either decodes or raises SocketIOException;
// a decoded event payload either parses or raises SocketIOException; a
// decoded packet encodes again. Anything else (a crash, another exception,
// a sanitizer report) is a fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/Log.h"
#include "net/Decoder.h"
#include "net/Encoder.h"
#include "net/Parser.h"
#include "net/SocketIOException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        virel::Debug::SetSink([](const virel::LogLine&) {});
        return true;
    }();
    (void)quiet;
    std::string_view frame(reinterpret_cast<const char*>(data), size);
    using namespace Quillan::Net;
    try {
        Packet packet = Decoder().Decode(frame);
        Encoder().Encode(packet);
        if (packet.json && packet.socketPacketType == SocketPacketType::EVENT) Parser().Parse(*packet.json);
    } catch (const SocketIOException&) {
    }
    return 0;
}
