/*
 * Derives reachability from the server URLs and the kernel's text files. A loopback or file URL
 * settles the answer at once; otherwise interfaces with a default route are read from `proc`, and
 * their state is looked up under `sys`. Both roots are parameters, so another directory tree can
 * stand in for them.
 */
#include "update/SystemReachability.h"

#include <fstream>
#include <sstream>

namespace pravel {

namespace fs = std::filesystem;
using virel::NetworkReachability;

namespace {

// A missing or unreadable file gives an empty line, which InterfaceUp then treats as not up.
std::string ReadLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool InterfaceUp(const fs::path& sys, const std::string& name) {
    if (name.empty() || name == "lo") return false;
    std::string state = ReadLine(sys / "class" / "net" / name / "operstate");
    // Point-to-point and some virtual links report "unknown" while they work.
    return state == "up" || state == "unknown";
}

bool Mobile(const std::string& name) {
    for (const char* prefix : {"wwan", "rmnet", "ppp", "usb", "ccmni"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// Interfaces that carry a default route, IPv4 then IPv6.
std::vector<std::string> DefaultRouteInterfaces(const fs::path& proc) {
    std::vector<std::string> out;
    std::ifstream v4(proc / "net" / "route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        // The flags are hexadecimal and bit 0 marks a usable route: "0003" has it set, "0002" does
        // not.
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == "00000000" && (f & 1u)) out.push_back(iface);
    }
    std::ifstream v6(proc / "net" / "ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() < 10) continue;
        // The destination is 32 hexadecimal digits and the next field its prefix length, so all
        // zeros with "00" is the default route. The interface name comes last on the line.
        if (f[0] == std::string(32, '0') && f[1] == "00" && f.back() != "lo") out.push_back(f.back());
    }
    return out;
}

}  // namespace

bool IsLoopbackURL(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host;
    if (!authority.empty() && authority.front() == '[') {
        // Brackets keep the colons of an IPv6 address apart from the port: in "[::1]:80" the ']'
        // is at index 4, so three characters are taken.
        host = authority.substr(1, authority.find(']') - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host == "localhost" || host == "::1") return true;
    if (host.rfind("127.", 0) != 0) return false;
    // Requiring digits and dots keeps a name such as "127.example.com" from counting as loopback.
    for (char c : host)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
}

NetworkReachability SystemReachability(const std::vector<std::string>& serverURLs, const fs::path& proc,
                                       const fs::path& sys) {
    // One such URL is enough, even when the other servers are remote.
    for (const auto& url : serverURLs)
        if (IsLoopbackURL(url) || url.rfind("file:", 0) == 0) return NetworkReachability::ReachableViaLocalAreaNetwork;
    bool mobile = false;
    for (const auto& iface : DefaultRouteInterfaces(proc)) {
        if (!InterfaceUp(sys, iface)) continue;
        // A working non-mobile interface wins immediately; a mobile one is only remembered, so
        // route order cannot hide a local network behind it.
        if (!Mobile(iface)) return NetworkReachability::ReachableViaLocalAreaNetwork;
        mobile = true;
    }
    return mobile ? NetworkReachability::ReachableViaCarrierDataNetwork : NetworkReachability::NotReachable;
}

}  // namespace pravel
