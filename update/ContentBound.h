#pragma once
// The lowest content version the device may move to: the version of the list
// it holds, or of its signed sidecar, whichever is higher. The sidecar's
// version counts whichever key signed it, so a key dropped after a rotation
// never lowers the bound. -1 when the device holds neither.

#include <cstdint>
#include <string>

namespace pravel {

std::int32_t DeviceContentVersion(const std::string& contentDir);

}  // namespace pravel
