/*
 * Turns a [HOST:]PORT text into the option that makes Mono start its debugger agent. Parse fills a
 * ScriptDebugger, Enable probes the address, hands the option to the runtime and keeps a copy in
 * file-wide state, and Announce later reports from that copy. Errors travel back as text, and an
 * empty string means success. Enable has to run before Mono starts, because the option is read at
 * its start.
 */
#include "scripting/startup/ScriptDebugger.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/Log.h"
#include "scripting/runtime/Runtime.h"

namespace Quillan::Core {
namespace {

std::optional<ScriptDebugger> g_enabled;
bool g_announced = false;

// Binds a socket to the address and lets it go again: a port another
// program holds is a clear error here instead of Mono's agent ending the
// process when it cannot listen.
std::string CheckListen(const ScriptDebugger& d) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string port = std::to_string(d.port);
    if (int rc = getaddrinfo(d.host.c_str(), port.c_str(), &hints, &found); rc != 0)
        return "the script debugger's host " + d.host + " is not known: " + gai_strerror(rc);
    std::string error;
    // Only the first address the lookup returns is probed.
    int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    int on = 1;
    // The chain stops at the first call that fails, so the message describes that call.
    // SO_REUSEADDR keeps connections left over from a previous run from making the port look
    // taken.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, found->ai_addr, found->ai_addrlen) != 0)
        error = "the script debugger cannot listen on " + d.host + ":" + port + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    return error;
}

}  // namespace

std::string ScriptDebugger::Parse(const std::string& address, ScriptDebugger& out) {
    std::string host = "127.0.0.1";
    std::string port = address;
    // The last colon splits the text: "localhost:5005" gives host "localhost" and port "5005".
    // "::1:5005" gives host "::1", which the character check below rejects.
    if (auto colon = address.rfind(':'); colon != std::string::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
        if (host.empty()) return "--script-debugger needs [HOST:]PORT, got " + address;
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
                return "--script-debugger: " + host + " is not a host name or IPv4 address";
    }
    // At most five digits reach std::stoi, so it can neither throw nor overflow; "99999" gets
    // through and fails the range check.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return "--script-debugger needs [HOST:]PORT, got " + address;
    int number = std::stoi(port);
    if (number < 1 || number > 65535) return "--script-debugger: the port must be 1 to 65535, got " + port;
    // `out` is written after the last check, so a failed parse leaves it untouched. `wait` is not
    // set here.
    out.host = host;
    out.port = number;
    return {};
}

bool ScriptDebugger::loopback() const { return host == "localhost" || host.rfind("127.", 0) == 0; }

std::string ScriptDebugger::AgentOption() const {
    return "--debugger-agent=transport=dt_socket,server=y,address=" + host + ":" + std::to_string(port) +
           ",suspend=" + (wait ? "y" : "n");
}

std::string ScriptDebugger::Enable(const ScriptDebugger& debugger) {
    if (std::string error = CheckListen(debugger); !error.empty()) return error;
    try {
        Interp::Runtime::SetStartOptions({debugger.AgentOption()});
    } catch (const std::exception& e) {
        return std::string("the script debugger cannot start: ") + e.what();
    }
    // Reached only when the probe and the option both succeeded. Clearing the flag lets a newly
    // enabled address be announced again.
    g_enabled = debugger;
    g_announced = false;
    return {};
}

void ScriptDebugger::Announce() {
    if (!g_enabled || g_announced) return;
    g_announced = true;
    const ScriptDebugger& d = *g_enabled;
    std::string where = d.host + ":" + std::to_string(d.port);
    if (!d.loopback())
        virel::Debug::LogWarning("script debugger: " + where +
                                 " is reachable from other machines; whoever attaches can run code in the game");
    virel::Debug::Log(d.wait ? "script debugger: waiting on " + where + " for a debugger to attach before the scripts run"
                             : "script debugger: listening on " + where);
}

}  // namespace Quillan::Core
