// The system's reachability as the client reports it, read from a /proc and
// /sys laid out by the test.

#include <gtest/gtest.h>

#include "tests/update/TestSupport.h"
#include "update/SystemReachability.h"

namespace pravel {
namespace {

using virel::NetworkReachability;

// Every case describes a whole machine through the two route tables and the link states, and
// passes only when the client draws the listed conclusion from those files and its server URLs.
// "cable pulled" has the same route as "wired default route" and differs in operstate alone, so a
// route by itself is not enough.
TEST(Reachability, DefaultRoutesThroughInterfacesThatAreUp) {
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Destination and prefix length are all zeros, which makes this a default route. The text
    // stops before the interface name, so the case appends "wlan0\n".
    const std::string v6Default = std::string(32, '0') + " 00 " + std::string(32, '0') + " 00 " +
                                  "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 ";
    struct Case {
        const char* what;
        std::string route;    // /proc/net/route after its header
        std::string route6;   // /proc/net/ipv6_route
        std::vector<std::pair<std::string, std::string>> states;  // interface, operstate
        std::vector<std::string> servers;
        NetworkReachability want;
    } cases[] = {
        {"wired default route", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "",
         {{"eth0", "up"}}, {"http://cdn.example/DLC/"}, NetworkReachability::ReachableViaLocalAreaNetwork},
        {"cable pulled", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "",
         {{"eth0", "down"}}, {"http://cdn.example/DLC/"}, NetworkReachability::NotReachable},
        {"no default route", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "",
         {{"eth0", "up"}}, {"http://cdn.example/DLC/"}, NetworkReachability::NotReachable},
        {"mobile broadband", "wwan0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "",
         {{"wwan0", "unknown"}}, {"http://cdn.example/DLC/"}, NetworkReachability::ReachableViaCarrierDataNetwork},
        {"IPv6 only", "", v6Default + "wlan0\n", {{"wlan0", "up"}}, {"http://cdn.example/DLC/"},
         NetworkReachability::ReachableViaLocalAreaNetwork},
        {"offline, server on loopback", "", "", {}, {"http://127.0.0.1:7888/DLC/"},
         NetworkReachability::ReachableViaLocalAreaNetwork},
        {"offline, a mirror on localhost", "", "", {}, {"http://cdn.example/", "http://localhost:8080/"},
         NetworkReachability::ReachableViaLocalAreaNetwork},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        // The header is written even when a case has no IPv4 route; an empty table still has its
        // first line.
        testing::WriteFile(tmp / "proc" / "net" / "route", header + c.route);
        testing::WriteFile(tmp / "proc" / "net" / "ipv6_route", c.route6);
        // Only listed interfaces get a directory. The modem reports "unknown" rather than "up" and
        // still counts as usable.
        for (const auto& [iface, state] : c.states)
            testing::WriteFile(tmp / "sys" / "class" / "net" / iface / "operstate", state + "\n");
        // One loopback URL is enough, even as the second server with no route at all.
        EXPECT_EQ(SystemReachability(c.servers, tmp / "proc", tmp / "sys"), c.want);
    }
    EXPECT_TRUE(IsLoopbackURL("http://[::1]:80/x"));
    EXPECT_TRUE(IsLoopbackURL("https://user@127.0.0.2/"));
    // A host name that merely begins with "127." is not a loopback address.
    EXPECT_FALSE(IsLoopbackURL("http://127.example.com/"));
}

}  // namespace
}  // namespace pravel
