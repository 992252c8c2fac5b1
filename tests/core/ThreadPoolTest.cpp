// The thread pool's end: bounded, also with a task that never ends.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

#include "core/ThreadPool.h"
#include "engine/Log.h"

extern char** environ;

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

// A failing task is logged and ends alone: the same thread runs the next.
TEST(ThreadPoolTest, AFailingTaskIsLoggedAndTheNextStillRuns) {
    virel::LogCapture log;
    std::atomic<int> ran{0};
    {
        ThreadPool pool(1, 5s);
        pool.Submit([] { throw std::runtime_error("disk gone"); });
        pool.Submit([] { throw 42; });
        pool.Submit([&] { ++ran; });
    }
    EXPECT_EQ(ran, 1);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(log.Texts());
    EXPECT_EQ(lines[0].level, virel::LogLevel::Exception);
    EXPECT_EQ(lines[0].text, "background task failed: disk gone");
    EXPECT_EQ(lines[1].text, "background task failed with an exception of no known type");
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
// pool waits its bounded time at exit, then leaves. The process is this test
// program again (spawned, not forked: a forked copy of a threaded process may
// not start threads), running only the test below.
TEST(ThreadPoolTest, ProcessExitIsNotHeldByAnEndlessTask) {
    const auto begin = Clock::now();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ThreadPoolExit.QueuesAnEndlessTaskAndExits";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env{"QUILLAN_THREADPOOL_EXIT_CHILD=1"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - begin < 60s)
        std::this_thread::sleep_for(10ms);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process did not exit within 60 s";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(Clock::now() - begin, ThreadPool::kDefaultExitWait + 10s);
}

// The spawned process of the test above (does nothing in a normal run).
TEST(ThreadPoolExit, QueuesAnEndlessTaskAndExits) {
    if (!std::getenv("QUILLAN_THREADPOOL_EXIT_CHILD")) GTEST_SKIP() << "run by ProcessExitIsNotHeldByAnEndlessTask";
    std::atomic<bool> started{false};
    ThreadPool::Shared().Submit([&started] {
        started = true;
        for (;;) std::this_thread::sleep_for(10ms);
    });
    while (!started) std::this_thread::sleep_for(1ms);
    std::exit(0);
}

}  // namespace
}  // namespace Quillan::Core
