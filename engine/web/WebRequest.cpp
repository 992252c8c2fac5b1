#include "engine/web/WebRequest.h"

#include "engine/Runtime.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace virel {

namespace {

// Body bytes a receiver may have waiting before the transfer is paused, so a
// slow main thread never makes memory grow without bound.
constexpr std::size_t kReceiverHighWater = 8u << 20;
// Error pages are kept (in memory) up to this size, for diagnostics.
constexpr std::size_t kErrorBodyLimit = 64u << 10;
constexpr long kBufferSize = 256L << 10;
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

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return std::string(s);
}

// file:// URLs are built by joining directory paths and names; escape what a
// URL parser would refuse so that paths with spaces work.
std::string EscapePath(std::string_view path, bool keepPercent) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr ||
                     (keepPercent && c == '%');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string NormaliseUrl(const std::string& url) {
    if (!url.empty() && url[0] == '/') return "file://" + EscapePath(url, false);
    if (url.rfind("file://", 0) == 0) return "file://" + EscapePath(std::string_view(url).substr(7), true);
    return url;
}

}  // namespace

struct WebRequest::Transfer {
    // Fixed before the transfer is handed to the network thread.
    std::string url;
    Body body = Body::Memory;
    std::string filePath;
    Durability fileDurability = Durability::Fast;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};

    // Network thread only. The body file is opened at the first body byte
    // (or at the end, for an empty body).
    std::optional<AtomicFile> file;
    bool published = false;      // headers of the final response handed over
    bool errorStatus = false;    // status >= 400: the body is not delivered
    bool excess = false;         // more body than announced
    long status = 0;
    std::string reason;
    std::vector<WebHeader> headers;
    std::vector<std::uint8_t> memory;
    std::string writeError;

    // Shared, under `mutex`.
    std::mutex mutex;
    bool headersReady = false;
    long sharedStatus = 0;
    std::vector<WebHeader> sharedHeaders;
    std::int64_t contentLength = -1;
    std::deque<std::vector<std::uint8_t>> chunks;
    std::size_t queued = 0;
    bool paused = false;
    bool finished = false;
    std::string error;
    std::vector<std::uint8_t> finalMemory;

    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> cancelled{false};

    ~Transfer() {
        if (headerList) curl_slist_free_all(headerList);
        if (easy) curl_easy_cleanup(easy);
    }
};

namespace {

using Transfer = WebRequest::Transfer;

// The engine's network thread: owns the curl multi handle and every running
// transfer; the main thread talks to it through small locked queues.
class Network {
public:
    Network() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { Loop(); });
    }
    ~Network() {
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

    void Submit(std::shared_ptr<Transfer> t) { Post([&] { toAdd_.push_back(std::move(t)); }); }
    void Cancel(std::shared_ptr<Transfer> t) { Post([&] { toCancel_.push_back(std::move(t)); }); }
    void Resume(std::shared_ptr<Transfer> t) { Post([&] { toResume_.push_back(std::move(t)); }); }

    // Tells a waiting PumpUntil that something arrived.
    void Signal() {
        {
            std::lock_guard lock(eventMutex_);
            events_.fetch_add(1, std::memory_order_release);
        }
        eventCv_.notify_all();
    }
    std::uint64_t events() const { return events_.load(std::memory_order_acquire); }
    void WaitForEvent(std::uint64_t seen, std::chrono::milliseconds timeout) {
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
    CURL* TakeHandle() {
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

private:
    template <class F>
    void Post(F&& f) {
        {
            std::lock_guard lock(mutex_);
            f();
            pending_.store(true, std::memory_order_release);
        }
        curl_multi_wakeup(multi_);
    }

    // Network thread: a transfer out of the multi handle no longer needs its
    // easy handle; keep it for the next request, or free it (with its
    // buffer) so finished requests the program holds on to stay small.
    void Recycle(Transfer& t) {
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
    void AwaitFollowUp() {
        auto until = std::chrono::steady_clock::now() + kFollowUpWindow;
        while (!pending_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
            int ready = 0;
            curl_multi_poll(multi_, nullptr, 0, 0, &ready);
            if (ready > 0) return;
        }
    }

    void Loop() {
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
                Complete(*t, rc);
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

    void Drop(const std::shared_ptr<Transfer>& t) {
        auto it = running_.find(t->easy);
        if (it == running_.end()) return;
        curl_multi_remove_handle(multi_, t->easy);
        running_.erase(it);
        t->file.reset();
        Recycle(*t);
    }

    void Complete(Transfer& t, CURLcode rc);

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

Network& Net() {
    static Network network;
    return network;
}

std::string Describe(Transfer& t, CURLcode rc) {
    long osErrno = 0;
    curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osErrno);
    std::string detail = t.errbuf[0] ? Trim(t.errbuf) : curl_easy_strerror(rc);
    std::string kind;
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: kind = "name not resolved"; break;
        case CURLE_COULDNT_CONNECT:
            kind = osErrno == ECONNREFUSED ? "connection refused" : "cannot connect";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            // A resolver that never answers is a name that did not resolve.
            kind = detail.rfind("Resolving", 0) == 0 ? "name not resolved (timed out)" : "timed out";
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            kind = (osErrno == ECONNRESET || detail.find("reset") != std::string::npos) ? "connection reset"
                                                                                         : "network error";
            break;
        case CURLE_PARTIAL_FILE: kind = "connection closed early"; break;
        case CURLE_GOT_NOTHING: kind = "connection closed before any response"; break;
        case CURLE_PEER_FAILED_VERIFICATION: kind = "certificate not trusted"; break;
        case CURLE_SSL_CONNECT_ERROR: kind = "TLS handshake failed"; break;
        case CURLE_SSL_CACERT_BADFILE: kind = "cannot read the CA file"; break;
        case CURLE_WRITE_ERROR:
            if (!t.writeError.empty()) return t.writeError + " (" + t.url + ")";
            kind = "write failed";
            break;
        case CURLE_FILE_COULDNT_READ_FILE: kind = "cannot read file"; break;
        case CURLE_TOO_MANY_REDIRECTS: kind = "too many redirects"; break;
        case CURLE_UNSUPPORTED_PROTOCOL: kind = "unsupported protocol"; break;
        case CURLE_URL_MALFORMAT: kind = "malformed URL"; break;
        default: kind = curl_easy_strerror(rc); break;
    }
    if (detail == kind) return kind + " (" + t.url + ")";
    return kind + ": " + detail + " (" + t.url + ")";
}

// Hands the final response's status, headers and announced length over,
// once. Runs at the end of the headers, or at the first body byte for
// schemes without headers (file://).
void Publish(Transfer& t) {
    if (t.published) return;
    t.published = true;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code) t.status = code;
    t.errorStatus = t.status >= 400;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    {
        std::lock_guard lock(t.mutex);
        t.headersReady = true;
        t.sharedStatus = t.status;
        t.sharedHeaders = t.headers;
        t.contentLength = t.errorStatus ? -1 : static_cast<std::int64_t>(length);
    }
    // Only a receiver has something to do before the end.
    if (t.body == WebRequest::Body::Receiver) Net().Signal();
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (the first, or after a redirect or 100 Continue).
        t.headers.clear();
        t.published = false;
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            t.status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
            auto sp2 = line.find(' ', sp + 1);
            t.reason = sp2 == std::string_view::npos ? "" : Trim(line.substr(sp2 + 1));
        }
        return n;
    }
    std::string text = Trim(line);
    if (text.empty()) {
        bool interim = t.status / 100 == 1;
        bool redirect = t.status / 100 == 3 &&
                        std::any_of(t.headers.begin(), t.headers.end(),
                                    [](const WebHeader& h) { return EqualsIgnoreCase(h.name, "Location"); });
        if (!interim && !redirect) Publish(t);
        return n;
    }
    auto colon = text.find(':');
    if (colon != std::string::npos)
        t.headers.push_back({text.substr(0, colon), Trim(std::string_view(text).substr(colon + 1))});
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t.cancelled) return 0;
    Publish(t);
    if (t.errorStatus) {
        size_t keep = std::min(n, kErrorBodyLimit - std::min(kErrorBodyLimit, t.memory.size()));
        t.memory.insert(t.memory.end(), data, data + keep);
        return n;
    }
    switch (t.body) {
        case WebRequest::Body::File:
            try {
                if (!t.file) t.file.emplace(t.filePath, t.fileDurability);
                t.file->Write(data, n);
            } catch (const FileWriteError& e) {
                t.writeError = e.what();
                t.file.reset();
                return 0;
            }
            break;
        case WebRequest::Body::Memory:
            t.memory.insert(t.memory.end(), data, data + n);
            break;
        case WebRequest::Body::Receiver: {
            {
                std::lock_guard lock(t.mutex);
                if (t.queued >= kReceiverHighWater) {
                    t.paused = true;
                    Net().Signal();
                    return CURL_WRITEFUNC_PAUSE;
                }
                t.chunks.emplace_back(reinterpret_cast<std::uint8_t*>(data),
                                      reinterpret_cast<std::uint8_t*>(data) + n);
                t.queued += n;
            }
            Net().Signal();
            break;
        }
    }
    t.received.fetch_add(n, std::memory_order_relaxed);
    return n;
}

// libcurl reports a body longer than its Content-Length only as an
// informational line; watch for it so such a response counts as an error.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type == CURLINFO_TEXT && std::string_view(data, size).find("Excess found") != std::string_view::npos)
        static_cast<Transfer*>(user)->excess = true;
    return 0;
}

void Network::Complete(Transfer& t, CURLcode rc) {
    Publish(t);
    std::string error;
    if (rc != CURLE_OK) {
        error = Describe(t, rc);
    } else if (t.errorStatus) {
        error = "HTTP " + std::to_string(t.status) + (t.reason.empty() ? "" : " " + t.reason) + " (" + t.url + ")";
    } else if (t.excess) {
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        error = "server sent more body than the announced " + std::to_string(length) + " bytes (" + t.url + ")";
    }
    if (t.body == WebRequest::Body::File) {
        if (error.empty()) {
            try {
                if (!t.file) t.file.emplace(t.filePath, t.fileDurability);
                t.file->Commit();
            } catch (const FileWriteError& e) {
                error = std::string(e.what()) + " (" + t.url + ")";
            }
        }
        t.file.reset();
    }
    {
        std::lock_guard lock(t.mutex);
        t.finished = true;
        t.error = std::move(error);
        t.finalMemory = std::move(t.memory);
    }
    Signal();
}

std::vector<std::weak_ptr<WebRequest>>& Live() {
    static std::vector<std::weak_ptr<WebRequest>> live;
    return live;
}

// The runtime pumps the requests once per frame. A runtime reset ends every
// request still running, so none calls back into the torn-down world.
void HookIntoFrames() {
    static bool listening = false;
    if (!listening) {
        listening = true;
        Runtime::AddResetListener([] {
            std::vector<std::weak_ptr<WebRequest>> live;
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
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url)));
}

WebRequest::WebRequest(std::string url) : url_(std::move(url)), options_(defaults()) {}

WebRequest::~WebRequest() {
    if (transfer_ && !done_ && !Network::gone()) {
        transfer_->cancelled = true;
        Net().Cancel(transfer_);
    }
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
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
    CURL* e = t->easy;
    std::string target = NormaliseUrl(url_);
    curl_easy_setopt(e, CURLOPT_URL, target.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.maxRedirects);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, t.get());
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
    if (options_.connectTimeout > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout * 1000));
    if (options_.timeout > 0)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout * 1000));
    if (options_.stallTimeout > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(options_.stallTimeout)));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, options_.stallBytesPerSecond));
    }
    for (const WebHeader& h : requestHeaders_)
        t->headerList = curl_slist_append(t->headerList, (h.name + ": " + h.value).c_str());
    if (t->headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    transfer_ = t;
    Live().push_back(weak_from_this());
    net.Submit(std::move(t));
    return *this;
}

float WebRequest::downloadProgress() const {
    if (done_) return 1.0f;
    if (receiver_) {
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
    done_ = true;
    error_ = std::move(error);
    if (!notify) return;
    if (receiver_ && body_ == Body::Receiver) receiver_->CompleteContent();
    if (completed) {
        auto callback = completed;
        callback(*this);
    }
}

void WebRequest::Abort() {
    if (done_) return;
    if (transfer_ && !Network::gone()) {
        transfer_->cancelled = true;
        Net().Cancel(transfer_);
    }
    done_ = true;
    error_ = "aborted (" + url_ + ")";
}

void WebRequest::Dispose() {
    Abort();
    receiver_ = nullptr;
    completed = nullptr;
    memory_.clear();
    memory_.shrink_to_fit();
}

void WebRequest::Deliver() {
    // A callback that pumps again must not overtake the chunks in hand.
    if (delivering_) return;
    delivering_ = true;
    std::shared_ptr<WebRequest> self = shared_from_this();  // callbacks may release the caller's reference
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
            if (responseHeaders_.size() != t->sharedHeaders.size()) responseHeaders_ = t->sharedHeaders;
        }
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
    if (body_ != Body::Receiver) received_ = t->received.load(std::memory_order_relaxed);

    if (body_ == Body::Receiver && receiver_) {
        if (!contentLengthTold_ && contentLength_ >= 0) {
            contentLengthTold_ = true;
            receiver_->ReceiveContentLength(static_cast<std::uint64_t>(contentLength_));
            if (done_ || !receiver_) return;
        }
        for (auto& chunk : chunks) {
            received_ += chunk.size();
            bool more = receiver_->ReceiveData(chunk.data(), chunk.size());
            if (done_ || !receiver_) return;  // aborted or released from the callback
            if (!more) {
                t->cancelled = true;
                if (!Network::gone()) Net().Cancel(t);
                Finish("transfer stopped by the receiver (" + url_ + ")", false);
                return;
            }
        }
    }
    if (finished) Finish(std::move(error), true);
}

void WebRequest::Pump() {
    auto& live = Live();
    // Callbacks may send new requests, which appends to `live`.
    std::vector<std::weak_ptr<WebRequest>> now(live.begin(), live.end());
    for (auto& weak : now)
        if (auto r = weak.lock())
            if (!r->done_) r->Deliver();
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
        std::uint64_t seen = Net().events();
        Pump();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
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
