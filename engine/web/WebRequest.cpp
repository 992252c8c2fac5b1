// The request as the program sees it, on the main thread: options, the
// hand-over to the network thread, delivery once per frame, the queries.

#include "engine/web/WebRequest.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include "engine/Runtime.h"
#include "engine/web/Network.h"
#include "engine/web/Transfer.h"
#include "engine/web/WebText.h"

namespace virel {

using web::Net;
using web::EqualsIgnoreCase;
using web::Network;

namespace {

// Requests that were sent and may still be running. The pointers are weak, so being listed does
// not keep a request alive: when the program drops its last reference, the destructor cancels the
// transfer.
std::vector<std::weak_ptr<WebRequest>>& Live() {
    static std::vector<std::weak_ptr<WebRequest>> live;
    return live;
}

// The runtime pumps the requests once per frame. A runtime reset ends every
// request still running, so none calls back into the torn-down world.
void HookIntoFrames() {
    // The reset listener is added once per process, while EnsureHook below runs at every Send.
    static bool listening = false;
    if (!listening) {
        listening = true;
        Runtime::AddResetListener([] {
            std::vector<std::weak_ptr<WebRequest>> live;
            // Dispose destroys `completed` and whatever it captured; looping over a list taken out
            // of Live() keeps the loop valid whatever that sets off.
            live.swap(Live());
            for (auto& weak : live)
                if (auto r = weak.lock()) r->Dispose();
        });
    }
    Runtime::EnsureHook(FramePhase::Early, &WebRequest::Pump);
}

}  // namespace

WebRequestDefaults& WebRequest::defaults() {
    static WebRequestDefaults d;
    return d;
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    // The constructor is private, so make_shared cannot call it. Send and Deliver need a
    // shared_ptr owner for weak_from_this and shared_from_this.
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url)));
}

WebRequest::WebRequest(std::string url) : url_(std::move(url)), options_(defaults()) {}

WebRequest::~WebRequest() {
    // Only a transfer still running needs cancelling, and Net() is not touched once the network is
    // gone. No callback runs from here.
    if (transfer_ && !done_ && !Network::gone()) {
        transfer_->cancelled = true;
        Net().Cancel(transfer_);
    }
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
    // Setting a header again, in whatever case, replaces its value instead of sending it twice.
    for (WebHeader& h : requestHeaders_)
        if (EqualsIgnoreCase(h.name, name)) {
            h.value = std::move(value);
            return;
        }
    requestHeaders_.push_back({std::move(name), std::move(value)});
}

void WebRequest::SetBodyToFile(std::string path, Durability durability) {
    body_ = Body::File;
    filePath_ = std::move(path);
    fileDurability_ = durability;
}

void WebRequest::SetReceiver(DownloadHandler* receiver) {
    // The last body setter called wins through body_. receiver_ stays set if another one follows,
    // which is why Deliver and Finish test body_ as well.
    body_ = Body::Receiver;
    receiver_ = receiver;
}

void WebRequest::SetBodyToMemory() { body_ = Body::Memory; }
void WebRequest::SetTimeout(double seconds) { options_.timeout = seconds; }
void WebRequest::SetConnectTimeout(double seconds) { options_.connectTimeout = seconds; }
void WebRequest::SetStallTimeout(double seconds, long bytesPerSecond) {
    options_.stallTimeout = seconds;
    options_.stallBytesPerSecond = bytesPerSecond;
}
void WebRequest::SetCaFile(std::string path) { options_.caFile = std::move(path); }

WebRequest& WebRequest::Send() {
    // A request aborted before it was sent is already done and cannot be started any more.
    if (sent_ || done_) return *this;
    sent_ = true;
    HookIntoFrames();
    Network& net = Net();  // initialises libcurl before the first easy handle
    auto t = std::make_shared<Transfer>();
    t->url = url_;
    t->body = body_;
    t->filePath = filePath_;
    t->fileDurability = fileDurability_;
    t->easy = net.TakeHandle();
    web::Configure(*t, options_, requestHeaders_);
    // Deliver uses transfer_ without a null check, so it is set before the request joins the list
    // that Pump walks.
    transfer_ = t;
    Live().push_back(weak_from_this());
    // Submitted last, when the transfer is fully configured, because the network thread may use it
    // from here on.
    net.Submit(std::move(t));
    return *this;
}

float WebRequest::downloadProgress() const {
    if (done_) return 1.0f;
    if (receiver_) {
        // A receiver's own figure comes first; a negative one falls through to the byte count,
        // where 512 of 2048 bytes give 0.25. Without a positive announced length the answer stays
        // 0 until the request is done.
        float p = receiver_->GetProgress();
        if (p >= 0) return std::min(p, 1.0f);
    }
    if (contentLength_ > 0)
        return std::min(1.0f, static_cast<float>(static_cast<double>(received_) / static_cast<double>(contentLength_)));
    return 0.0f;
}

std::string WebRequest::GetResponseHeader(std::string_view name) const {
    for (const WebHeader& h : responseHeaders_)
        if (EqualsIgnoreCase(h.name, name)) return h.value;
    return {};
}

void WebRequest::Finish(std::string error, bool notify) {
    if (done_) return;
    // done_ and error_ are set before any callback, so a callback sees the final state, and an
    // Abort or Send made from it returns at once.
    done_ = true;
    error_ = std::move(error);
    if (!notify) return;
    if (receiver_ && body_ == Body::Receiver) receiver_->CompleteContent();
    if (completed) {
        // The callback runs from a copy because it may call Dispose, which clears `completed`
        // while the function is still executing.
        auto callback = completed;
        callback(*this);
    }
}

void WebRequest::Abort() {
    if (done_) return;
    // Before Send there is no transfer, and the request is just marked done. Finish is bypassed,
    // so neither the receiver nor `completed` is called.
    if (transfer_ && !Network::gone()) {
        transfer_->cancelled = true;
        Net().Cancel(transfer_);
    }
    done_ = true;
    error_ = "aborted (" + url_ + ")";
}

void WebRequest::Dispose() {
    // Does nothing on a finished request, whose receiver, callback and body are still released
    // below.
    Abort();
    receiver_ = nullptr;
    completed = nullptr;
    memory_.clear();
    memory_.shrink_to_fit();
}

// Takes everything the network thread has left in one short locked step, then runs the callbacks
// without the lock, so a slow receiver does not block the network thread on the mutex.
void WebRequest::Deliver() {
    // A callback that pumps again must not overtake the chunks in hand.
    if (delivering_) return;
    delivering_ = true;
    std::shared_ptr<WebRequest> self = shared_from_this();  // callbacks may release the caller's reference
    // Clears the flag on every way out, exceptions included. Being declared after `self`, it is
    // destroyed first, while the request it refers to is still alive.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{delivering_};
    std::shared_ptr<Transfer> t = transfer_;
    std::deque<std::vector<std::uint8_t>> chunks;
    bool finished = false, resume = false;
    std::string error;
    {
        std::lock_guard lock(t->mutex);
        if (t->headersReady) {
            status_ = t->sharedStatus;
            contentLength_ = t->contentLength;
            // Once the counts match, later frames do not copy the list again.
            if (responseHeaders_.size() != t->sharedHeaders.size()) responseHeaders_ = t->sharedHeaders;
        }
        // Swapping moves the whole queue without copying its bytes; resetting `queued` in the same
        // locked step keeps the count in line with the now empty queue.
        chunks.swap(t->chunks);
        t->queued = 0;
        resume = t->paused;
        t->paused = false;
        if (t->finished) {
            finished = true;
            error = t->error;
            memory_ = std::move(t->finalMemory);
        }
    }
    if (resume && !Network::gone()) Net().Resume(t);
    // For a receiver the bytes are counted chunk by chunk below, as they are handed over. Relaxed
    // order is enough for a plain progress counter.
    if (body_ != Body::Receiver) received_ = t->received.load(std::memory_order_relaxed);

    if (body_ == Body::Receiver && receiver_) {
        if (!contentLengthTold_ && contentLength_ >= 0) {
            contentLengthTold_ = true;
            receiver_->ReceiveContentLength(static_cast<std::uint64_t>(contentLength_));
            // The callback may have ended the request or, through Dispose, cleared receiver_, so
            // both are checked before the next use.
            if (done_ || !receiver_) return;
        }
        for (auto& chunk : chunks) {
            received_ += chunk.size();
            bool more = receiver_->ReceiveData(chunk.data(), chunk.size());
            if (done_ || !receiver_) return;  // aborted or released from the callback
            if (!more) {
                // The receiver asked for the stop itself, so Finish is told not to notify: no
                // CompleteContent and no `completed`.
                t->cancelled = true;
                if (!Network::gone()) Net().Cancel(t);
                Finish("transfer stopped by the receiver (" + url_ + ")", false);
                return;
            }
        }
    }
    // The flag was read together with the last chunks, so the receiver has had all of them before
    // CompleteContent runs.
    if (finished) Finish(std::move(error), true);
}

void WebRequest::Pump() {
    auto& live = Live();
    // Callbacks may send new requests, which appends to `live`.
    std::vector<std::weak_ptr<WebRequest>> now(live.begin(), live.end());
    // An earlier callback in this loop may have released or ended a later request, hence the lock
    // and the done_ test for each entry.
    for (auto& weak : now)
        if (auto r = weak.lock())
            if (!r->done_) r->Deliver();
    // Works on the real list, not the snapshot, so requests sent by callbacks stay in and get
    // their first delivery at a later pump.
    live.erase(std::remove_if(live.begin(), live.end(),
                              [](const std::weak_ptr<WebRequest>& w) {
                                  auto r = w.lock();
                                  return !r || r->done_;
                              }),
               live.end());
}

bool WebRequest::PumpUntil(const std::function<bool()>& done, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    Network::Waiting waiting(Net());
    for (;;) {
        // Read before Pump, so that an event arriving while Pump or done() runs already differs
        // from `seen` when the wait begins.
        std::uint64_t seen = Net().events();
        Pump();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // The 50 ms cap lets done() be asked again even when it depends on something other than
        // the network. The cast below rounds down, so the extra millisecond turns 0.4 ms left into
        // a wait of 1 ms, not 0.
        auto wait = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50));
        Net().WaitForEvent(seen, std::chrono::duration_cast<std::chrono::milliseconds>(wait) +
                                     std::chrono::milliseconds(1));
    }
}

std::size_t WebRequest::activeCount() {
    std::size_t n = 0;
    for (auto& weak : Live())
        if (auto r = weak.lock())
            if (!r->done_) ++n;
    return n;
}

}  // namespace virel
