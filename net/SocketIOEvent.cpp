/*
 * Formats an event as text, rendering its argument through JsonTextForDisplay.
 */
#include "net/SocketIOEvent.h"

namespace Quillan::Net {

std::string SocketIOEvent::ToString() const {
    return "[SocketIOEvent: name=" + name + ", data=" + (data ? JsonTextForDisplay(*data) : std::string()) + "]";
}

}  // namespace Quillan::Net
