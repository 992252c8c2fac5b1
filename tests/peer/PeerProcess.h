#pragma once
// Runs the Socket.IO peer (tests/peer/server.js) under Node on 127.0.0.1 for
// tests and benchmarks: started on a free port (or a given one), its output
// lines collected as JSON, stopped by its process id.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace Quillan::Testing {

class PeerProcess {
public:
    using Json = nlohmann::json;
    using Predicate = std::function<bool(const Json&)>;

    // Starts `node server.js args...` on `port` (0: a free one) and waits
    // until it listens.
    explicit PeerProcess(std::vector<std::string> args = {}, int port = 0) {
        Start(ScriptPath(), std::move(args), port);
    }
    // The same with another script of tests/peer (e.g. "hostile.js").
    PeerProcess(const std::string& script, std::vector<std::string> args, int port = 0) {
        Start(std::string(QUILLAN_SOURCE_DIR) + "/tests/peer/" + script, std::move(args), port);
    }
    ~PeerProcess() { Stop(); }
    // The reader thread captures this and the object owns a process id and a descriptor, so it
    // must stay at one address with one owner.
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // A free port below the kernel's ephemeral range. A test that stops a
    // peer and starts it again on the same port (or counts on a port being
    // refused) uses one, so that no peer another test starts on port 0 can
    // take it meanwhile.
    static int QuietPort() {
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(20000, 32000);
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int port = pick(random);
            // The port is probed by binding it and closing the socket again, so it is not reserved
            // when the caller gets it.
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0) break;
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<std::uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
            if (free) return port;
        }
        throw std::runtime_error("no free port between 20000 and 32000");
    }

    static std::string ScriptPath() { return std::string(QUILLAN_SOURCE_DIR) + "/tests/peer/server.js"; }
    static std::string NodeModules() { return std::string(QUILLAN_SOURCE_DIR) + "/tests/peer/node_modules"; }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string Url(const char* scheme = "ws") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/socket.io/?EIO=" +
               std::to_string(revision_) + "&transport=websocket";
    }

    // Waits for an output line (seen before or later) that matches.
    std::optional<Json> WaitFor(const Predicate& match, std::chrono::milliseconds timeout) {
        // The predicate runs with the mutex held, so it must not call Lines, Frames or ClearLines
        // on the same peer. Lines are scanned from the oldest, so a line that matched before
        // matches again unless ClearLines was called in between.
        std::unique_lock lock(mutex_);
        std::optional<Json> found;
        cv_.wait_for(lock, timeout, [&] {
            for (const auto& line : lines_)
                if (match(line)) return found = line, true;
            return false;
        });
        return found;
    }
    std::optional<Json> WaitForFrame(const std::string& frame, std::chrono::milliseconds timeout) {
        // The contains test comes first because indexing a const JSON object with an absent key is
        // undefined; it is also false for values that are not objects.
        return WaitFor([&](const Json& j) { return j.contains("frame") && j["frame"] == frame; }, timeout);
    }
    std::vector<Json> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Text frames received from clients, in order.
    std::vector<std::string> Frames() const {
        std::vector<std::string> frames;
        for (const auto& j : Lines())
            if (j.contains("frame")) frames.push_back(j["frame"].get<std::string>());
        return frames;
    }
    void ClearLines() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    // Ends the peer: SIGTERM, then SIGKILL after two seconds.
    void Stop() { End(SIGTERM); }
    // Ends the peer at once, without closing its connections cleanly.
    void Kill() { End(SIGKILL); }

private:
    void Start(const std::string& script, std::vector<std::string> args, int port) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--revision") revision_ = std::stoi(args[i + 1]);
        const char* node = std::getenv("QUILLAN_NODE");
        std::vector<std::string> argv{node ? node : "node", script, "--port", std::to_string(port)};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        int rc = posix_spawnp(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        if (rc != 0) {
            close(out[0]);
            close(stdin_);
            pid_ = -1;
            throw std::runtime_error("cannot start node for " + script);
        }
        reader_ = std::thread([this, fd = out[0]] { ReadLines(fd); });
        auto listening = WaitFor([](const Json& j) { return j.contains("listening"); }, std::chrono::seconds(15));
        if (!listening) {
            Stop();
            throw std::runtime_error("the peer " + script + " did not start (is " + NodeModules() +
                                     " installed? scripts/install-deps runs npm ci there)");
        }
        port_ = (*listening)["listening"].get<int>();
    }

    // Runs on the reader thread until end of file or a read error. A last line without a newline
    // is dropped.
    void ReadLines(int fd) {
        std::string pending;
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t start = 0;
            std::vector<Json> parsed;
            for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
                // Parsing without exceptions yields a discarded value for text that is not JSON,
                // so ordinary console output is skipped.
                Json j = Json::parse(pending.begin() + static_cast<std::ptrdiff_t>(start),
                                     pending.begin() + static_cast<std::ptrdiff_t>(nl), nullptr, false);
                if (!j.is_discarded()) parsed.push_back(std::move(j));
            }
            // Keeps the unfinished tail for the next read: after {"a":1}, a newline and {"b",
            // start is 8 and only {"b" remains.
            pending.erase(0, start);
            if (!parsed.empty()) {
                std::lock_guard lock(mutex_);
                for (auto& j : parsed) lines_.push_back(std::move(j));
                cv_.notify_all();
            }
        }
        close(fd);
    }

    // Can be called repeatedly, as when the destructor follows Kill: each step is skipped once its
    // resource is gone.
    void End(int signal) {
        if (pid_ > 0) {
            kill(pid_, signal);
            int status = 0;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // Zero means the child is still running; its process id or an error ends the loop.
            // Polling every 5 ms allows a deadline, which a blocking wait would not.
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Once reaped, the id may be reused by the system, so it is forgotten to keep a later
            // call from signalling another process.
            pid_ = -1;
        }
        if (stdin_ >= 0) {
            close(stdin_);
            stdin_ = -1;
        }
        // The join comes after the child has exited, when the pipe can reach end of file; output
        // already written is then in lines_ on return.
        if (reader_.joinable()) reader_.join();
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int revision_ = 3;  // the Engine.IO revision the peer speaks (--revision)
    int port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Json> lines_;
};

}  // namespace Quillan::Testing
