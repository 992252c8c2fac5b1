// The main-thread dispatcher on the real engine frame loop (virtual clock)
// and the real thread pool.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Loom.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

using namespace Quillan::Core;
using virel::Runtime;
using namespace std::chrono_literals;

namespace {

// Waits (bounded) until `done` holds.
template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit = 5000ms) {
    // Real time on a steady clock, since pool threads don't follow the engine's virtual clock.
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the limit, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class LoomTest : public ::testing::Test {
protected:
    void SetUp() override { Runtime::Reset(); }
    void TearDown() override {
        // Actions still running would hold slots that the next test counts on, so the count has to
        // drop to zero first.
        ASSERT_TRUE(WaitFor([] { return Loom::numThreads.load() == 0; })) << "background actions left running";
        // The limit is shared by all tests in the process, and one of them lowers it to 1.
        Loom::maxThreads = 8;
        Runtime::Reset();
    }
    // An action that notes its name (and the param, when it is a text).
    LoomAction Note(std::string name) {
        // The param must hold a std::string: a string literal would be stored as const char* and
        // make any_cast throw. Passing {} gives an empty param, and then the name alone is noted.
        return [this, name](const std::any& p) {
            std::lock_guard lock(mutex);
            journal.push_back(p.has_value() ? name + ":" + std::any_cast<std::string>(p) : name);
        };
    }
    // Returns a copy made under the lock, so callers compare a snapshot.
    std::vector<std::string> Journal() {
        std::lock_guard lock(mutex);
        return journal;
    }
    // Guards `journal`, because a noted action may run on another thread than the one reading it.
    std::mutex mutex;
    std::vector<std::string> journal;
};

TEST_F(LoomTest, CreatedOnFirstUseAsLoomKeptAcrossSceneLoads) {
    // Shows that the reset in SetUp leaves no dispatcher behind, so the object found below was
    // made by Current().
    EXPECT_EQ(virel::SceneObject::Find("Loom"), nullptr);
    Loom* loom = Loom::Current();
    ASSERT_NE(loom, nullptr);
    auto obj = virel::SceneObject::Find("Loom");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetComponent<Loom>().get(), loom);
    EXPECT_EQ(Loom::Current(), loom) << "one dispatcher";
    ASSERT_NE(virel::SceneManager::LoadSceneFromText("Next", R"({"objects": []})"), nullptr);
    Runtime::StepFor(0.02);
    EXPECT_EQ(virel::SceneObject::Find("Loom"), obj);
    // Surviving as an object is not enough; after the load the dispatcher must still receive
    // frames and run work.
    Loom::QueueOnMainThread(Note("after load"), {});
    Runtime::StepFor(0.02);
    EXPECT_EQ(Journal(), std::vector<std::string>{"after load"});
}

TEST_F(LoomTest, ImmediateWorkRunsNextFrameBeforeDueDelayedWork) {
    // Queued first but due last, so the expected order can't come from queue order alone.
    Loom::QueueOnMainThread(Note("delayed"), {}, 0.03f);
    Loom::QueueOnMainThread(Note("first"), std::string("p"));
    EXPECT_TRUE(Journal().empty());
    Runtime::StepFor(0.02);  // game time 0.02: the delayed item is not due
    EXPECT_EQ(Journal(), std::vector<std::string>{"first:p"});
    Loom::QueueOnMainThread(Note("second"), {});
    Runtime::StepFor(0.02);  // 0.04: both
    EXPECT_EQ(Journal(), (std::vector<std::string>{"first:p", "second", "delayed"}));
}

TEST_F(LoomTest, OnlyExactlyZeroIsImmediate) {
    // An item through the delayed list runs after the frame's immediate items.
    for (float time : {1e-7f, -1.0f, 0.0f, -0.0f}) {
        journal.clear();
        Loom::QueueOnMainThread(Note("timed"), {}, time);
        Loom::QueueOnMainThread(Note("immediate"), {});
        Runtime::StepFor(0.02);
        auto expected = time == 0.0f ? std::vector<std::string>{"timed", "immediate"}
                                     : std::vector<std::string>{"immediate", "timed"};
        EXPECT_EQ(Journal(), expected) << time;
    }
}

TEST_F(LoomTest, WorkQueuedByRunningWorkRunsTheNextFrame) {
    // If inner work joined the running frame, an action that queues itself again would keep that
    // frame from ending.
    Loom::QueueOnMainThread([&](const std::any&) {
        Note("outer")({});
        Loom::QueueOnMainThread(Note("inner"), {});
    }, {});
    Runtime::StepFor(0.02);
    EXPECT_EQ(Journal(), std::vector<std::string>{"outer"});
    Runtime::StepFor(0.02);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(LoomTest, DelayedWorkKeepsInsertionOrderAndIdenticalItemsBothRun) {
    // One action queued twice with the same delay: the list must neither merge equal items nor
    // remove both when one has run.
    LoomAction same = Note("same");
    Loom::QueueOnMainThread(Note("late"), {}, 0.05f);
    Loom::QueueOnMainThread(Note("early"), {}, 0.01f);
    Loom::QueueOnMainThread(same, {}, 0.03f);
    Loom::QueueOnMainThread(same, {}, 0.03f);
    Loom::QueueOnMainThread(Note("later"), {}, 0.5f);
    Runtime::StepFor(0.06);
    // "late" (0.05) comes before "early" (0.01): once several items are due in the same frame, the
    // order of insertion counts, not the due time.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"late", "early", "same", "same"}));
    Runtime::StepFor(0.02);
    EXPECT_EQ(Journal().size(), 4u) << "due items leave the list";
    // Two steps are needed because of that cap. From 0.08 s, a single step of 0.6 s would reach
    // only about 0.41 s, short of the 0.5 s delay; two of 0.3 s reach 0.68 s.
    Runtime::StepFor(0.3);  // a frame takes at most 1/3 s of game time
    Runtime::StepFor(0.3);
    EXPECT_EQ(Journal().back(), "later");
}

TEST_F(LoomTest, DelaysCountGameTime) {
    Loom::QueueOnMainThread(Note("due"), {}, 0.1f);
    virel::Time::setTimeScale(0);
    // 0.5 s of steps, five times the delay, but at time scale 0 none of it counts as game time.
    for (int i = 0; i < 5; ++i) Runtime::StepFor(0.1);
    EXPECT_TRUE(Journal().empty()) << "paused game time";
    virel::Time::setTimeScale(1);
    Runtime::StepFor(0.11);
    EXPECT_EQ(Journal(), std::vector<std::string>{"due"});
}

TEST_F(LoomTest, ItemsFromOtherThreadsRunOnTheMainThreadInTheirOrder) {
    // Creates the dispatcher on the main thread before the worker threads start to queue on it.
    Loom::Initialize();
    const int perThread = 2000;
    // Needs no lock: the actions fill it during StepFor on the main thread, and `offMain` shows if
    // one ever ran elsewhere.
    std::map<int, std::vector<int>> seen;
    std::atomic<int> offMain{0};
    // Builds an action tagged with its thread number, so the order can be checked for each
    // queueing thread; nothing is claimed about the order between threads.
    auto record = [&](int thread) {
        return [&, thread](const std::any& p) {
            if (!Runtime::IsMainThread()) ++offMain;
            seen[thread].push_back(std::any_cast<int>(p));
        };
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Odd values are immediate, even ones go through the delayed list with 0.01 s.
            for (int i = 0; i < perThread; ++i) Loom::QueueOnMainThread(record(t), i, i % 2 ? 0.0f : 0.01f);
        });
    // All items must be queued before the single step below, which at 0.02 s is long enough for
    // the 0.01 s delays.
    for (auto& th : threads) th.join();
    Runtime::StepFor(0.02);
    EXPECT_EQ(offMain.load(), 0);
    ASSERT_EQ(seen.size(), 4u);
    for (auto& [t, values] : seen) {
        ASSERT_EQ(values.size(), static_cast<size_t>(perThread)) << t;
        // Immediate items run first, so the first 1000 values of a thread are 1, 3, ..., 1999 and
        // the other 1000 are 0, 2, ..., 1998.
        std::vector<int> odd(values.begin(), values.begin() + perThread / 2);
        std::vector<int> even(values.begin() + perThread / 2, values.end());
        for (int i = 0; i < perThread / 2; ++i) {
            ASSERT_EQ(odd[static_cast<size_t>(i)], 2 * i + 1) << "immediate items in queue order";
            ASSERT_EQ(even[static_cast<size_t>(i)], 2 * i) << "delayed items in insertion order";
        }
    }
}

TEST_F(LoomTest, QueueOnOtherThreadStartsOnThePoolFromTheNextFrame) {
    std::atomic<bool> started{false};
    std::atomic<bool> onMain{true};
    std::atomic<int> param{0};
    Loom::QueueOnOtherThread([&](const std::any& p) {
        onMain = Runtime::IsMainThread();
        param = std::any_cast<int>(p);
        // Set last, so that once the test sees it, `onMain` and `param` already hold their final
        // values.
        started = true;
    }, 7, 0.05f);
    Runtime::StepFor(0.02);
    // Real time for the pool to start the task if it had been handed over too early; at 0.02 s of
    // game time the 0.05 s delay is still open.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(started) << "not due yet";
    Runtime::StepFor(0.04);
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    EXPECT_FALSE(onMain);
    EXPECT_EQ(param, 7);

    // The frame does not wait for the task.
    std::promise<void> release;
    // Shared, because actions are copied and a plain std::future can't be.
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> finished{false};
    Loom::QueueOnOtherThread([gate, &finished](const std::any&) {
        gate.wait();
        finished = true;
    }, {});
    // The task is held at the gate, which opens only after this call, so a frame that waited for
    // the task would never return.
    Runtime::StepFor(0.02);
    EXPECT_FALSE(finished);
    release.set_value();
    EXPECT_TRUE(WaitFor([&] { return finished.load(); }));
    EXPECT_EQ(Loom::numThreads.load(), 0) << "not counted as RunAsync actions";
}

TEST_F(LoomTest, RunAsyncBlocksAtTheLimitUntilASlotFrees) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i)
        Loom::RunAsync([gate, &ran] {
            gate.wait();
            ++ran;
        });
    // Holds right after the calls, so a slot is taken before RunAsync returns and not when the
    // action starts.
    EXPECT_EQ(Loom::numThreads.load(), 8);
    std::atomic<bool> ninthReturned{false};
    // Called from its own thread, because the call blocks and the test thread is needed to open
    // the gate.
    auto ninth = std::async(std::launch::async, [&] {
        Loom::RunAsync([&ran] { ++ran; });
        ninthReturned = true;
    });
    // Long enough for at least two of the 100 ms polls, so a return after the first poll would be
    // caught.
    std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(ninthReturned) << "the ninth call waits for a slot";
    EXPECT_EQ(Loom::numThreads.load(), 8);
    auto released = std::chrono::steady_clock::now();
    release.set_value();
    ASSERT_EQ(ninth.wait_for(3s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - released, 1s) << "polls every 100 ms";
    // `ninth` being ready means only that the call returned; its action may still be running,
    // hence the wait.
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 9; }));
}

TEST_F(LoomTest, ThrowingRunAsyncActionFreesItsSlotAndIsLogged) {
    virel::LogCapture log;
    // With a single slot, the second action can start only if the throwing one gave its slot back.
    Loom::maxThreads = 1;
    Loom::RunAsync([] { throw std::runtime_error("background failure"); });
    std::atomic<bool> second{false};
    Loom::RunAsync([&] { second = true; });  // would wait forever if the slot leaked
    EXPECT_TRUE(WaitFor([&] { return second.load(); }));
    // Waited for separately, since the second action finishing does not prove that the message is
    // already in the log.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("background failure"); }));
    auto lines = log.Lines();
    auto it = std::find_if(lines.begin(), lines.end(),
                           [](const virel::LogLine& l) { return l.text == "background failure"; });
    ASSERT_NE(it, lines.end());
    EXPECT_EQ(it->level, virel::LogLevel::Error);
}

TEST_F(LoomTest, AThrowingActionIsLoggedAndTheRestOfTheFrameRuns) {
    virel::LogCapture log;
    // Immediate and delayed work from unrelated callers: each throw is logged
    // on its own, every other item of the same frame still runs.
    Loom::QueueOnMainThread([](const std::any&) { throw std::runtime_error("main failure"); }, {});
    for (int i = 0; i < 10; ++i) Loom::QueueOnMainThread(Note("after " + std::to_string(i)), {});
    // An int, not a std::exception, so there is no message to log and a general text takes its
    // place.
    Loom::QueueOnMainThread([](const std::any&) { throw 42; }, {});
    Loom::QueueOnMainThread([](const std::any&) { throw std::runtime_error("delayed failure"); }, {}, 0.01f);
    Loom::QueueOnMainThread(Note("delayed"), {}, 0.01f);
    Runtime::StepFor(0.02);
    Runtime::StepFor(0.02);
    // Ten notes in queue order, then the delayed one; the exact comparison also shows that the
    // second step runs nothing again.
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) expected.push_back("after " + std::to_string(i));
    expected.push_back("delayed");
    EXPECT_EQ(Journal(), expected);
    EXPECT_TRUE(log.Contains("main failure"));
    EXPECT_TRUE(log.Contains("delayed failure"));
    EXPECT_TRUE(log.Contains("unknown exception in a main-thread action"));
}

TEST_F(LoomTest, NothingOutsidePlayMode) {
    virel::Application::Quit();
    // Play mode has ended once this step is done, which the next line makes sure of before the
    // real checks.
    Runtime::StepFor(0.02);
    ASSERT_FALSE(virel::Application::isPlaying());
    EXPECT_EQ(Loom::Current(), nullptr);
    EXPECT_EQ(virel::SceneObject::Find("Loom"), nullptr);
    // Queueing without a dispatcher throws instead of dropping the work silently.
    EXPECT_THROW(Loom::QueueOnMainThread(Note("x"), {}), std::runtime_error);
}

TEST_F(LoomTest, DisabledDispatcherIsNotReplaced) {
    Loom* loom = Loom::Current();
    ASSERT_NE(loom, nullptr);
    loom->setEnabled(false);
    // The component still exists but isn't handed out while disabled, so queueing fails just as it
    // does outside play mode.
    EXPECT_EQ(Loom::Current(), nullptr);
    EXPECT_THROW(Loom::QueueOnMainThread(Note("x"), {}), std::runtime_error);
    EXPECT_EQ(virel::SceneObject::Find("Loom").get(), &loom->sceneObject()) << "no second dispatcher";
}

TEST_F(LoomTest, AComponentMadeByHandAnnouncesItselfAndTheLastWins) {
    auto a = virel::SceneObject::Create("Dispatcher A")->AddComponent<Loom>();
    // Holds without a step in between: adding the component is enough to make it the current
    // dispatcher.
    EXPECT_EQ(Loom::Current(), a.get());
    auto b = virel::SceneObject::Create("Dispatcher B")->AddComponent<Loom>();
    EXPECT_EQ(Loom::Current(), b.get());
    EXPECT_EQ(virel::SceneObject::Find("Loom"), nullptr) << "Initialize creates nothing once announced";
    // Work goes to the dispatcher added last, and the single journal entry shows that the first
    // one did not run it too.
    Loom::QueueOnMainThread(Note("on b"), {});
    Runtime::StepFor(0.02);
    EXPECT_EQ(Journal(), std::vector<std::string>{"on b"});
}

}  // namespace
