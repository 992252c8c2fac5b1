#include "update/Download.h"

#include <algorithm>
#include <filesystem>

#include "engine/Log.h"
#include "update/ContentTrust.h"
#include "update/RouteApplier.h"
#include "update/ContentURL.h"
#include "update/RetryPolicy.h"
#include "update/Sha256.h"
#include "update/Utility.h"
#include "update/Versions.h"

namespace pravel {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kWriteBlock = 1u << 20;
// Files larger than this are hashed in the background while they arrive.
constexpr std::int64_t kBackgroundDigest = 4ll << 20;
}  // namespace

Download::Download() = default;

Download::~Download() {
    if (_request) _request->Dispose();
    // The decoding writes beside savePath: it ends before the task goes.
    if (_applying.valid()) _applying.wait();
}

std::string Download::tempPath() const {
    return fs::path(savePath).parent_path().string() + "/" + hash;
}

void Download::Start() {
    if (_running) return;
    // A route whose frame is missing, damaged or does not decode gives way
    // to the plain file; any other try after a failure goes to the next
    // server (a broken transfer of a frame resumes).
    if (!error.empty() && route && failure != FailureKind::Network) {
        LeaveRoute();
    } else if (!error.empty()) {
        // A wrong answer (an error status, bytes that fail the check) may be a
        // cache's bad copy under this URL: the next try asks past every cache,
        // and its resumes keep asking the same.
        bool wrongAnswer = failure == FailureKind::Verification || failure == FailureKind::Server;
        NextServer();
        if (wrongAnswer) _asked = FreshURL(url);
    }
    if (_asked.rfind(url, 0) != 0) _asked = url;  // the first try, another server or the plain file
    error.clear();
    _running = true;
    _finished = false;
    _stream = std::make_unique<File>(File::OpenKeep(tempPath()));
    position = _stream->Size();
    _digest.reset();
    if (position < len) {
        if (!sha256.empty() || Versions::verifyBy == VerifyBy::Hash) {
            // The bytes already on disk first, then each block as it is
            // written, so the check needs no second read of the file.
            _digest = std::make_unique<StreamDigest>(len > kBackgroundDigest, !sha256.empty());
            _digest->FeedFile(tempPath(), position);
        }
        _stream->Seek(position);
        _requestStart = position;
        _sawFirstChunk = false;
        _request = virel::WebRequest::Get(_asked);
        _request->SetRequestHeader("Range", "bytes=" + std::to_string(position) + "-");
        _request->SetReceiver(this);
        RetryPolicy::Current().LimitRate(*_request);
        _request->Send();
        virel::Debug::Log("Start Download：" + url);
    } else {
        Dispose();
        CheckError();
    }
}

void Download::LeaveRoute() {
    auto was = std::move(route);
    route.reset();
    virel::Debug::LogWarning("Route " + was->label + " of " + name + " failed (" + error +
                             "); downloading the plain file");
    const std::int64_t frameLen = len;
    urls = was->plainUrls;
    url = urls.empty() ? was->plainUrl : urls[_server % urls.size()];
    len = was->len;
    hash = was->hash;
    sha256 = was->sha256;
    if (resized) resized(*this, frameLen);
}

void Download::Fail(FailureKind kind, std::string text) {
    if (!error.empty()) return;
    error = std::move(text);
    failure = kind;
}

void Download::Update() {
    if (_applying.valid()) {
        TakeApplied(false);
        return;
    }
    if (!_running || !_request) return;
    if (_request->IsDone() && static_cast<std::uint64_t>(_requestStart) + _request->downloadedBytes() <
                                  static_cast<std::uint64_t>(len)) {
        error = "unknown error: downloadedBytes < len";
        failure = FailureKind::Network;
    }
    if (!_request->error().empty()) {
        error = _request->error();
        failure = RequestFailureKind(_request->responseCode());
    }
    // A request that ended without telling its receiver still ends the task,
    // so the scheduler sees it finished; the temporary file stays for a resume.
    if (!error.empty()) Dispose();
}

void Download::FlushPending() {
    if (_pending.empty() || !_stream) return;
    _stream->WriteAll(_pending.data(), _pending.size());
    if (_digest) {
        _digest->Feed(std::move(_pending));
        _pending = _digest->TakeBuffer();
    } else {
        _pending.clear();
    }
}

void Download::Dispose() {
    // A stop waits for a decoding already running (bounded by its frame).
    if (_applying.valid()) TakeApplied(true);
    if (_stream) {
        try {
            FlushPending();
            _stream->Close();
        } catch (const std::exception& e) {
            Fail(FailureKind::Storage, e.what());
        }
        _stream.reset();
    }
    if (_request) {
        _request->Dispose();
        _request.reset();
    }
    _running = false;
    _finished = true;
}

std::shared_ptr<Download> Download::Clone() const {
    auto copy = std::make_shared<Download>();
    copy->id = id;
    copy->hash = hash;
    copy->url = url;
    copy->len = len;
    copy->savePath = savePath;
    copy->completed = completed;
    copy->name = name;
    copy->urls = urls;
    copy->sha256 = sha256;
    copy->_server = _server;
    copy->route = route;
    copy->resized = resized;
    copy->transferred = transferred;
    copy->_asked = _asked;
    return copy;
}

void Download::NextServer() {
    if (urls.size() < 2) return;
    _server = (_server + 1) % urls.size();
    url = urls[_server];
}

void Download::Retry() {
    Dispose();
    Start();
}

void Download::Complete(bool stop) {
    Dispose();
    if (!stop) CheckError();
}

void Download::CheckError() {
    auto keepAlive = weak_from_this().lock();  // `completed` may drop the owner's reference
    std::string temp = tempPath();
    try {
        if (!IsFile(temp)) {
            error = "文件不存在";
            failure = FailureKind::Storage;
            return;
        }
        if (error.empty()) {
            std::int64_t size = FileLength(temp);
            if (size != len) error = "下载文件长度异常:" + std::to_string(size);
            if (!sha256.empty()) {
                // Signed content: the digests of what was written, or one read
                // of the file when it was not all written by this request.
                FileDigests digests = _digest && _digest->length() == size ? _digest->Finish() : DigestFile(temp);
                _digest.reset();
                if (Versions::verifyBy == VerifyBy::Hash && !EqualsIgnoreCase(digests.crc32, hash))
                    error = "下载文件哈希异常:" + hash;
                else if (error.empty() && digests.sha256 != sha256)
                    error = ContentTrust::kFileMismatchError + name;
            } else if (Versions::verifyBy == VerifyBy::Hash) {
                std::string crc = _digest && _digest->length() == size ? _digest->Finish().crc32
                                                                       : Utility::GetFileCRC32Hash(temp);
                _digest.reset();
                if (!EqualsIgnoreCase(crc, hash)) error = "下载文件哈希异常:" + hash;
            }
            if (!error.empty()) failure = FailureKind::Verification;
        }
        if (!error.empty()) {
            RemoveFile(temp);
            return;
        }
        if (route) {
            // Decoded in the background; the task finishes when it is done.
            _applying = ApplyInBackground([r = route, temp, target = savePath]() -> std::string {
                try {
                    r->Apply(temp, target);
                    return {};
                } catch (const std::exception& e) {
                    return e.what();
                }
            });
            _finished = false;
            if (transferred) transferred(*this);
            return;
        } else {
            // Same directory, so the move is one atomic rename: a crash never
            // leaves a half-written file at savePath.
            RenameFile(temp, savePath);
        }
    } catch (const std::exception& e) {
        // The file could not be read, deleted or moved into place (a directory
        // in the way, a name the file system refuses): a failure of the task
        // like any other. A verified temporary file stays for the retry.
        if (error.empty()) {
            error = e.what();
            failure = FailureKind::Storage;
        }
        return;
    }
    Verified();
}

void Download::Verified() {
    auto keepAlive = weak_from_this().lock();  // `completed` may drop the owner's reference
    _verified = true;
    virel::Debug::Log("Complete Download：" + url);
    if (completed) {
        auto callback = std::move(completed);
        completed = nullptr;
        callback(*this);
    }
}

void Download::TakeApplied(bool wait) {
    if (!wait && _applying.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    std::string failed = _applying.get();
    _finished = true;
    if (!failed.empty()) {
        // The frame is no good (or its base is not): fetch the file.
        RemoveFile(tempPath());
        error = std::move(failed);
        failure = FailureKind::Verification;
        return;
    }
    virel::Debug::Log("Applied " + route->label + " to " + name + " (" + std::to_string(len) + " bytes for " +
                      std::to_string(route->len) + ")");
    // A stop that waited keeps the task unverified: the pass fetches it again.
    if (!wait) Verified();
}

std::string Download::ToString() const {
    return url + ", size:" + std::to_string(len) + ", hash:" + hash;
}

void Download::ReceiveContentLength(std::uint64_t /*contentLength*/) {}

bool Download::ReceiveData(const std::uint8_t* data, std::size_t length) {
    if (!_running || !_stream) return false;
    if (!_sawFirstChunk) {
        _sawFirstChunk = true;
        // A server that ignores the range sends the whole file from byte 0.
        if (_requestStart > 0 && _request && _request->responseCode() == 200) {
            _pending.clear();
            if (_digest) _digest = std::make_unique<StreamDigest>(len > kBackgroundDigest, !sha256.empty());
            _stream->Truncate(0);
            _stream->Seek(0);
            position = 0;
        }
    }
    try {
        if (_pending.empty())
            _pending.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(len - position, 0, kWriteBlock)) + length);
        _pending.insert(_pending.end(), data, data + length);
        if (_pending.size() >= kWriteBlock) FlushPending();
    } catch (const std::exception& e) {
        Fail(FailureKind::Storage, e.what());
        Dispose();
        return false;
    }
    position += static_cast<std::int64_t>(length);
    if (position > len) {
        // More than the list says: stop fetching; the check deletes the file.
        error = "下载文件长度异常:" + std::to_string(position);
        failure = FailureKind::Verification;
        Dispose();
        CheckError();
        return false;
    }
    return _running;
}

void Download::CompleteContent() {
    if (!_running) return;
    std::string requestError = _request ? _request->error() : std::string();
    if (!requestError.empty()) {
        // The transfer broke off (connection lost, server error): what reached
        // the temporary file is kept, and the retry resumes after it.
        error = requestError;
        failure = RequestFailureKind(_request->responseCode());
        Dispose();
        return;
    }
    Dispose();
    CheckError();
}

float Download::GetProgress() {
    if (len <= 0) return 1.0f;
    return static_cast<float>(position) / static_cast<float>(len);
}

}  // namespace pravel
