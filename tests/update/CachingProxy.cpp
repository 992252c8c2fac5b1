/*
 * Runs an nginx child process for one test: the given settings become an nginx.conf, the child is
 * spawned on a free loopback port, and construction ends once that port accepts a connection.
 * TryStart records the PID and port only on success, and Stop and base() rely on them. The other
 * link to the child is its access log, which Config gives a three-field format that log() parses
 * back. A change to either side of that format must be matched in the other.
 */
#include "tests/update/CachingProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pravel::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// A port nothing listens on right now (another process may still take it
// before nginx does; the start is retried then).
int FreePort() {
    // Port 0 in the bind lets the kernel choose, and getsockname reads the choice back. If a step
    // fails the result stays 0, which TryStart reports as "no free port".
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// The search resumes behind the inserted text, so a replacement that contains the mark is not
// expanded again. The mark must not be empty, or the loop would keep matching.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Takes the settings by value, so the template in settings_ keeps its marks and each start attempt
// can fill in another port.
std::string Config(const fs::path& dir, int port, int originPort, std::string settings) {
    const std::string d = dir.string();
    ReplaceAll(settings, "@PORT@", std::to_string(port));
    ReplaceAll(settings, "@ORIGIN@", std::to_string(originPort));
    ReplaceAll(settings, "@DIR@", d);
    std::ostringstream c;
    // One process, in the foreground, as the test's own child.
    c << "daemon off;\nmaster_process off;\npid " << d << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n"
      << "  log_format cache '$request_uri $upstream_cache_status $status';\n"
      << "  access_log " << d << "/access.log cache;\n"
      << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
      << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
      << "  scgi_temp_path " << d << "/scgi;\n"
      << settings << "\n}\n";
    return c.str();
}

}  // namespace

std::string CachingProxy::NeverExpires() {
    // nginx drops entries nobody asked for during the "inactive" time, ten minutes by default,
    // even if they are still valid; hence the year here as well as in proxy_cache_valid.
    return "proxy_cache_path @DIR@/cache levels=1 keys_zone=content:1m inactive=365d;\n"
           "server {\n"
           "  listen 127.0.0.1:@PORT@;\n"
           "  location / {\n"
           "    proxy_pass http://127.0.0.1:@ORIGIN@;\n"
           "    proxy_cache content;\n"
           // Every answer, errors too, kept for a year whatever the origin's
           // headers say; the key is the whole URL with its query (nginx's
           // default key).
           "    proxy_cache_valid any 365d;\n"
           "    proxy_ignore_headers Cache-Control Expires Set-Cookie Vary X-Accel-Expires;\n"
           "  }\n"
           "}\n";
}

CachingProxy::CachingProxy(fs::path dir, int originPort, std::string settings)
    : dir_(std::move(dir)), originPort_(originPort), settings_(std::move(settings)) {
    // nginx.conf, the logs and the temporary paths are all created directly in this directory, so
    // it has to exist before the first attempt.
    fs::create_directories(dir_);
    std::string why;
    // Each attempt asks for a new port, and the exception carries the reason of the last one. The
    // destructor does not run when the constructor throws, so TryStart itself must leave no child
    // behind when it fails.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (TryStart(FreePort(), &why)) return;
    throw std::runtime_error("nginx did not start: " + why);
}

CachingProxy::~CachingProxy() { Stop(); }

bool CachingProxy::TryStart(int port, std::string* why) {
    if (port <= 0) {
        *why = "no free port";
        return false;
    }
    const fs::path conf = dir_ / "nginx.conf";
    std::ofstream(conf) << Config(dir_, port, originPort_, settings_);
    const std::string prefix = dir_.string() + "/", confText = conf.string(), out = (dir_ / "stderr.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: stdout is opened on the file first, then stderr
    // is made a copy of it, so both end up in stderr.log.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The array points into kNginx, prefix and confText, so those strings must stay alive and
    // unchanged until posix_spawn has returned.
    std::vector<char*> argv{const_cast<char*>(kNginx), const_cast<char*>("-p"), const_cast<char*>(prefix.c_str()),
                            const_cast<char*>("-c"), const_cast<char*>(confText.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kNginx, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so rc and not errno goes to strerror.
    if (rc != 0) {
        *why = std::string("cannot run ") + kNginx + ": " + strerror(rc);
        return false;
    }
    // Up to 5 s for the listening socket; an early exit is a failed start.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG the call gives 0 while the child runs and its PID once it has ended. That
        // also reaps it, so this path needs no further wait.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::ifstream log(out);
            *why = std::string(std::istreambuf_iterator<char>(log), {});
            std::ifstream err(dir_ / "error.log");
            *why += std::string(std::istreambuf_iterator<char>(err), {});
            return false;
        }
        if (Accepts(port)) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    *why = "nginx did not listen within 5 s";
    return false;
}

void CachingProxy::Stop() {
    // Makes a second call harmless, and keeps -1 away from kill, where it would address every
    // process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Allows 500 waits of 10 ms, about 5 s, for an orderly exit before SIGKILL. The blocking wait
    // after that reaps the child, so no zombie stays.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string CachingProxy::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<ProxyLogLine> CachingProxy::log() const {
    std::vector<ProxyLogLine> lines;
    std::ifstream in(dir_ / "access.log");
    std::string uri, cache;
    int status = 0;
    while (in >> uri >> cache >> status) {
        // "/a?h=1" has q = 2 and splits into "/a" and "h=1". Without a "?" q is npos, and
        // substr(0, npos) is the whole URI.
        auto q = uri.find('?');
        lines.push_back({uri.substr(0, q), q == std::string::npos ? "" : uri.substr(q + 1), cache, status});
    }
    return lines;
}

std::vector<ProxyLogLine> CachingProxy::logFor(const std::string& path) const {
    std::vector<ProxyLogLine> out;
    for (const auto& line : log())
        if (line.path == path) out.push_back(line);
    return out;
}

void CachingProxy::ClearLog() {
    // nginx keeps the file open and appends: truncating it starts the log afresh.
    fs::resize_file(dir_ / "access.log", 0);
}

}  // namespace pravel::testing
