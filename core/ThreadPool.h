#pragma once
// The process's pool of background threads. It grows on demand (a task never
// waits for a busy thread while the pool is below its limit) and keeps its
// threads for later tasks. An exception leaving a task ends that task only (and is logged at exception
// level).
//
// Ending the pool (for the shared one: at exit) waits a bounded time for the
// tasks that run or are queued, then leaves: a task that never ends (an
// endless loop queued by script code) keeps its thread but no longer holds up
// the exit; tasks not started by then are dropped.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace Quillan::Core {

class ThreadPool {
public:
    explicit ThreadPool(size_t maxThreads, std::chrono::milliseconds exitWait = kDefaultExitWait);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    static constexpr std::chrono::milliseconds kDefaultExitWait{2000};
    static ThreadPool& Shared();

    void Submit(std::function<void()> task);
    size_t threadCount() const;
    // How long ending the pool waits for its tasks.
    void SetExitWait(std::chrono::milliseconds wait);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace Quillan::Core
