#include "net/WebSocket.h"

#include <atomic>
#include <condition_variable>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "engine/Log.h"

namespace Quillan::Net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

struct Url {
    bool tls = false;
    std::string host;        // without brackets
    std::string port;
    // Sent as the Host header of the handshake, so brackets and a written port stay in it.
    std::string hostHeader;  // as written in the URL
    std::string target;      // path and query
};

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

Url ParseUrl(const std::string& url) {
    auto bad = [&](const char* why) {
        return std::invalid_argument("Not a usable WebSocket URL (" + std::string(why) + "): " + url);
    };
    Url u;
    std::string_view rest(url);
    if (rest.substr(0, 5) == "ws://") {
        rest.remove_prefix(5);
    } else if (rest.substr(0, 6) == "wss://") {
        u.tls = true;
        rest.remove_prefix(6);
    } else {
        throw bad("expected ws:// or wss://");
    }
    // A fragment is not part of a request, so it is cut off before the path is split.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::size_t pathStart = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, pathStart);
    u.target = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
    if (u.target[0] == '?') u.target.insert(0, "/");
    if (authority.empty()) throw bad("no host");
    if (authority.find('@') != std::string_view::npos) throw bad("user information is not supported");
    std::string_view port;
    if (authority[0] == '[') {
        // Colons inside the brackets belong to the IPv6 address, so a port is looked for only
        // after the closing bracket.
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) throw bad("unclosed '['");
        u.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') throw bad("junk after the host");
            port = after.substr(1);
            if (port.empty()) throw bad("empty port");
        }
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        u.host = std::string(authority.substr(0, colon));
        port = authority.substr(colon + 1);
        if (port.empty()) throw bad("empty port");
    } else {
        u.host = std::string(authority);
    }
    if (u.host.empty()) throw bad("no host");
    if (!port.empty()) {
        // The digit and length tests come first, so std::stoi gets at most 99999 and cannot throw;
        // 0 and 65536 then fail the range test.
        if (!AllDigits(port) || port.size() > 5 || std::stoi(std::string(port)) < 1 ||
            std::stoi(std::string(port)) > 65535)
            throw bad("bad port");
        u.port = std::string(port);
    } else {
        u.port = u.tls ? "443" : "80";
    }
    u.hostHeader = std::string(authority);
    return u;
}

// The error_code overload makes a host name an ordinary false instead of an exception.
bool IsIpAddress(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// A value handed from the I/O thread to a waiting caller.
template <class T>
class Handoff {
public:
    // The first value stays and later ones are ignored, so an outcome cannot change once a waiter
    // has seen it.
    void Set(T value) {
        std::lock_guard lock(mutex_);
        if (value_) return;
        value_ = std::move(value);
        cv_.notify_all();
    }
    // The value, or nothing when `timeout` passed first.
    std::optional<T> Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The predicate handles a Set that came before the wait as well as spurious wake-ups.
        cv_.wait_for(lock, timeout, [&] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> value_;
};

using Signal = Handoff<bool>;

struct Outgoing {
    std::string text;
    std::function<void(bool)> done;
    bool binary = false;
    bool raw = false;  // the rest of a frame already begun on the socket
};

// Masking keys must not be predictable from earlier frames (a proxy that
// caches by what it sees must not be steerable by the script's data): they
// come from the kernel's cryptographic generator, 64 at a time
// (straight from the kernel: no per-thread generator state to leave behind
// when a sending thread ends).
class MaskKeys {
public:
    std::uint32_t Next() {
        if (used_ + 4 > sizeof bytes_) {
            if (::getrandom(bytes_, sizeof bytes_, 0) != static_cast<ssize_t>(sizeof bytes_))
                throw std::runtime_error("no random bytes for a frame's mask");
            used_ = 0;
        }
        std::uint32_t key;
        std::memcpy(&key, bytes_ + used_, 4);
        used_ += 4;
        return key;
    }

private:
    unsigned char bytes_[256];  // at most 256: the kernel then fills it whole, uninterrupted
    std::size_t used_ = sizeof bytes_;
};

// A client's frame (masked, as the protocol requires) of `payload`.
std::string ClientFrame(std::string_view payload, bool binary, std::uint32_t mask) {
    std::string frame;
    frame.reserve(payload.size() + 14);
    frame += static_cast<char>(binary ? 0x82 : 0x81);
    const std::size_t n = payload.size();
    if (n < 126) {
        frame += static_cast<char>(0x80 | n);
    } else if (n <= 0xffff) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(n >> 8);
        frame += static_cast<char>(n & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((std::uint64_t(n) >> shift) & 0xff);
    }
    char key[4];
    std::memcpy(key, &mask, 4);
    frame.append(key, 4);
    const std::size_t start = frame.size();
    frame.append(payload);
    for (std::size_t i = 0; i < n; ++i) frame[start + i] ^= key[i & 3];
    return frame;
}

}  // namespace

struct Session;

struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
    WebSocket* owner = nullptr;
    std::string url;
    Url parsed;
    asio::io_context ioc{1};
    // Keeps run() from returning while no connection has work pending, so the same thread can
    // serve later Connect calls.
    asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
    std::thread thread;
    std::thread::id threadId;

    // Guards the four settings below, which callers may change from other threads. Connect copies
    // them, so a change takes effect with the next attempt.
    std::mutex configMutex;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10000};
    std::size_t maxMessage = 16 * 1024 * 1024;

    // Set on the I/O thread after the handshake and cleared by a closing caller at once, so Send
    // can refuse a text without posting it.
    std::atomic<bool> open{false};
    std::atomic<bool> stopped{false};
    std::shared_ptr<Session> session;  // I/O thread only

    // Frames in the order Send was called, not yet handed to the session. A
    // post from the I/O thread itself runs only after the handler that made
    // it, so posting each frame would let a frame sent from another thread
    // meanwhile overtake one sent from a handler.
    std::mutex outboxMutex;
    std::deque<Outgoing> outbox;
    // Queues a frame; true when the caller must post a Drain.
    bool Post(Outgoing item) {
        std::lock_guard lock(outboxMutex);
        return PostLocked(std::move(item));
    }
    bool PostLocked(Outgoing item) {
        outbox.push_back(std::move(item));
        return outbox.size() == 1;
    }

    // Direct sends: while a plain connection's writing side is idle (nothing
    // queued or being written, no control frame being answered, no close
    // begun), a small frame is written by the sending thread itself instead
    // of waking the I/O thread for it, which saves that hand-off on every
    // round trip. The I/O thread clears `directFd` (under outboxMutex) before
    // it writes anything, so the two never write at the same time.
    // A frame that follows another within moments goes through the I/O
    // thread, where a burst leaves corked in full segments.
    int directFd = -1;  // under outboxMutex; -1: send through the I/O thread
    std::chrono::steady_clock::time_point lastSend;  // under outboxMutex
    MaskKeys maskKeys;  // under outboxMutex
    // Writes the frame now when it may; false when it must be queued.
    bool SendDirect(std::string& payload, bool binary);
    void Drain();  // I/O thread

    bool OnIoThread() const { return std::this_thread::get_id() == threadId; }

    // An exception leaving a handler would escape ioc.run() and terminate the program, so it is
    // logged here instead.
    template <class F>
    void Guarded(const char* what, F&& call) {
        try {
            call();
        } catch (const std::exception& e) {
            virel::Debug::LogException(std::string("WebSocket ") + what + " handler failed: " + e.what());
        } catch (...) {
            virel::Debug::LogException(std::string("WebSocket ") + what + " handler failed");
        }
    }

    void RaiseOpen() {
        if (stopped || !owner->OnOpen) return;
        Guarded("open", [&] { owner->OnOpen(*owner); });
    }
    void RaiseError(const std::string& message) {
        if (stopped || !owner->OnError) return;
        Guarded("error", [&] { owner->OnError(*owner, message); });
    }
    void RaiseClose(int code, const std::string& reason) {
        if (stopped || !owner->OnClose) return;
        Guarded("close", [&] { owner->OnClose(*owner, code, reason); });
    }
    void RaiseBinary(const std::string& bytes) {
        if (stopped || !owner->OnBinary) return;
        try {
            owner->OnBinary(*owner, bytes);
        } catch (const std::exception& e) {
            RaiseError(e.what());
        } catch (...) {
            RaiseError("binary message handler failed");
        }
    }
    void RaiseMessage(const std::string& text) {
        if (stopped || !owner->OnMessage) return;
        // A failing message handler is reported as an error; reading goes on.
        try {
            owner->OnMessage(*owner, text);
        } catch (const std::exception& e) {
            RaiseError(e.what());
        } catch (...) {
            RaiseError("message handler failed");
        }
    }
};

// One connection attempt and, once open, the connection. Lives on the I/O
// thread; every member is touched there only.
struct Session : std::enable_shared_from_this<Session> {
    using Done = std::function<void(const std::string& error)>;

    // impl is only a reference: the I/O thread's function owns the Impl for as long as run() is
    // executing handlers.
    explicit Session(WebSocket::Impl& impl_) : impl(impl_), closeTimer(impl_.ioc) {}
    virtual ~Session() = default;

    // Begins the attempt and reports through done, with an empty string for success or the error
    // text.
    virtual void Start(Done done) = 0;
    virtual void Enqueue(Outgoing item) = 0;
    virtual void RequestClose() = 0;

    // An ended session has already signalled its waiters, so a late one is released at once
    // instead of running into its timeout.
    void AddCloseWaiter(std::shared_ptr<Signal> waiter) {
        if (ended) {
            waiter->Set(true);
        } else {
            closeWaiters.push_back(std::move(waiter));
        }
    }

    WebSocket::Impl& impl;
    asio::steady_timer closeTimer;
    // opened stays true after the connection has ended, so code that needs a live connection must
    // test ended as well.
    bool opened = false;
    bool ended = false;
    bool closeRequested = false;
    bool closeSent = false;
    std::vector<std::shared_ptr<Signal>> closeWaiters;
};

bool WebSocket::Impl::SendDirect(std::string& payload, bool binary) {
    // Small frames, with little waiting in the socket, so that the kernel
    // takes the whole frame at once.
    constexpr std::size_t kLargestDirect = 16 * 1024;
    constexpr int kMostUnsent = 16 * 1024;
    constexpr std::chrono::microseconds kBurstGap{20};
    std::unique_lock lock(outboxMutex);
    const auto now = std::chrono::steady_clock::now();
    const bool burst = now - lastSend < kBurstGap;
    lastSend = now;
    if (directFd < 0 || burst || !outbox.empty() || payload.size() > kLargestDirect) return false;
    int unsent = 0;
    if (::ioctl(directFd, SIOCOUTQ, &unsent) != 0 || unsent > kMostUnsent) return false;
    std::string frame = ClientFrame(payload, binary, maskKeys.Next());
    const ssize_t n = ::send(directFd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(frame.size())) return true;
    // Part of it or nothing: the I/O thread writes the rest (or reports the
    // failure), and everything after it goes through the I/O thread too.
    directFd = -1;
    const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (PostLocked(Outgoing{frame.substr(written), nullptr, binary, true})) {
        lock.unlock();
        asio::post(ioc, [self = shared_from_this()] { self->Drain(); });
    }
    return true;
}

void WebSocket::Impl::Drain() {
    std::deque<Outgoing> items;
    {
        std::lock_guard lock(outboxMutex);
        items.swap(outbox);
        if (!items.empty()) directFd = -1;  // the I/O thread writes now
    }
    for (auto& item : items) {
        if (session) {
            session->Enqueue(std::move(item));
        } else if (item.done) {
            item.done(false);
        }
    }
}

namespace {

template <bool Tls>
class StreamSession final : public Session {
public:
    using Lowest = beast::tcp_stream;
    using Stream = std::conditional_t<Tls, websocket::stream<beast::ssl_stream<Lowest>>, websocket::stream<Lowest>>;

    StreamSession(WebSocket::Impl& impl_, std::shared_ptr<ssl::context> context, Url url,
                  std::vector<std::pair<std::string, std::string>> headers, std::chrono::milliseconds timeout,
                  std::size_t maxMessage)
        : Session(impl_),
          context_(std::move(context)),
          url_(std::move(url)),
          headers_(std::move(headers)),
          timeout_(timeout),
          maxMessage_(maxMessage),
          resolver_(impl_.ioc) {
        if constexpr (Tls) {
            stream_ = std::make_unique<Stream>(impl_.ioc, *context_);
        } else {
            stream_ = std::make_unique<Stream>(impl_.ioc);
        }
    }

    void Start(Done done) override {
        done_ = std::move(done);
        resolver_.async_resolve(url_.host, url_.port,
                                [self = Self()](beast::error_code ec, tcp::resolver::results_type results) {
                                    self->OnResolve(ec, std::move(results));
                                });
    }

    void Enqueue(Outgoing item) override {
        // Texts queued before a close request still go out, but none may join behind them.
        if (!opened || ended || closeRequested) {
            if (item.done) item.done(false);
            return;
        }
        queue_.push_back(std::move(item));
        if (!writing_) WriteNext();
    }

    void RequestClose() override {
        if (ended || closeRequested) return;
        closeRequested = true;
        EndDirect();
        impl.open = false;
        if (!opened) {
            // Still connecting: give up on the attempt.
            ForceClose();
            return;
        }
        closeTimer.expires_after(std::chrono::seconds(2));
        closeTimer.async_wait([self = Self()](beast::error_code ec) {
            if (!ec && !self->ended) self->ForceClose();
        });
        if (!writing_) SendClose();
    }

    ~StreamSession() override { EndDirect(); }

private:
    // Lets other threads write frames straight to the socket while nothing
    // else writes to it (plain connections only: TLS state is this thread's).
    // They write through a duplicate of the socket's descriptor that only
    // EndDirect closes, under the lock, so its number cannot be reused by a
    // file opened elsewhere while a sender still holds it (the stream closes
    // its own descriptor by itself when the server breaks the protocol).
    void AllowDirect(bool on) {
        if constexpr (Tls) return;
        std::lock_guard lock(impl.outboxMutex);
        if (on && opened && !ended && !closeRequested && !writing_ && queue_.empty() && impl.outbox.empty()) {
            if (directFd_ < 0 && lowest().socket().is_open())
                directFd_ = ::fcntl(lowest().socket().native_handle(), F_DUPFD_CLOEXEC, 0);
            if (directFd_ >= 0) impl.directFd = directFd_;
        } else if (directFd_ >= 0 && impl.directFd == directFd_) {
            impl.directFd = -1;
        }
    }
    // For good: the connection is closing or closed.
    void EndDirect() {
        if constexpr (Tls) return;
        std::lock_guard lock(impl.outboxMutex);
        if (directFd_ < 0) return;
        if (impl.directFd == directFd_) impl.directFd = -1;
        ::close(directFd_);
        directFd_ = -1;
    }

    std::shared_ptr<StreamSession> Self() { return std::static_pointer_cast<StreamSession>(shared_from_this()); }

    Lowest& lowest() { return beast::get_lowest_layer((*stream_)); }

    // Ends an attempt that never opened: the message goes to done and no close event is raised.
    // done_ is moved out before the call, so it cannot be called a second time.
    void Fail(const char* step, beast::error_code ec, const std::string& detail = {}) {
        std::string message = "WebSocket connection to " + impl.url + " failed at " + step + ": " + ec.message();
        if (!detail.empty()) message += " (" + detail + ")";
        ended = true;
        ForceClose();
        auto done = std::move(done_);
        if (done) done(message);
        for (auto& w : closeWaiters) w->Set(true);
        closeWaiters.clear();
    }

    void OnResolve(beast::error_code ec, tcp::resolver::results_type results) {
        if (ec) return Fail("resolve", ec);
        // Catches a close request that came when the resolve result was already on its way and
        // could no longer be cancelled.
        if (closeRequested) return Fail("connect", asio::error::operation_aborted);
        // One deadline covers the TCP connect and the TLS handshake together; Handshake lifts it.
        lowest().expires_after(timeout_);
        lowest().async_connect(results, [self = Self()](beast::error_code e, const tcp::endpoint&) {
            self->OnConnect(e);
        });
    }

    void OnConnect(beast::error_code ec) {
        if (ec) return Fail("connect", ec);
        beast::error_code ignore;
        // Small frames go out at once instead of being held back to fill a packet. A failure to
        // set this is not worth losing the connection, so it is ignored.
        lowest().socket().set_option(tcp::no_delay(true), ignore);
        if constexpr (Tls) {
            auto& tls = (*stream_).next_layer();
            // The server name extension carries host names, not addresses. It lets a server with
            // several names pick the matching certificate.
            if (!IsIpAddress(url_.host)) SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str());
            // Two checks work together: verify_peer requires a valid certificate chain, and the
            // callback requires the certificate to name url_.host.
            tls.set_verify_mode(ssl::verify_peer);
            tls.set_verify_callback(ssl::host_name_verification(url_.host));
            tls.async_handshake(ssl::stream_base::client, [self = Self()](beast::error_code e) {
                if (e) return self->Fail("TLS handshake", e);
                self->Handshake();
            });
        } else {
            Handshake();
        }
    }

    void Handshake() {
        lowest().expires_never();
        auto opt = websocket::stream_base::timeout::suggested(beast::role_type::client);
        opt.handshake_timeout = timeout_;
        (*stream_).set_option(opt);
        (*stream_).set_option(websocket::stream_base::decorator([headers = headers_](websocket::request_type& req) {
            req.set(http::field::user_agent, "Quillan");
            for (const auto& [name, value] : headers) req.set(name, value);
        }));
        response_.result(0u);  // stays 0 unless the server answers (a default response reads 200 OK)
        (*stream_).async_handshake(response_, url_.hostHeader, url_.target, [self = Self()](beast::error_code ec) {
            self->OnHandshake(ec);
        });
    }

    void OnHandshake(beast::error_code ec) {
        if (ec) {
            std::string detail;
            if (response_.result_int() != 0)
                detail = "HTTP " + std::to_string(response_.result_int()) + " " + std::string(response_.reason());
            return Fail("WebSocket handshake", ec, detail);
        }
        opened = true;
        // A ping or close from the server is answered by the stream itself:
        // no direct send may be written meanwhile (allowed again once read).
        (*stream_).control_callback([this](websocket::frame_type, beast::string_view) { AllowDirect(false); });
        // The limit is kept here, message by message, so that a long message
        // can be skipped instead of failing the connection.
        (*stream_).read_message_max(0);
        impl.open = !closeRequested;
        auto done = std::move(done_);
        if (done) done({});
        AllowDirect(true);
        Read();
    }

    // Reading in pieces lets OnRead apply the size limit before a whole message has been gathered
    // in memory.
    void Read() {
        constexpr std::size_t kChunk = 64 * 1024;
        (*stream_).async_read_some(buffer_, kChunk,
                                   [self = Self()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (ec) return End(ec);
        AllowDirect(true);  // the stream has finished answering any control frame
        if (discarded_ > 0 || buffer_.size() > maxMessage_) {
            discarded_ += buffer_.size();
            buffer_.consume(buffer_.size());
        }
        if ((*stream_).is_message_done()) {
            if (discarded_ > 0) {
                const std::size_t size = discarded_;
                discarded_ = 0;
                impl.RaiseError("WebSocket message from " + impl.url + " of " + std::to_string(size) +
                                " bytes discarded: longer than the limit of " + std::to_string(maxMessage_) +
                                " bytes");
            } else if ((*stream_).got_text()) {
                std::string text = beast::buffers_to_string(buffer_.data());
                buffer_.consume(buffer_.size());
                impl.RaiseMessage(text);
            } else {
                std::string bytes = beast::buffers_to_string(buffer_.data());
                buffer_.consume(buffer_.size());
                impl.RaiseBinary(bytes);
            }
        }
        if (!ended) Read();
    }

    // While frames queue up, the socket is corked, so that a burst of small
    // frames leaves in full segments (the peer reads far fewer of them);
    // uncorked when the queue is empty, so a lone frame is not held back.
    void Cork(bool on) {
        if (corked_ == on) return;
        corked_ = on;
        const int value = on ? 1 : 0;
        ::setsockopt(lowest().socket().native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    }

    void WriteNext() {
        writing_ = true;
        if (queue_.front().raw) return OnWrite(WriteRest(queue_.front().text));
        if (queue_.size() > 1) Cork(true);
        (*stream_).binary(queue_.front().binary);
        (*stream_).async_write(asio::buffer(queue_.front().text),
                        [self = Self()](beast::error_code ec, std::size_t) { self->OnWrite(ec); });
    }

    void OnWrite(beast::error_code ec) {
        Outgoing item = std::move(queue_.front());
        queue_.pop_front();
        writing_ = false;
        if (item.done) item.done(!ec);
        if (ec || ended) {
            if (ec && !ended && !closeRequested) impl.RaiseError("WebSocket send to " + impl.url + " failed: " + ec.message());
            FailQueued();
            if (!ended) ForceClose();
            return;
        }
        if (!queue_.empty()) {
            WriteNext();
            return;
        }
        Cork(false);
        if (closeRequested && !closeSent) {
            SendClose();
        }
        AllowDirect(true);
    }

    // The rest of a frame another thread began: written before this thread
    // does anything else, so that no frame of the stream's own (a pong) can
    // come between its parts. Bounded: a peer that reads nothing for two
    // seconds fails the connection.
    beast::error_code WriteRest(const std::string& bytes) {
        const int fd = lowest().socket().native_handle();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return beast::error_code(errno, boost::system::system_category());
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return asio::error::timed_out;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
        return {};
    }

    // On success nothing is left to do here, since the pending read ends by itself and calls End.
    void SendClose() {
        closeSent = true;
        (*stream_).async_close(websocket::close_code::normal, [self = Self()](beast::error_code ec) {
            if (ec) self->ForceClose();
        });
    }

    void ForceClose() {
        EndDirect();
        beast::error_code ignore;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignore);
        lowest().socket().close(ignore);
        resolver_.cancel();
    }

    // The queue is swapped out first, so the callbacks run over a list that nothing else can
    // change.
    void FailQueued() {
        std::deque<Outgoing> failed;
        failed.swap(queue_);
        for (auto& item : failed)
            if (item.done) item.done(false);
    }

    void End(beast::error_code ec) {
        if (ended) return;
        ended = true;
        EndDirect();
        impl.open = false;
        closeTimer.cancel();
        if (!writing_) FailQueued();  // an in-flight write reports in OnWrite
        ForceClose();
        // After our own close handshake the pending read ends as aborted.
        const bool clean = ec == websocket::error::closed || (closeSent && ec == asio::error::operation_aborted);
        if (!clean && !closeRequested) impl.RaiseError("WebSocket connection to " + impl.url + " lost: " + ec.message());
        int code = clean ? static_cast<int>((*stream_).reason().code) : 1006;
        if (code == 0) code = 1005;
        impl.RaiseClose(code, std::string((*stream_).reason().reason.c_str()));
        for (auto& w : closeWaiters) w->Set(true);
        closeWaiters.clear();
    }

    std::shared_ptr<ssl::context> context_;
    Url url_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::chrono::milliseconds timeout_;
    std::size_t maxMessage_;
    std::size_t discarded_ = 0;  // bytes of the message being skipped
    tcp::resolver resolver_;
    std::unique_ptr<Stream> stream_;
    beast::flat_buffer buffer_;
    websocket::response_type response_;
    Done done_;
    std::deque<Outgoing> queue_;
    bool corked_ = false;
    bool writing_ = false;
    int directFd_ = -1;  // the duplicate other threads write through; -1: none
};

}  // namespace

WebSocket::WebSocket(std::string url) : impl_(std::make_shared<Impl>()) {
    // Parsing comes before the thread is started, so a URL that throws leaves no running thread
    // behind.
    impl_->parsed = ParseUrl(url);
    impl_->url = std::move(url);
    impl_->owner = this;
    // The thread's own copy of the pointer keeps Impl alive until run() returns, even if the
    // WebSocket is gone by then.
    impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
    // Handlers run only for work posted after this line, so they see it.
    impl_->threadId = impl_->thread.get_id();
}

// Shutdown ends the connection and the callbacks first; dropping the work guard and stopping the
// context then let run() return. A WebSocket destroyed inside one of its handlers is on the I/O
// thread, which cannot join itself.
WebSocket::~WebSocket() {
    Shutdown();
    impl_->work.reset();
    impl_->ioc.stop();
    if (impl_->OnIoThread()) {
        impl_->thread.detach();  // the thread holds the state until it returns
    } else {
        impl_->thread.join();
    }
}

const std::string& WebSocket::url() const { return impl_->url; }

// Names are compared without regard to case, so setting cookie after Cookie replaces the value
// instead of adding a second header.
void WebSocket::SetHeader(const std::string& name, const std::string& value) {
    std::lock_guard lock(impl_->configMutex);
    for (auto& h : impl_->headers) {
        if (beast::iequals(h.first, name)) {
            h.second = value;
            return;
        }
    }
    impl_->headers.emplace_back(name, value);
}

// The file adds to the system's default certificates and is used for wss URLs only. It is loaded
// by Connect, so a file that cannot be read shows up there as a failed TLS setup.
void WebSocket::SetCaFile(const std::string& path) {
    std::lock_guard lock(impl_->configMutex);
    impl_->caFile = path;
}

void WebSocket::SetConnectTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(impl_->configMutex);
    impl_->connectTimeout = timeout;
}

void WebSocket::SetMaxMessageSize(std::size_t bytes) {
    std::lock_guard lock(impl_->configMutex);
    impl_->maxMessage = bytes;
}

// Blocks while the I/O thread makes the attempt. The result is set after the open or error handler
// has returned, so that handler is finished when Connect returns, unless the wait ran out first.
bool WebSocket::Connect() {
    auto impl = impl_;
    // Waiting here would block the very thread that has to carry out the attempt.
    if (impl->OnIoThread()) {
        impl->RaiseError("WebSocket Connect cannot be called from an event handler");
        return false;
    }
    if (impl->open) return true;

    std::vector<std::pair<std::string, std::string>> headers;
    std::string caFile;
    std::chrono::milliseconds timeout;
    std::size_t maxMessage;
    {
        std::lock_guard lock(impl->configMutex);
        headers = impl->headers;
        caFile = impl->caFile;
        timeout = impl->connectTimeout;
        maxMessage = impl->maxMessage;
    }

    auto result = std::make_shared<Handoff<std::string>>();
    // Resolving has no time bound of its own; the rest is bounded by `timeout`.
    const auto bound = timeout * 2 + std::chrono::seconds(30);
    std::shared_ptr<Session> session;
    try {
        if (impl->parsed.tls) {
            auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
            context->set_default_verify_paths();
            if (!caFile.empty()) context->load_verify_file(caFile);
            session = std::make_shared<StreamSession<true>>(*impl, std::move(context), impl->parsed, headers, timeout,
                                                                 maxMessage);
        } else {
            session = std::make_shared<StreamSession<false>>(*impl, nullptr, impl->parsed, headers, timeout,
                                                              maxMessage);
        }
    } catch (const std::exception& e) {
        std::string message = "WebSocket connection to " + impl->url + " failed at TLS setup: " + e.what();
        // Posted rather than raised directly, so that this error also reaches its handler on the
        // I/O thread.
        asio::post(impl->ioc, [impl, message, result] {
            impl->RaiseError(message);
            result->Set(message);
        });
        result->Wait(bound);
        return false;
    }

    asio::post(impl->ioc, [impl, session, result] {
        // A previous session that is still connecting or closing is asked to end; its pending
        // handlers keep it alive until it has.
        if (impl->session && !impl->session->ended) impl->session->RequestClose();
        impl->session = session;
        session->Start([impl, result](const std::string& error) {
            if (error.empty()) {
                impl->RaiseOpen();
            } else {
                impl->RaiseError(error);
            }
            result->Set(error);
        });
    });
    // With the default timeout of 10 seconds this waits up to 2 * 10 + 30 = 50 seconds. No result
    // within that time counts as failure.
    auto error = result->Wait(bound);
    return error && error->empty();
}

void WebSocket::Close() {
    auto impl = impl_;
    impl->open = false;
    auto waiter = std::make_shared<Signal>();
    asio::post(impl->ioc, [impl, waiter] {
        impl->Drain();  // frames sent before Close go first
        if (!impl->session) {
            waiter->Set(true);
            return;
        }
        impl->session->AddCloseWaiter(waiter);
        impl->session->RequestClose();
    });
    if (!impl->OnIoThread()) waiter->Wait(std::chrono::seconds(3));
}

void WebSocket::CloseAsync() {
    auto impl = impl_;
    impl->open = false;
    asio::post(impl->ioc, [impl] {
        impl->Drain();
        if (impl->session) impl->session->RequestClose();
    });
}

bool WebSocket::Send(std::string text) {
    auto impl = impl_;
    if (!impl->open) return false;
    if (impl->SendDirect(text, false)) return true;
    if (impl->Post(Outgoing{std::move(text), nullptr})) asio::post(impl->ioc, [impl] { impl->Drain(); });
    return true;
}

bool WebSocket::SendBinary(std::string bytes) {
    auto impl = impl_;
    if (!impl->open) return false;
    if (impl->SendDirect(bytes, true)) return true;
    if (impl->Post(Outgoing{std::move(bytes), nullptr, true})) asio::post(impl->ioc, [impl] { impl->Drain(); });
    return true;
}

void WebSocket::SendAsync(std::string text, std::function<void(bool)> completed) {
    auto impl = impl_;
    if (!impl->open) {
        if (completed) completed(false);
        return;
    }
    if (impl->Post(Outgoing{std::move(text), std::move(completed)})) asio::post(impl->ioc, [impl] { impl->Drain(); });
}

bool WebSocket::IsConnected() const { return impl_->open; }

// Ends the connection and then silences the callbacks; a repeated call returns at once.
void WebSocket::Shutdown() {
    auto impl = impl_;
    if (impl->stopped) return;
    // Close comes before stopped is set, so a caller on another thread still gets the close event.
    // Called from a handler, Close does not wait, and events after that handler are suppressed.
    Close();
    impl->stopped = true;
    if (impl->OnIoThread()) return;
    // Once this runs, no handler is running, and `stopped` keeps later ones out.
    auto barrier = std::make_shared<Signal>();
    asio::post(impl->ioc, [barrier] { barrier->Set(true); });
    barrier->Wait(std::chrono::seconds(3));
}

}  // namespace Quillan::Net
