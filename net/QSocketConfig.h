#pragma once
// Settings of the socket component.

#include <cstdint>
#include <string>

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
    std::string eventOpenName = "open";
    std::string eventConnectName = "connect";
    std::string eventDisconnectName = "disconnect";
    std::string eventErrorName = "error";
    std::string eventCloseName = "close";

    static QSocketConfig Default() { return QSocketConfig(); }
};

}  // namespace Quillan::Net
