#pragma once
// Settings of the socket component.

#include <cstdint>
#include <string>

#include "net/Json.h"

namespace Quillan::Net {

class QSocketConfig {
public:
    // Write the component's trace lines through the log facade.
    bool debug = false;
    // Init calls Connect at its end.
    bool autoConnect = false;
    // Milliseconds: polling step of the connection worker while connected and
    // of the ping worker while not connected; first pause after a failed connect.
    std::int32_t reconnectDelay = 5;
    // Seconds after which a pending acknowledgement is dropped.
    float ackExpirationTime = 30;
    // Seconds of pause after each ping round.
    float pingInterval = 25;
    // Seconds to wait for a pong before the connection is dropped.
    float pingTimeout = 60;
    // The two ping settings above apply until the server's open packet
    // brings its own pingInterval and pingTimeout, which then win.

    // Seconds one connection attempt (resolve, connect, handshakes) may take.
    float connectTimeout = 10;
    // Seconds a connection must stay up before the reconnect back-off starts
    // again from reconnectDelay; a server that accepts and drops at once
    // therefore meets ever longer pauses (up to 5 s plus jitter).
    float reconnectStableTime = 5;
    // Emits made while not connected that are kept and sent, in order, once
    // the server has connected the client again; further ones fail at once.
    std::int32_t emitBufferSize = 100;
    // Longest received frame in bytes; a longer one is discarded and reported
    // through the error event, the connection goes on.
    std::int64_t maxFrameSize = 16 * 1024 * 1024;
    // The protocol revision: 3 for Socket.IO 2.x servers (Engine.IO 3, the
    // client pings), 4 for Socket.IO 3.x and 4.x servers (Engine.IO 4 with
    // Socket.IO protocol 5: the server pings, the client asks to connect).
    // An EIO= in the URL's query chooses instead.
    std::int32_t engineRevision = 3;
    // Revision 4: the payload of the connect packets (a JSON object, for
    // example {"token":"..."}), read by the server's middleware as
    // socket.handshake.auth; null sends none. Revision 3 servers take
    // credentials from the URL's query instead.
    Json auth;
    std::string eventOpenName = "open";
    std::string eventConnectName = "connect";
    std::string eventDisconnectName = "disconnect";
    std::string eventErrorName = "error";
    std::string eventCloseName = "close";

    static QSocketConfig Default() { return QSocketConfig(); }
};

}  // namespace Quillan::Net
