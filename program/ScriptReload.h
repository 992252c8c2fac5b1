#pragma once
// Development: the scripts replaced while the game runs. A new plain
// assembly in the assembly folder is first loaded into a domain of its own
// as a trial; only when it loads are the running scripts let go: the
// objects they keep across scene loads are destroyed, and the game scene
// is loaded again, which starts the new assembly in a new domain as the
// hand-over does (registration, class binding, RunGame). An assembly that
// does not load (a half-written file, a damaged image) leaves the running
// scripts as they are, and the log says why.

#include <chrono>
#include <string>

namespace Quillan::Program {

struct ScriptReloadResult {
    bool started = false;  // the reload is under way (the scene loads at the end of the frame)
    std::string why;       // why not
};

// Starts a reload of the assembly InitQuillan::DevelopmentAssemblyPath()
// names; needs a running game (a hand-over has loaded the game scene). The
// log line at its end counts the time from `since` (the file's arrival).
ScriptReloadResult ReloadScripts(std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now());

}  // namespace Quillan::Program
