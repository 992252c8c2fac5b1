#include "scripting/runtime/ReleaseQueue.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/Runtime.h"

namespace Quillan::Interp {
namespace {
struct State {
    std::mutex mutex;
    std::vector<std::any> values;  // guarded by mutex
    std::atomic<std::size_t> count{0};
};
State& S() {
    static auto* state = new State();  // never destroyed: finalisers may run during exit
    return *state;
}
}  // namespace

void ReleaseQueue::Later(std::any value) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.values.push_back(std::move(value));
    s.count.store(s.values.size(), std::memory_order_release);
}

void ReleaseQueue::ReleaseAll() {
    auto& s = S();
    if (s.count.load(std::memory_order_acquire) == 0) return;
    std::vector<std::any> values;
    {
        std::lock_guard lock(s.mutex);
        values.swap(s.values);
        s.count.store(0, std::memory_order_release);
    }
    // Released outside the lock: a destructor may queue more, or unload a
    // domain whose finalisers queue theirs.
    values.clear();
}

std::size_t ReleaseQueue::pending() { return S().count.load(std::memory_order_acquire); }

void ReleaseQueue::Install() {
    // Values are queued on threads that cannot add hooks, so the hook is
    // added again right after every reset rather than on the next use.
    static const bool installed = [] {
        virel::Runtime::EnsureHook(virel::FramePhase::EndOfFrame, ReleaseAll);
        virel::Runtime::AddResetListener([] {
            ReleaseAll();
            virel::Runtime::EnsureHook(virel::FramePhase::EndOfFrame, ReleaseAll);
        });
        return true;
    }();
    (void)installed;
}

}  // namespace Quillan::Interp
