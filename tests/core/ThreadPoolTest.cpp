// The thread pool's end: bounded, also with a task that never ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/ThreadPool.h"

namespace Quillan::Core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ThreadPoolTest, EndingRunsQueuedTasksWithinTheWait) {
    std::atomic<int> ran{0};
    {
        ThreadPool pool(2, 5s);
        for (int i = 0; i < 20; ++i) pool.Submit([&] {
            std::this_thread::sleep_for(1ms);
            ++ran;
        });
    }
    EXPECT_EQ(ran, 20);
}

TEST(ThreadPoolTest, EndingLeavesATaskThatNeverEnds) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    const auto begin = Clock::now();
    {
        ThreadPool pool(4, 200ms);
        pool.Submit([stop, started] {
            *started = true;
            while (!*stop) std::this_thread::sleep_for(1ms);
        });
        while (!*started) std::this_thread::sleep_for(1ms);
    }
    EXPECT_LT(Clock::now() - begin, 3s);
    *stop = true;  // the thread it left now ends on its own
}

// A process whose script code queued an endless loop still exits: the shared
// pool waits its bounded time at exit, then leaves.
TEST(ThreadPoolTest, ProcessExitIsNotHeldByAnEndlessTask) {
    const auto begin = Clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ThreadPool::Shared().Submit([] {
            for (;;) std::this_thread::sleep_for(10ms);
        });
        std::exit(0);
    }
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - begin < 30s)
        std::this_thread::sleep_for(10ms);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process did not exit within 30 s";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LT(Clock::now() - begin, ThreadPool::kDefaultExitWait + 5s);
}

}  // namespace
}  // namespace Quillan::Core
