#pragma once
// What event callbacks receive: the event's name and its one argument.

#include <optional>
#include <string>

#include "net/Json.h"

namespace Quillan::Net {

class SocketIOEvent {
public:
    std::string name;
    std::optional<Json> data;  // nothing when the event has no argument

    explicit SocketIOEvent(std::string name_) : name(std::move(name_)) {}
    SocketIOEvent(std::string name_, std::optional<Json> data_) : name(std::move(name_)), data(std::move(data_)) {}

    // "[SocketIOEvent: name=chat, data={"a":1}]" (data empty when there is none)
    std::string ToString() const;
};

}  // namespace Quillan::Net
