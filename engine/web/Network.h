#pragma once
// The engine's network thread: owns the curl multi handle and every running
// transfer; the main thread talks to it through small locked queues.
// Internal to engine/web.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/web/WebRequest.h"

namespace virel::web {

using Transfer = WebRequest::Transfer;

class Network {
public:
    Network();
    ~Network();

    void Submit(std::shared_ptr<Transfer> t);
    void Cancel(std::shared_ptr<Transfer> t);
    void Resume(std::shared_ptr<Transfer> t);

    // Tells a waiting PumpUntil that something arrived.
    void Signal();
    std::uint64_t events() const { return events_.load(std::memory_order_acquire); }
    void WaitForEvent(std::uint64_t seen, std::chrono::milliseconds timeout);

    // The network thread has been stopped (static destruction at exit).
    static bool gone() { return gone_; }

    // Marks a PumpUntil in progress on the main thread.
    struct Waiting {
        explicit Waiting(Network& n) : net(n) { net.waiting_.fetch_add(1, std::memory_order_relaxed); }
        ~Waiting() { net.waiting_.fetch_sub(1, std::memory_order_relaxed); }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        Network& net;
    };

    // An easy handle for a new transfer: a finished one, reset to defaults
    // (it keeps its receive buffer), or a new one.
    CURL* TakeHandle();

private:
    template <class F>
    void Post(F&& f);
    void Recycle(Transfer& t);
    void AwaitFollowUp();
    void Loop();
    void Drop(const std::shared_ptr<Transfer>& t);

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    bool stop_ = false;
    std::vector<std::shared_ptr<Transfer>> toAdd_, toCancel_, toResume_;
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
    std::atomic<bool> pending_{false};  // something posted since the last look
    std::atomic<int> waiting_{0};       // PumpUntil calls in progress
    std::mutex spareMutex_;
    std::vector<CURL*> spare_;

    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    std::atomic<std::uint64_t> events_{0};
    static inline std::atomic<bool> gone_{false};
};

// The one network thread, started on first use (which also initialises
// libcurl).
Network& Net();

}  // namespace virel::web
