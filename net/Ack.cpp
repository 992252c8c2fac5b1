/*
 * Pairs a packet id with the action for its answer and reads two clocks: wall time for the text
 * form, steady time for the age.
 */
#include "net/Ack.h"

#include <ctime>

namespace Quillan::Net {

// The inner pair starts with a string, so nlohmann builds an object, as IsAckFailure expects.
Json AckFailure(const std::string& reason) { return Json{{"error", reason}}; }

Ack::Ack(std::int32_t packetId_, AckAction action_)
    : packetId(packetId_),
      time(std::chrono::system_clock::now()),
      action(std::move(action_)),
      registered_(std::chrono::steady_clock::now()) {}

void Ack::Invoke(const Json& ev) const {
    // Calling an empty std::function would throw.
    if (action) action(ev);
}

double Ack::AgeSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - registered_).count();
}

std::string Ack::ToString() const {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return "[Ack: packetId=" + std::to_string(packetId) + ", time=" + when +
           ", action=" + (action ? "AckAction" : "") + "]";
}

}  // namespace Quillan::Net
