/*
 * Runs a real nginx as a child process and reads its access log back as numbers. The constructor
 * picks a port, writes a config into the work directory, forks and polls until the port accepts
 * connections, taking a new port for each of up to five tries. The process id ties the steps
 * together: above zero there is a child to stop, and both Stop and a wait that finds the child
 * dead set it to -1. Tests fetch from base() and then look at Log() or BytesSent().
 */
#pragma once
// nginx serving a directory on 127.0.0.1 for tests and benchmarks where the
// bytes on the wire matter: a production server's ranges and headers, and
// an access log that says what it sent (not the client's own count). One
// process (no master), started and stopped by its PID; `limitRate` throttles
// every response ("20m" for 20 MB/s).

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillan_test {

class NginxServer {
public:
    NginxServer(std::filesystem::path root, std::filesystem::path work, const std::string& limitRate = {})
        : work_(std::move(work)) {
        // Creates the work directory as well; the temp paths in the config all point to this
        // folder.
        std::filesystem::create_directories(work_ / "tmp");
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            port_ = FreePort();
            WriteConfig(root, limitRate);
            Spawn();
            // A child that has exited is already reaped, so Stop does nothing. One that ran out of
            // time is ended here, which resets pid_ and lets the loop try again.
            if (!WaitListening()) Stop();
        }
        if (pid_ <= 0) throw std::runtime_error("nginx did not start: " + Read(work_ / "error.log"));
    }
    ~NginxServer() { Stop(); }
    // A copy would hold the same process id and stop the server under the other object.
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    struct Logged {
        long long bytesSent = 0;  // headers and body, as nginx counts them
        long long bodyBytes = 0;
        int status = 0;
        std::string request;  // "GET /path?query HTTP/1.1"
    };
    // Every request nginx has finished, in order.
    std::vector<Logged> Log() const {
        std::vector<Logged> out;
        std::istringstream in(Read(work_ / "access.log"));
        for (std::string line; std::getline(in, line);) {
            Logged l;
            std::istringstream fields(line);
            fields >> l.bytesSent >> l.bodyBytes >> l.status;
            std::getline(fields >> std::ws, l.request);
            out.push_back(std::move(l));
        }
        return out;
    }
    // Bytes sent for every finished request (headers included).
    long long BytesSent() const {
        long long sum = 0;
        for (const auto& l : Log()) sum += l.bytesSent;
        return sum;
    }
    // nginx appends to its log, so after the truncation it carries on from the start of the file
    // without a restart.
    void ClearLog() const { std::ofstream(work_ / "access.log", std::ios::trunc); }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The child has been reaped, so its id may be reused; resetting it keeps a later call,
        // such as the destructor's, from signalling another process.
        pid_ = -1;
    }

private:
    // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket
    // is closed again before nginx binds, so the port can be taken in between, which the
    // constructor's retries cover.
    static int FreePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(fd);
            throw std::runtime_error("no free port");
        }
        ::close(fd);
        return ntohs(addr.sin_port);
    }
    static std::string Read(const std::filesystem::path& p) {
        // A missing file reads as an empty string, so Log() is then empty.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteConfig(const std::filesystem::path& root, const std::string& limitRate) {
        const std::string w = work_.string();
        // With daemon and master off, the forked process is the server itself and pid_ stays
        // valid. The stream closes on return, so the file is complete before Spawn.
        std::ofstream conf(work_ / "nginx.conf", std::ios::trunc);
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << w << "/error.log warn;\npid " << w << "/nginx.pid;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  log_format bytes '$bytes_sent $body_bytes_sent $status \"$request\"';\n"
             << "  access_log " << w << "/access.log bytes;\n"
             << "  client_body_temp_path " << w << "/tmp; proxy_temp_path " << w << "/tmp;\n"
             << "  fastcgi_temp_path " << w << "/tmp; uwsgi_temp_path " << w << "/tmp; scgi_temp_path " << w
             << "/tmp;\n"
             << "  sendfile on;\n  types { application/octet-stream bin; }\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root.string() << ";\n"
             << (limitRate.empty() ? "" : "    limit_rate " + limitRate + ";\n") << "  }\n}\n";
    }
    void Spawn() {
        // Leaves just the last attempt's messages for the constructor's exception.
        std::filesystem::remove(work_ / "error.log");
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen((work_ / "startup.log").c_str(), "w", stderr);
            // The -e option sends errors from before the config is read to the same error.log.
            const std::string conf = (work_ / "nginx.conf").string(), prefix = work_.string() + "/",
                              errors = (work_ / "error.log").string();
            ::execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", errors.c_str(),
                    static_cast<char*>(nullptr));
            // Reached when exec fails; _exit skips the exit handlers and buffered output copied
            // from the test process.
            _exit(127);
        }
    }
    bool WaitListening() {
        // 200 tries 10 ms apart give nginx about two seconds.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(port_));
            bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::filesystem::path work_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace quillan_test
