#include "engine/web/Network.h"

#include "engine/web/Transfer.h"

namespace virel::web {

namespace {

// Finished easy handles kept for the next requests (each holds a receive
// buffer of kBufferSize, so only a few).
constexpr std::size_t kSpareHandles = 8;
// While the main thread waits in PumpUntil, the network thread watches this
// long after handing a finished transfer over for the program's next request
// (a completion callback that starts one does so within tens of
// microseconds) before it goes to sleep; that saves a thread wake-up per
// request on runs of many small transfers. A frame loop pumps only once per
// frame, so there the network thread sleeps at once.
constexpr auto kFollowUpWindow = std::chrono::microseconds(150);

}  // namespace

Network::Network() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { Loop(); });
}

Network::~Network() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& [easy, t] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
    for (CURL* easy : spare_) curl_easy_cleanup(easy);
    spare_.clear();
    curl_multi_cleanup(multi_);
    gone_ = true;
}

template <class F>
void Network::Post(F&& f) {
    {
        std::lock_guard lock(mutex_);
        f();
        pending_.store(true, std::memory_order_release);
    }
    curl_multi_wakeup(multi_);
}

void Network::Submit(std::shared_ptr<Transfer> t) { Post([&] { toAdd_.push_back(std::move(t)); }); }
void Network::Cancel(std::shared_ptr<Transfer> t) { Post([&] { toCancel_.push_back(std::move(t)); }); }
void Network::Resume(std::shared_ptr<Transfer> t) { Post([&] { toResume_.push_back(std::move(t)); }); }

void Network::Signal() {
    {
        std::lock_guard lock(eventMutex_);
        events_.fetch_add(1, std::memory_order_release);
    }
    eventCv_.notify_all();
}

void Network::WaitForEvent(std::uint64_t seen, std::chrono::milliseconds timeout) {
    // A short spin first: a tool waiting on many small transfers would
    // otherwise pay a thread wake-up for every one that ends.
    auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < spinUntil) {
        if (events() != seen) return;
        std::this_thread::yield();
    }
    std::unique_lock lock(eventMutex_);
    eventCv_.wait_for(lock, timeout, [&] { return events() != seen; });
}

CURL* Network::TakeHandle() {
    {
        std::lock_guard lock(spareMutex_);
        if (!spare_.empty()) {
            CURL* easy = spare_.back();
            spare_.pop_back();
            return easy;
        }
    }
    return curl_easy_init();
}

// Network thread: a transfer out of the multi handle no longer needs its
// easy handle; keep it for the next request, or free it (with its
// buffer) so finished requests the program holds on to stay small.
void Network::Recycle(Transfer& t) {
    CURL* easy = t.easy;
    t.easy = nullptr;
    curl_easy_reset(easy);
    {
        std::lock_guard lock(spareMutex_);
        if (spare_.size() < kSpareHandles) {
            spare_.push_back(easy);
            return;
        }
    }
    curl_easy_cleanup(easy);
}

// Network thread, right after a hand-over: waits up to kFollowUpWindow
// for new work without sleeping, leaving early when a socket is ready.
void Network::AwaitFollowUp() {
    auto until = std::chrono::steady_clock::now() + kFollowUpWindow;
    while (!pending_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
        int ready = 0;
        curl_multi_poll(multi_, nullptr, 0, 0, &ready);
        if (ready > 0) return;
    }
}

void Network::Loop() {
    for (;;) {
        std::vector<std::shared_ptr<Transfer>> add, cancel, resume;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            pending_.store(false, std::memory_order_relaxed);
            add.swap(toAdd_);
            cancel.swap(toCancel_);
            resume.swap(toResume_);
        }
        for (auto& t : add) {
            if (t->cancelled) continue;
            running_[t->easy] = t;
            curl_multi_add_handle(multi_, t->easy);
        }
        for (auto& t : cancel) Drop(t);
        for (auto& t : resume)
            if (running_.count(t->easy)) curl_easy_pause(t->easy, CURLPAUSE_CONT);
        int still = 0;
        curl_multi_perform(multi_, &still);
        int left = 0;
        bool handedOver = false;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = running_.find(msg->easy_handle);
            if (it == running_.end()) continue;
            std::shared_ptr<Transfer> t = it->second;
            CURLcode rc = msg->data.result;
            curl_multi_remove_handle(multi_, t->easy);
            running_.erase(it);
            Conclude(*t, rc);
            Signal();
            Recycle(*t);
            handedOver = true;
        }
        if (handedOver && waiting_.load(std::memory_order_relaxed) > 0) {
            AwaitFollowUp();
            continue;
        }
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

void Network::Drop(const std::shared_ptr<Transfer>& t) {
    auto it = running_.find(t->easy);
    if (it == running_.end()) return;
    curl_multi_remove_handle(multi_, t->easy);
    running_.erase(it);
    t->file.reset();
    Recycle(*t);
}

Network& Net() {
    static Network network;
    return network;
}

}  // namespace virel::web
