#include "core/ThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Log.h"

namespace Quillan::Core {

// Shared by the pool and its threads, so a thread still busy when the pool
// has gone keeps what it touches.
struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idleChanged;
    std::deque<std::function<void()>> tasks;
    size_t threads = 0;
    size_t idle = 0;
    size_t max = 1;
    std::chrono::milliseconds exitWait{0};
    bool stop = false;
};

namespace {

void Work(const std::shared_ptr<ThreadPool::State>& s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        ++s->idle;
        s->idleChanged.notify_all();
        s->wake.wait(lock, [&] { return s->stop || !s->tasks.empty(); });
        --s->idle;
        if (s->tasks.empty()) break;  // stopping and nothing left
        auto task = std::move(s->tasks.front());
        s->tasks.pop_front();
        lock.unlock();
        // A task's failure is its own: logged, and the pool thread carries on.
        try {
            task();
        } catch (const std::exception& e) {
            virel::Debug::LogException(std::string("background task failed: ") + e.what());
        } catch (...) {
            virel::Debug::LogException("background task failed with an exception of no known type");
        }
        task = nullptr;
        lock.lock();
    }
    --s->threads;
    s->idleChanged.notify_all();
}

}  // namespace

ThreadPool::ThreadPool(size_t maxThreads, std::chrono::milliseconds exitWait) : state_(std::make_shared<State>()) {
    state_->max = std::max<size_t>(1, maxThreads);
    state_->exitWait = exitWait;
}

ThreadPool::~ThreadPool() {
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
    // Queued tasks still run while the wait lasts; whatever is left after it
    // is dropped, and threads still busy finish (or not) on their own.
    const bool ended = state_->idleChanged.wait_for(lock, state_->exitWait, [&] { return state_->threads == 0; });
    if (!ended) state_->tasks.clear();
}

ThreadPool& ThreadPool::Shared() {
    static ThreadPool pool(std::max<size_t>(64, 4 * std::thread::hardware_concurrency()));
    return pool;
}

void ThreadPool::Submit(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stop) return;
        state_->tasks.push_back(std::move(task));
        if (state_->tasks.size() > state_->idle && state_->threads < state_->max) {
            ++state_->threads;
            std::thread([s = state_] { Work(s); }).detach();
        }
    }
    state_->wake.notify_one();
}

size_t ThreadPool::threadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

void ThreadPool::SetExitWait(std::chrono::milliseconds wait) {
    std::lock_guard lock(state_->mutex);
    state_->exitWait = wait;
}

}  // namespace Quillan::Core
