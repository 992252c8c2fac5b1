#pragma once
// The reachability of the network as this system reports it, for the
// reachability monitor: a content server on the loopback address is always
// reachable; otherwise the network is reachable while a default route goes
// through an interface (other than loopback) that is up. A mobile broadband
// interface (wwan, rmnet, ppp, usb modem) counts as the carrier data network.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Application.h"

namespace pravel {

virel::NetworkReachability SystemReachability(const std::vector<std::string>& serverURLs,
                                              const std::filesystem::path& proc = "/proc",
                                              const std::filesystem::path& sys = "/sys");

// Whether a URL names a host on the loopback address.
bool IsLoopbackURL(const std::string& url);

}  // namespace pravel
