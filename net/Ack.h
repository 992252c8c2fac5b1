#pragma once
// A sent packet waiting for its acknowledgement.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "net/Json.h"

namespace Quillan::Net {

// Receives the acknowledgement's payload: the JSON array of its arguments,
// or, when the emit could not be delivered or was not answered in time, an
// object {"error": TEXT} saying why (see AckFailure).
using AckAction = std::function<void(const Json&)>;

// The value an acknowledgement action receives instead of an answer.
Json AckFailure(const std::string& reason);
// Whether `ev` is such a value (an answer is always an array).
inline bool IsAckFailure(const Json& ev) { return ev.is_object() && ev.contains("error"); }

class Ack {
public:
    std::int32_t packetId;
    // Local clock time when the acknowledgement was registered.
    std::chrono::system_clock::time_point time;
    AckAction action;

    Ack(std::int32_t packetId, AckAction action);

    void Invoke(const Json& ev) const;
    // Seconds since registration, on a monotonic clock (a change of the
    // wall clock neither expires nor keeps an entry).
    double AgeSeconds() const;
    // "[Ack: packetId=1, time=2026-12-23 05:23:47, action=AckAction]"
    std::string ToString() const;

private:
    std::chrono::steady_clock::time_point registered_;
};

}  // namespace Quillan::Net
