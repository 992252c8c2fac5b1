#pragma once
// HTTP GET requests that never block the frame.
//
//   auto req = virel::WebRequest::Get(url);
//   req->SetRequestHeader("Range", "bytes=1000-");
//   req->SetReceiver(&task);          // or SetBodyToFile(path); memory is the default
//   req->Send();
//   co_await req;                      // or poll req->IsDone() once per frame
//   if (!req->error().empty()) ...
//
// Transfers run on one engine network thread (libcurl's multi interface).
// Everything the program sees happens on the main thread inside
// WebRequest::Pump(), which the runtime calls once per frame (early phase):
// the receiver's callbacks, the state behind the queries, and `completed`.
// A request's state therefore changes only between frames.
//
// Failures never leave a request hanging: connection refused, name not
// resolved, a reset or an early close mid-body, more body than the server
// announced, time-outs, a file that cannot be written, and HTTP status 400 and
// above all end the request with IsDone() true and a non-empty error() that
// names the URL.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/io/AtomicFile.h"

namespace virel {

class AssetBundle;
class Texture2D;
class AudioClip;

// Receives a response body chunk by chunk, on the main thread.
//
// Order of calls for one request: ReceiveContentLength (once, when the server
// announced a length), ReceiveData (zero or more times, in body order), then
// CompleteContent exactly once when the transfer has ended - whether it
// succeeded or failed; the request's error() is already set when it runs, so
// an empty error() there means the body is whole. After the program ends the
// transfer itself (Abort, Dispose, destroying the request, or ReceiveData
// answering false) the receiver hears nothing more.
//
// With a status of 400 or above the body is not handed to the receiver.
class DownloadHandler {
public:
    virtual ~DownloadHandler() = default;
    // Announced body length (Content-Length; for a ranged request the length
    // of the range being sent).
    virtual void ReceiveContentLength(std::uint64_t contentLength) { (void)contentLength; }
    // One chunk; answer false to stop the transfer.
    virtual bool ReceiveData(const std::uint8_t* data, std::size_t length) = 0;
    virtual void CompleteContent() {}
    // Progress 0..1 as the receiver sees it; negative lets the request compute
    // it from the announced length.
    virtual float GetProgress() { return -1.0f; }
};

struct WebHeader {
    std::string name;
    std::string value;
};

// Process-wide defaults, taken by each request when it is created.
struct WebRequestDefaults {
    // Seconds to establish the connection (0 = libcurl's default of 300).
    double connectTimeout = 15;
    // The transfer fails when fewer than `stallBytesPerSecond` arrive for
    // `stallTimeout` seconds (0 = never).
    double stallTimeout = 30;
    long stallBytesPerSecond = 1;
    // Whole request in seconds (0 = no limit).
    double timeout = 0;
    // Extra CA certificates (PEM file) trusted for https in addition to the
    // system's; empty = the system's only. Verification is always on.
    std::string caFile;
    // Redirects followed before failing.
    long maxRedirects = 5;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    enum class Body { Memory, File, Receiver };

    // A GET request for `url` (http, https, or file:// / an absolute path).
    static std::shared_ptr<WebRequest> Get(std::string url);

    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // --- before Send ---
    void SetRequestHeader(std::string name, std::string value);
    // The body goes to the file `path` (created, or replaced). The file
    // appears under its name only once the body is whole, so a failed
    // request (or a crash) leaves no partial file and an existing file
    // untouched. Durable also flushes it to the device before the request
    // completes (engine/io/AtomicFile.h).
    void SetBodyToFile(std::string path, Durability durability = Durability::Fast);
    // The body goes to `receiver`, which must stay alive until the request is
    // done, aborted or released (the request does not own it).
    void SetReceiver(DownloadHandler* receiver);
    // Default: the body is kept in memory (text(), data(), the decoders).
    void SetBodyToMemory();
    void SetTimeout(double seconds);
    void SetConnectTimeout(double seconds);
    void SetStallTimeout(double seconds, long bytesPerSecond = 1);
    void SetCaFile(std::string path);
    // Starts the transfer. A second Send does nothing.
    WebRequest& Send();

    // --- queries (main thread) ---
    const std::string& url() const { return url_; }
    Body body() const { return body_; }
    bool IsSent() const { return sent_; }
    bool IsDone() const { return done_; }
    bool isDone() const { return done_; }
    // Empty while there is no error.
    const std::string& error() const { return error_; }
    // 0..1; 1 once done.
    float downloadProgress() const;
    // Body bytes received so far (what reached the file, receiver or memory).
    std::uint64_t downloadedBytes() const { return received_; }
    // Announced body length, or -1 when none was announced (yet).
    std::int64_t contentLength() const { return contentLength_; }
    // HTTP status (0 before the headers arrived and for file:// requests).
    long responseCode() const { return status_; }
    // Response headers of the final response, in arrival order.
    const std::vector<WebHeader>& GetResponseHeaders() const { return responseHeaders_; }
    // The first header of that name, compared ignoring case; empty if none.
    std::string GetResponseHeader(std::string_view name) const;

    // --- memory body ---
    const std::vector<std::uint8_t>& data() const { return memory_; }
    std::string text() const { return std::string(memory_.begin(), memory_.end()); }
    // The body decoded (WebDecode.cpp); none, with an engine error line, when
    // the request failed or the body is not of that kind.
    std::shared_ptr<AssetBundle> GetAssetBundle() const;
    std::shared_ptr<Texture2D> GetTexture() const;
    std::shared_ptr<AudioClip> GetAudioClip() const;  // WAV, or the engine's clip format

    // Runs once on the main thread when the transfer has ended, after the
    // receiver's CompleteContent; not when the program ended it (Abort,
    // Dispose, a receiver answering false).
    std::function<void(WebRequest&)> completed;

    // Ends the transfer now: done, error "aborted", no further callbacks.
    void Abort();
    // Abort and drop the receiver, the body and the callbacks.
    void Dispose();

    // --- engine side ---
    // Delivers what the network thread has received to every live request.
    // Main thread; the runtime calls it once per frame.
    static void Pump();
    // Pumps until `done` answers true or `timeoutSeconds` pass, sleeping
    // while nothing arrives. For tools, tests and benchmarks that have no
    // frame loop. Answers `done()`.
    static bool PumpUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Requests sent and not yet done.
    static std::size_t activeCount();
    static WebRequestDefaults& defaults();

    struct Transfer;  // shared with the network thread

private:
    explicit WebRequest(std::string url);
    void Deliver();
    void Finish(std::string error, bool notify);

    std::string url_;
    std::vector<WebHeader> requestHeaders_;
    Body body_ = Body::Memory;
    std::string filePath_;
    Durability fileDurability_ = Durability::Fast;
    DownloadHandler* receiver_ = nullptr;
    WebRequestDefaults options_;

    bool sent_ = false;
    bool done_ = false;
    bool contentLengthTold_ = false;
    bool delivering_ = false;
    std::string error_;
    std::uint64_t received_ = 0;
    std::int64_t contentLength_ = -1;
    long status_ = 0;
    std::vector<WebHeader> responseHeaders_;
    std::vector<std::uint8_t> memory_;
    std::shared_ptr<Transfer> transfer_;
};

}  // namespace virel
