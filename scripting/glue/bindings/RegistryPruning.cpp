#include "scripting/glue/bindings/RegistryPruning.h"

#include <map>
#include <mutex>
#include <vector>

#include "engine/Runtime.h"

namespace Quillan::Core {

const int RegistryPruning::kForScript = 0;

namespace {
struct State {
    std::map<const void*, std::function<void()>> prunes;
    std::mutex releasedMutex;
    std::vector<std::any> released;  // guarded by releasedMutex
};
State& S() {
    static auto* state = new State();  // never destroyed: used from exit-time resets
    return *state;
}
void RunAll() {
    auto prunes = S().prunes;  // a prune may register another
    for (auto& [key, prune] : prunes) prune();
    std::vector<std::any> released;
    {
        std::lock_guard lock(S().releasedMutex);
        released.swap(S().released);
    }
}
}  // namespace

void RegistryPruning::Ensure(const void* key, std::function<void()> prune) {
    static const bool listening = [] {
        virel::Runtime::AddResetListener(RunAll);
        return true;
    }();
    (void)listening;
    auto& s = S();
    s.prunes.emplace(key, std::move(prune));
    virel::Runtime::EnsureHook(virel::FramePhase::EndOfFrame, RunAll);
}

void RegistryPruning::ReleaseLater(std::any value) {
    std::lock_guard lock(S().releasedMutex);
    S().released.push_back(std::move(value));
}

}  // namespace Quillan::Core
