#include "update/RouteApplier.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace pravel {

namespace {

class Workers {
public:
    ~Workers() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        for (auto& t : _threads) t.join();
    }
    std::future<std::string> Submit(std::function<std::string()> job) {
        std::packaged_task<std::string()> task(std::move(job));
        auto result = task.get_future();
        {
            std::lock_guard lock(_mutex);
            _jobs.push_back(std::move(task));
            // Four at most: decoding is bound by memory bandwidth past that,
            // and the main thread and the network thread need their share.
            // Two leave the last files' decoding a frame behind the plain
            // download of the same set on a fast link.
            if (_threads.size() < std::min(4u, std::max(1u, std::thread::hardware_concurrency())))
                _threads.emplace_back([this] { Run(); });
        }
        _wake.notify_one();
        return result;
    }

private:
    void Run() {
        for (;;) {
            std::packaged_task<std::string()> job;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _stop || !_jobs.empty(); });
                if (_jobs.empty()) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            job();
        }
    }
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::packaged_task<std::string()>> _jobs;
    std::vector<std::thread> _threads;
    bool _stop = false;
};

}  // namespace

std::future<std::string> ApplyInBackground(std::function<std::string()> job) {
    static Workers workers;
    return workers.Submit(std::move(job));
}

}  // namespace pravel
