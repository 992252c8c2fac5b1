// Host objects behind script wrappers that Mono's finaliser thread collects
// are released on the main thread, at the end of the next frame.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "scripting/glue/Marshal.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ReleaseQueue.h"
#include "scripting/runtime/ScriptOwned.h"
#include "tests/support/ScriptDomain.h"

namespace {

using Quillan::Interp::Domain;
using Quillan::Interp::ReleaseQueue;

// A host object that notes the thread it is released on.
struct Probe {
    static inline std::mutex mutex;
    static inline std::vector<std::thread::id> releasedOn;
    ~Probe() {
        std::lock_guard lock(mutex);
        releasedOn.push_back(std::this_thread::get_id());
    }
};
std::size_t Released() {
    std::lock_guard lock(Probe::mutex);
    return Probe::releasedOn.size();
}

// Wrappers nothing refers to: host objects behind generated handle classes
// and engine objects (their weak references), made in a frame of their own
// so no pointer to them stays on the test's stack.
[[gnu::noinline]] void MakeUnreferencedWrappers(Domain& domain, int count, std::vector<virel::Ref<virel::SceneObject>>& keep) {
    for (int i = 0; i < count; ++i) {
        Quillan::Managed::NewHandle(domain, "Virel.Coroutine", std::make_shared<Probe>());
        keep.push_back(virel::SceneObject::Create("wrapped"));
        Quillan::Interp::HostObjects::Wrap(domain, keep.back());
    }
}

TEST(ScriptFinalisers, ReleaseTheirHostObjectsOnTheMainThreadAtTheEndOfTheFrame) {
#ifndef QUILLAN_HAVE_GENERATED_BINDINGS
    GTEST_SKIP() << "this build leaves the generated host bindings out";
#endif
    virel::Runtime::Reset();
    auto domain = quillan_test::LoadScriptDomain("Finalisers", QUILLAN_BINARY_DIR "/tests/redirections/RedirectTests.dll");
    Probe::releasedOn.clear();
    ReleaseQueue::ReleaseAll();
    const std::size_t owned = Quillan::Interp::ScriptOwned::Live();
    const int count = 50;
    std::vector<virel::Ref<virel::SceneObject>> objects;
    MakeUnreferencedWrappers(*domain, count, objects);
    EXPECT_EQ(Quillan::Interp::ScriptOwned::Live(), owned + 2 * count);
    // Collected and finalised on Mono's finaliser thread: nothing released yet.
    domain->InvokeStatic("RedirectTests.Program", "Collect");
    EXPECT_EQ(Released(), 0u);
    // (The collector scans stacks conservatively, so a wrapper may survive.)
    EXPECT_GE(ReleaseQueue::pending(), static_cast<std::size_t>(2 * count - 4));
    virel::Runtime::Step();
    EXPECT_EQ(ReleaseQueue::pending(), 0u);
    EXPECT_GE(Released(), static_cast<std::size_t>(count - 2));
    // What the collected wrappers owned is freed, none of it left behind.
    EXPECT_LE(Quillan::Interp::ScriptOwned::Live(), owned + 4);
    std::lock_guard lock(Probe::mutex);
    for (auto id : Probe::releasedOn) EXPECT_EQ(id, std::this_thread::get_id());
    // The engine objects outlive their collected wrappers and are wrapped afresh.
    EXPECT_NE(Quillan::Interp::HostObjects::Wrap(*domain, objects.front()), nullptr);
}

}  // namespace
