#pragma once
// nginx as a caching proxy on 127.0.0.1 in front of an origin, by default
// configured as the worst content cache a client may meet: every answer,
// errors too, is kept for a year whatever the origin says, and the client's
// own cache headers are not honoured (nginx's default). Each request is logged with nginx's
// $upstream_cache_status (HIT: answered from the cache; MISS: fetched from the
// origin). The server is a child process of the test, stopped by its PID.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pravel::testing {

struct ProxyLogLine {
    std::string path;   // without the query
    std::string query;  // after "?", empty without one
    std::string cacheStatus;  // HIT, MISS, ... or "-"
    int status = 0;
};

class CachingProxy {
public:
    // The cache that never expires anything, as the contents of nginx's http
    // block; "@PORT@" is the port it listens on, "@ORIGIN@" the origin's port,
    // "@DIR@" the proxy's directory.
    static std::string NeverExpires();

    // Proxies to http://127.0.0.1:<originPort> as `settings` say (the format
    // of NeverExpires()); the files it needs lie under dir.
    CachingProxy(std::filesystem::path dir, int originPort, std::string settings = NeverExpires());
    ~CachingProxy();
    CachingProxy(const CachingProxy&) = delete;
    CachingProxy& operator=(const CachingProxy&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string base() const;
    // Every request logged so far, in order.
    std::vector<ProxyLogLine> log() const;
    std::vector<ProxyLogLine> logFor(const std::string& path) const;
    void ClearLog();

private:
    bool TryStart(int port, std::string* why);
    void Stop();
    std::filesystem::path dir_;
    int originPort_;
    std::string settings_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace pravel::testing
