#pragma once
// A real HTTP content server on 127.0.0.1 for the update tests (cpp-httplib
// in-process). It serves a directory with "Range: bytes=N-" support and
// injects faults per file: break the connection after some body bytes,
// corrupt one byte, answer 500, or ignore the range. Every request is
// recorded with its Range header.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace pravel::testing {

struct Fault {
    // Break the connection after this many body bytes (-1: never).
    long long dropAfter = -1;
    // After this many body bytes, hold the rest back for pauseMs (-1: never).
    long long pauseAfter = -1;
    int pauseMs = 0;
    // Flip the byte at this file offset (-1: none).
    long long corruptAt = -1;
    // Answer with this status instead (0: serve).
    int status = 0;
    // Send only this many body bytes a second (0: full speed).
    int trickleBytesPerSecond = 0;
    // Answer 200 with the whole file whatever the range says.
    bool ignoreRange = false;
    // How many requests the fault applies to (then the file is served cleanly).
    int times = 1;
};

struct Served {
    std::string path;
    std::string range;
    int status = 0;
    // "k=v&k=v" in key order; empty without a query.
    std::string query;
    std::string cacheControl;
};

class ContentServer {
public:
    explicit ContentServer(std::filesystem::path root);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string base() const;
    // Injects a fault into the next requests for `urlPath` (e.g. "/DLC/Android/a").
    void Inject(const std::string& urlPath, Fault fault);
    // Drops every fault not yet applied.
    void ClearFaults();
    // Sleeps this long before each 64 KiB of every body (slows the transfers).
    void SetThrottle(int microsPerChunk) { throttleUs_ = microsPerChunk; }
    // Every request so far, in order.
    std::vector<Served> requests() const;
    std::vector<Served> requestsFor(const std::string& urlPath) const;
    void ClearLog();
    // Stops answering (connections are refused) and starts again on the same port.
    void Stop();
    void Restart();

private:
    void Start(int port);
    std::filesystem::path root_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> throttleUs_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Fault>> faults_;
    std::vector<Served> log_;
};

}  // namespace pravel::testing
