#pragma once
// Timing and scratch space for the update benchmarks.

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
        std::string tmpl = (std::filesystem::path(base ? base : "/tmp") / "quillan-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~Scratch() {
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
    ServeProcess(const std::string& bin, const std::filesystem::path& root, const std::filesystem::path& out) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen(out.c_str(), "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execl((bin + "quillan-serve").c_str(), "quillan-serve", root.c_str(), "--port", "0", "--quiet",
                  static_cast<char*>(nullptr));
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

// One figure line: NAME: VALUE UNIT; anchor ANCHOR: VALUE UNIT; ratio R (goal G)
inline void Report(const std::string& name, double value, const std::string& unit, const std::string& anchor,
                   double anchorValue, double ratio, const std::string& goal) {
    std::printf("%s: %.3f %s; anchor %s: %.3f %s; ratio %.2f (goal %s)\n", name.c_str(), value, unit.c_str(),
                anchor.c_str(), anchorValue, unit.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}

}  // namespace pravel::bench
