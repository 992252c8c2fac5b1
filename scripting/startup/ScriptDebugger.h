#pragma once
// The script debugger of a development run: Mono's soft debugger agent,
// listening for a debugger client (an IDE, or any client of the Mono soft
// debugger protocol) from the moment Mono starts, before the script domain
// exists, so breakpoints set in the game's .cs files resolve as its
// assembly loads. Optionally the start waits, before anything of the
// scripts runs, until a debugger has attached.

#include <string>

namespace Quillan::Core {

struct ScriptDebugger {
    std::string host = "127.0.0.1";
    int port = 0;
    // Wait for a debugger before the scripts run.
    bool wait = false;

    // Reads "[HOST:]PORT" (host default 127.0.0.1); an error text, or empty.
    static std::string Parse(const std::string& address, ScriptDebugger& out);
    // Whether the host is a loopback address (or "localhost").
    bool loopback() const;
    // The agent's Mono option.
    std::string AgentOption() const;
    // Checks that the address can be listened on, then has Mono start the
    // agent when it starts; an error text, or empty. Before the scripts' start.
    static std::string Enable(const ScriptDebugger& debugger);
    // Says, once, where the agent listens (and that the start waits); the
    // script runtime calls it just before Mono starts.
    static void Announce();
};

}  // namespace Quillan::Core
