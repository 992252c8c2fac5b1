#include "tests/update/ContentServer.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include <httplib.h>

namespace pravel::testing {

namespace fs = std::filesystem;

ContentServer::ContentServer(fs::path root) : root_(std::move(root)) { Start(0); }

ContentServer::~ContentServer() { Stop(); }

std::string ContentServer::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

// Faults for one path queue up and are used in the order they were injected. The key is compared
// with the request's path, so it starts with "/" and has no query.
void ContentServer::Inject(const std::string& urlPath, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[urlPath].push_back(fault);
}

void ContentServer::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Returns a copy made under the lock, so the caller can go through it while further requests are
// being logged.
std::vector<Served> ContentServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<Served> ContentServer::requestsFor(const std::string& urlPath) const {
    std::vector<Served> out;
    for (const auto& r : requests())
        if (r.path == urlPath) out.push_back(r);
    return out;
}

void ContentServer::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// stop() makes listen_after_bind return, which lets the join finish; only then may the server
// object go, because the thread still uses it. The thread is not joinable if an earlier Start
// threw before creating it.
void ContentServer::Stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

// Listens on the same port again, so URLs taken from base() stay valid. Queued faults and the log
// survive, as Stop clears neither.
void ContentServer::Restart() {
    Stop();
    Start(port_);
}

void ContentServer::Start(int port) {
    server_ = std::make_unique<httplib::Server>();
    server_->set_keep_alive_max_count(100);
    server_->Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        Fault fault;
        bool faulty = false;
        {
            std::lock_guard lock(mutex_);
            auto it = faults_.find(req.path);
            if (it != faults_.end() && !it->second.empty()) {
                // The fault is copied before its count drops, because the entry may be erased
                // right here. With times = 2 the first request leaves 1, the second leaves 0 and
                // removes it, and the third gets the next fault or none.
                fault = it->second.front();
                faulty = true;
                if (--it->second.front().times <= 0) it->second.erase(it->second.begin());
            }
        }
        std::string range = req.has_header("Range") ? req.get_header_value("Range") : "";
        // Ranges are answered here, so the library must not apply them again.
        const_cast<httplib::Request&>(req).ranges.clear();
        // No keep-alive, so stopping the server never waits for idle connections.
        res.set_header("Connection", "close");
        // Takes the lock itself, so it must be called after the block above has released it. The
        // query is put together from the parsed parameters and may differ from the text the client
        // sent. Every path logs before its body goes out, so a transfer that breaks off is logged
        // too.
        auto record = [&](int status) {
            std::string query;
            for (const auto& [key, value] : req.params) query += (query.empty() ? "" : "&") + key + "=" + value;
            std::lock_guard lock(mutex_);
            log_.push_back({req.path, range, status, query, req.get_header_value("Cache-Control")});
        };
        if (faulty && fault.status) {
            record(fault.status);
            res.status = fault.status;
            res.set_content("injected failure", "text/plain");
            return;
        }
        // relative_path() drops the leading slash; joining an absolute path would replace root_
        // instead of extending it.
        fs::path file = root_ / fs::path(req.path).relative_path();
        if (req.path.find("..") != std::string::npos || !fs::is_regular_file(file)) {
            record(404);
            res.status = 404;
            return;
        }
        // The file is read afresh for each request, so a replaced file shows from the next request
        // on, while an answer under way keeps its own copy.
        std::ifstream in(file, std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), {});
        long long start = 0;
        if (!range.empty() && !(faulty && fault.ignoreRange)) {
            if (range.rfind("bytes=", 0) != 0 || range.back() != '-') {
                record(416);
                res.status = 416;
                return;
            }
            // Only the open form "bytes=N-" gets here. For "bytes=100-", 10 characters long,
            // substr(6, 3) takes "100".
            start = std::stoll(range.substr(6, range.size() - 7));
            if (start > static_cast<long long>(body.size())) {
                record(416);
                res.status = 416;
                return;
            }
        }
        // corruptAt counts from the start of the file, not of the range: with corruptAt 5 a full
        // request is damaged, but one resuming at 8 is not. The length stays the same.
        if (faulty && fault.corruptAt >= start && fault.corruptAt < static_cast<long long>(body.size()))
            body[static_cast<std::size_t>(fault.corruptAt)] ^= 0x5A;
        std::string part = body.substr(static_cast<std::size_t>(start));
        int status = (!range.empty() && !(faulty && fault.ignoreRange)) ? 206 : 200;
        record(status);
        res.status = status;
        if (status == 206)
            res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                std::to_string(body.size() ? body.size() - 1 : 0) + "/" +
                                                std::to_string(body.size()));
        // Unlike corruptAt, these two count from the first byte of this answer, so in a ranged
        // answer they are relative to its start. -1 turns them off.
        long long dropAfter = faulty ? fault.dropAfter : -1;
        long long pauseAfter = faulty ? fault.pauseAfter : -1;
        int pauseMs = fault.pauseMs;
        int trickle = faulty ? fault.trickleBytesPerSecond : 0;
        // The provider is called after this handler has returned, so it shares ownership of the
        // body and captures the other values by copy.
        auto shared = std::make_shared<std::string>(std::move(part));
        int throttle = throttleUs_.load();
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [shared, dropAfter, pauseAfter, pauseMs, throttle, trickle](
                                     std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     if (throttle > 0) std::this_thread::sleep_for(std::chrono::microseconds(throttle));
                                     // Returns before the pause and drop handling, so a fault that
                                     // trickles does neither.
                                     if (trickle > 0) {
                                         std::this_thread::sleep_for(std::chrono::seconds(1));
                                         return sink.write(shared->data() + offset,
                                                           std::min<std::size_t>(length, trickle));
                                     }
                                     std::size_t n = std::min<std::size_t>(length, 64 * 1024);
                                     // Cuts the piece so that it ends exactly at the pause point;
                                     // the next call then starts there and sleeps. With pauseAfter
                                     // = 100000 the pieces are 65536 and 34464 bytes, then comes
                                     // the pause.
                                     if (pauseAfter >= 0 && offset < static_cast<std::size_t>(pauseAfter) &&
                                         offset + n > static_cast<std::size_t>(pauseAfter)) {
                                         n = static_cast<std::size_t>(pauseAfter) - offset;
                                     } else if (pauseAfter >= 0 && offset == static_cast<std::size_t>(pauseAfter)) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                                     }
                                     // With dropAfter = 70000 the second piece, at offset 65536,
                                     // shrinks to 4464 bytes and the connection breaks. A value
                                     // not below the body's length never triggers this.
                                     if (dropAfter >= 0 && offset + n > static_cast<std::size_t>(dropAfter)) {
                                         std::size_t keep = static_cast<std::size_t>(dropAfter) > offset
                                                                ? static_cast<std::size_t>(dropAfter) - offset
                                                                : 0;
                                         if (keep) sink.write(shared->data() + offset, keep);
                                         return false;  // breaks the connection mid-body
                                     }
                                     sink.write(shared->data() + offset, n);
                                     return true;
                                 });
    });
    // Binding happens here and not in the thread, so port_ is known, and a failure can be thrown,
    // before Start returns.
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        // The old socket may linger briefly; retry for a bounded time.
        bool bound = false;
        for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
            bound = server_->bind_to_port("127.0.0.1", port);
            if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!bound) throw std::runtime_error("cannot listen again on port " + std::to_string(port));
    }
    if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the accept loop runs would be lost; wait for it (bounded).
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace pravel::testing
