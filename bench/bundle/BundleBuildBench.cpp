// Bundle tool figures: peak memory (resident set) of quillan-bundle building
// a 400 MB bundle, and rebuilding it unchanged, against the bundle's largest
// asset (goal <= 1.5x + 32 MiB). The source tree is generated at run time
// and removed afterwards.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Peak resident set of the tool run with `args`, in MiB.
double PeakMiB(const std::vector<std::string>& args) {
    const std::string tool = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-bundle";
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        ::execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("quillan-bundle failed");
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB -> MiB
}

void WriteFile(const fs::path& path, std::uint64_t size, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<char> piece(kMiB, fill);
    for (std::uint64_t left = size; left > 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, piece.size());
        out.write(piece.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void Report(const char* name, double value, double largest) {
    const double goal = 1.5 + 32.0 / largest;
    std::printf("%s: %.1f MiB; anchor largest asset: %.1f MiB; ratio %.2f (goal <= %.2f, that is 1.5x + 32 MiB)\n", name,
                value, largest, value / largest, goal);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const char* base = std::getenv("QUILLAN_BENCH_TMP");
    std::string tmpl = (fs::path(base ? base : "/tmp") / "quillan-bench-bundle-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path root = tmpl;
    int code = 0;
    try {
        // 400 MiB in one bundle: 49 assets of 8 MiB and one of 8 MiB less a little.
        const fs::path src = root / "src";
        const std::uint64_t largest = 8 * kMiB;
        for (int i = 0; i < 50; ++i)
            WriteFile(src / "Assets/HotUpdateResources/Big" / ("part" + std::to_string(i) + ".bytes"),
                      i == 49 ? largest - 4096 : largest, static_cast<char>('a' + i % 26));
        const double largestMiB = static_cast<double>(largest) / kMiB;
        Report("bundle_build_400mb_peak_memory", PeakMiB({"build", src.string(), (root / "out").string()}), largestMiB);
        Report("bundle_rebuild_400mb_unchanged_peak_memory", PeakMiB({"build", src.string(), (root / "out").string()}),
               largestMiB);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bundle_build: %s\n", e.what());
        code = 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return code;
}
