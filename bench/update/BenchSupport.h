/*
 * Times work against the monotonic clock, hands out a temporary directory, runs two kinds of local
 * HTTP server as child processes, and prints comparison lines. Both server classes fork in the
 * constructor, poll until the child is reachable, and publish the port as text, so a caller checks
 * that `port()` is non-empty before building a URL from it. Their destructors stop and reap the
 * child. A scratch directory that holds a server's files has to be declared before that server, so
 * that it is destroyed after it.
 */
#pragma once
// Timing and scratch space for the update benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace pravel::bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <class F>
double Time(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return Seconds(start);
}

// A scratch directory removed with everything in it when it goes.
class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("QUILLAN_BENCH_TMP");
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string, and `tmpl` holds the real path afterwards.
        std::string tmpl = (std::filesystem::path(base ? base : "/tmp") / "quillan-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~Scratch() {
        // The error_code overload reports failure without throwing, which would end the program if
        // it escaped a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// quillan-serve on a free port of 127.0.0.1, serving `root`; stopped (by its
// PID) when it goes. `port()` is empty when it did not start within 2 s.
class ServeProcess {
public:
    // `bin` is joined to the program name without a separator, so a directory must come with its
    // trailing slash. `out` receives the child's stdout, the channel through which the parent
    // learns the port.
    ServeProcess(const std::string& bin, const std::filesystem::path& root, const std::filesystem::path& out) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen(out.c_str(), "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execl((bin + "quillan-serve").c_str(), "quillan-serve", root.c_str(), "--port", "0", "--quiet",
                  static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and static destructors
            // inherited from the parent.
            _exit(127);
        }
        for (int i = 0; i < 200 && port_.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(out);
            std::string line;
            if (std::getline(in, line) && line.rfind("listening on http://127.0.0.1:", 0) == 0)
                port_ = line.substr(30, line.size() - 31);
        }
    }
    ~ServeProcess() { Stop(); }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    const std::string& port() const { return port_; }
    void Stop() {
        // Makes a second call harmless and covers a failed fork. kill with -1 or 0 would signal a
        // whole set of processes instead of one child.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string port_;
};

// nginx, the production server, on a free port of 127.0.0.1, serving `root`
// as a CDN does (sendfile, keep-alive, byte ranges); its files live under
// `prefix`. Stopped by its PID when it goes. `port()` is empty when it did
// not answer within 2 s.
class NginxProcess {
public:
    NginxProcess(const std::filesystem::path& root, const std::filesystem::path& prefix) {
        std::filesystem::create_directories(prefix / "logs");
        int port = FreePort();
        {
            // The enclosing block closes the stream, so the configuration is fully written before
            // the child starts nginx.
            std::ofstream conf(prefix / "nginx.conf");
            // With no daemon and no master process, nginx stays in the forked process, so `pid_`
            // is the server itself and SIGTERM reaches it directly.
            conf << "daemon off;\nmaster_process off;\nworker_processes 1;\nuser root;\n"
                 << "pid " << (prefix / "nginx.pid").string() << ";\n"
                 << "error_log " << (prefix / "logs" / "error.log").string() << " error;\n"
                 << "events { worker_connections 512; }\n"
                 << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n"
                 << "  types { application/octet-stream bin; }\n  default_type application/octet-stream;\n"
                 << "  client_body_temp_path " << (prefix / "body").string() << ";\n"
                 << "  proxy_temp_path " << (prefix / "proxy").string() << ";\n"
                 << "  fastcgi_temp_path " << (prefix / "fastcgi").string() << ";\n"
                 << "  uwsgi_temp_path " << (prefix / "uwsgi").string() << ";\n"
                 << "  scgi_temp_path " << (prefix / "scgi").string() << ";\n"
                 << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string() << ";\n  }\n}\n";
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", (prefix / "nginx.conf").c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Up to 200 tries 10 ms apart; `port_` stays empty if none connects.
        for (int i = 0; i < 200 && port_.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (Answers(port)) port_ = std::to_string(port);
        }
    }
    ~NginxProcess() { Stop(); }
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    const std::string& port() const { return port_; }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    // Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The
    // number is needed up front because it goes into the configuration text.
    static int FreePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return ntohs(addr.sin_port);
    }
    // A completed TCP connection counts as an answer; no HTTP request is sent.
    static bool Answers(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }
    pid_t pid_ = -1;
    std::string port_;
};

// One figure line: NAME: VALUE UNIT; anchor ANCHOR: VALUE UNIT; ratio R (goal G)
inline void Report(const std::string& name, double value, const std::string& unit, const std::string& anchor,
                   double anchorValue, double ratio, const std::string& goal) {
    // The ratio and goal are printed as given; nothing here compares them.
    std::printf("%s: %.3f %s; anchor %s: %.3f %s; ratio %.2f (goal %s)\n", name.c_str(), value, unit.c_str(),
                anchor.c_str(), anchorValue, unit.c_str(), ratio, goal.c_str());
    // Flushing also leaves no buffered text for a later fork to duplicate.
    std::fflush(stdout);
}

}  // namespace pravel::bench
