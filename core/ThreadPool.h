#pragma once
// The process's pool of background threads. It grows on demand (a task never
// waits for a busy thread while the pool is below its limit) and keeps its
// threads for later tasks. An exception leaving a task ends that task only.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Quillan::Core {

class ThreadPool {
public:
    explicit ThreadPool(size_t maxThreads);
    ~ThreadPool();  // runs what is queued, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    static ThreadPool& Shared();

    void Submit(std::function<void()> task);
    size_t threadCount() const;

private:
    void Work();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    size_t max_;
    bool stop_ = false;
};

}  // namespace Quillan::Core
