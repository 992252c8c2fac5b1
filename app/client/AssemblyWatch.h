#pragma once
// Development: watches the assembly folder (inotify) while the game runs;
// when a new HotUpdateScripts.dll (or its symbols) has been written there
// and nothing more has changed for a moment, the scripts are reloaded
// without a restart (Quillan::Program::ReloadScripts).

#include <chrono>
#include <memory>
#include <string>

namespace quillan_client {

class AssemblyWatch {
public:
    AssemblyWatch() = default;
    ~AssemblyWatch();
    AssemblyWatch(const AssemblyWatch&) = delete;
    AssemblyWatch& operator=(const AssemblyWatch&) = delete;

    // Watches the folder of `assemblyPath` from the next frame on; an error
    // text, or empty.
    std::string Start(const std::string& assemblyPath);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quillan_client
