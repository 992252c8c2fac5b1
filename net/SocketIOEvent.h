#pragma once
// What event callbacks receive: the event's name, its first argument, all
// its arguments, and the namespace it came in.

#include <optional>
#include <string>

#include "net/Json.h"

namespace Quillan::Net {

class SocketIOEvent {
public:
    std::string name;
    std::optional<Json> data;  // the first argument; nothing when the event has none
    Json args = Json::array();  // every argument, in order
    std::string nsp = "/";      // the namespace ("/" the default one)

    explicit SocketIOEvent(std::string name_) : name(std::move(name_)) {}
    SocketIOEvent(std::string name_, std::optional<Json> data_) : name(std::move(name_)), data(std::move(data_)) {}

    // "[SocketIOEvent: name=chat, data={"a":1}]" (data empty when there is none)
    std::string ToString() const;
};

}  // namespace Quillan::Net
