/*
 * Keeps one prune function per registry key and runs them all at the end of each frame and at a
 * runtime reset. Afterwards it empties the release queue, so values that a prune hands to
 * ReleaseLater go in the same pass.
 */
#include "scripting/glue/bindings/RegistryPruning.h"

#include <map>

#include "engine/Runtime.h"
#include "scripting/runtime/ReleaseQueue.h"

namespace Quillan::Core {

const int RegistryPruning::kForScript = 0;

namespace {
struct State {
    std::map<const void*, std::function<void()>> prunes;
};
State& S() {
    static auto* state = new State();  // never destroyed: used from exit-time resets
    return *state;
}
void RunAll() {
    auto prunes = S().prunes;  // a prune may register another
    for (auto& [key, prune] : prunes) prune();
    Quillan::Interp::ReleaseQueue::ReleaseAll();
}
}  // namespace

void RegistryPruning::Ensure(const void* key, std::function<void()> prune) {
    static const bool listening = [] {
        virel::Runtime::AddResetListener(RunAll);
        return true;
    }();
    (void)listening;
    auto& s = S();
    // emplace leaves an existing entry alone, so the first prune given for a key stays.
    s.prunes.emplace(key, std::move(prune));
    virel::Runtime::EnsureHook(virel::FramePhase::EndOfFrame, RunAll);
}

void RegistryPruning::ReleaseLater(std::any value) { Quillan::Interp::ReleaseQueue::Later(std::move(value)); }

}  // namespace Quillan::Core
