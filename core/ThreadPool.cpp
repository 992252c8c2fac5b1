#include "core/ThreadPool.h"

#include <algorithm>

namespace Quillan::Core {

ThreadPool::ThreadPool(size_t maxThreads) : max_(std::max<size_t>(1, maxThreads)) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

ThreadPool& ThreadPool::Shared() {
    static ThreadPool pool(std::max<size_t>(64, 4 * std::thread::hardware_concurrency()));
    return pool;
}

void ThreadPool::Submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (tasks_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { Work(); });
    }
    wake_.notify_one();
}

size_t ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void ThreadPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        --idle_;
        if (tasks_.empty()) return;  // stopping and nothing left
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's failure is its own; the pool thread carries on.
        }
        task = nullptr;
        lock.lock();
    }
}

}  // namespace Quillan::Core
