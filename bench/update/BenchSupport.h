#pragma once
// Timing and scratch space for the update benchmarks.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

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

// One figure line: NAME: VALUE UNIT; anchor ANCHOR: VALUE UNIT; ratio R (goal G)
inline void Report(const std::string& name, double value, const std::string& unit, const std::string& anchor,
                   double anchorValue, double ratio, const std::string& goal) {
    std::printf("%s: %.3f %s; anchor %s: %.3f %s; ratio %.2f (goal %s)\n", name.c_str(), value, unit.c_str(),
                anchor.c_str(), anchorValue, unit.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}

}  // namespace pravel::bench
