#pragma once
// One content file fetched over HTTP into a temporary file beside its final
// path (named by the expected checksum text), resumed with a byte range,
// verified by length and CRC-32, and moved into place.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/web/WebRequest.h"
#include "update/FileIO.h"
#include "update/FileRoute.h"
#include "update/StreamDigest.h"
#include "update/UpdateFailure.h"

namespace pravel {

class Download : public virel::DownloadHandler, public std::enable_shared_from_this<Download> {
public:
    Download();
    ~Download() override;
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    std::int32_t id = 0;
    std::string error;         // empty while all is well
    // What kind of failure `error` describes (meaningful while it is set).
    FailureKind failure = FailureKind::Network;
    std::int64_t len = 0;      // expected length
    std::string hash;          // expected CRC-32 text; also the temporary file's name
    std::string url;            // of the server in use
    // The file's URL on every content server, in order (mirrors); empty: `url` only.
    std::vector<std::string> urls;
    // Expected SHA-256 text from the signed list; empty: not checked.
    std::string sha256;
    std::int64_t position = 0;  // bytes in the temporary file
    std::string name;           // as in the version list
    std::string savePath;       // final path
    // Runs once, when the file has been verified and moved.
    std::function<void(Download&)> completed;
    // A frame fetched in place of the file (update/FileRoute.h); the fields
    // above then describe the frame until the route gives way to the file.
    std::shared_ptr<const FileRoute> route;
    // Runs when the task turns to the plain file, with the frame's length.
    std::function<void(Download&, std::int64_t frameLen)> resized;
    // Runs when the route's frame is verified and its decoding has begun in
    // the background: the task no longer needs a download slot.
    std::function<void(Download&)> transferred;
    // The route's frame is being decoded (the task is not finished yet).
    bool applying() const { return _applying.valid(); }
    // The file's own record, whichever route it takes.
    const std::string& fileHash() const { return route ? route->hash : hash; }
    std::int64_t fileLen() const { return route ? route->len : len; }

    // "<directory of savePath>/<hash>".
    std::string tempPath() const;
    bool finished() const { return _finished; }
    bool running() const { return _running; }
    // The file has been verified and moved to savePath.
    bool verified() const { return _verified; }

    // Opens the temporary file and starts (or resumes) the request; with a
    // complete temporary file it verifies at once without a request.
    void Start();
    // Per-frame check of the request.
    void Update();
    // Ends the task, keeping the temporary file for a later resume.
    void Dispose();
    // A fresh, idle task for the same file.
    std::shared_ptr<Download> Clone() const;
    void Retry();
    // Goes on with the next server's URL (after a failure on this one); the
    // temporary file keeps its bytes, so the next request resumes after them.
    void NextServer();
    void Complete(bool stop);
    // Verifies the temporary file and finishes the task.
    void CheckError();
    std::string ToString() const;

    // The request's body, chunk by chunk.
    void ReceiveContentLength(std::uint64_t contentLength) override;
    bool ReceiveData(const std::uint8_t* data, std::size_t length) override;
    void CompleteContent() override;
    float GetProgress() override;
    // The body goes to the temporary file and is never kept in memory.
    const std::vector<std::uint8_t>* GetData() const { return nullptr; }

private:
    std::shared_ptr<virel::WebRequest> _request;
    std::unique_ptr<File> _stream;
    // Received bytes not yet written: chunks are small, the file gets few large writes.
    std::vector<std::uint8_t> _pending;
    void FlushPending();
    // After a failure of the route's frame: fetch the plain file instead.
    void LeaveRoute();
    // Takes up a finished decoding; `wait` waits for one still running.
    void TakeApplied(bool wait);
    // The file is in place: the task is verified and `completed` runs.
    void Verified();
    // Records a failure unless one is already recorded.
    void Fail(FailureKind kind, std::string text);
    bool _running = false;
    bool _finished = false;
    bool _verified = false;
    // Bytes on disk when the request was sent (the "Range" start).
    std::int64_t _requestStart = 0;
    bool _sawFirstChunk = false;
    std::size_t _server = 0;  // index into urls
    // What the requests ask for: `url`, or after a wrong answer a one-off
    // form of it that no cache holds.
    std::string _asked;
    // Digests of the bytes written so far (signed content only).
    std::unique_ptr<StreamDigest> _digest;
    // The route's frame being decoded: its error text, empty when done.
    std::future<std::string> _applying;
};

}  // namespace pravel
