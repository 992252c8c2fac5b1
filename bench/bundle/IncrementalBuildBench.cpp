// Incremental build figures: quillan-bundle over a generated tree of 20,000
// assets in 500 bundles (realistic 60-character asset paths, a prefab in
// each folder naming an asset of the next; 330 MB), against a full build:
// - an unchanged rebuild (goal <= 0.10x of the full build);
// - a rebuild after one changed file (goal <= 0.15x: its bundle and the
//   manifest are written, nothing else).
// The tree is generated at run time and removed afterwards.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 500 folders of 40 files give the 20,000 assets: 39 payload files and one prefab in each.
constexpr int kFolders = 500;
constexpr int kPerFolder = 40;

// Seconds the tool takes with `args` (its output discarded).
double Run(const std::vector<std::string>& args) {
    const std::string tool = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-bundle";
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The redirected stdout survives execv; stderr is left alone, so the tool's own error
        // messages still show.
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        ::execv(tool.c_str(), argv.data());
        // Reached only when execv fails. _exit ends the child without running the parent's exit
        // handlers or flushing its copied stdio buffers, and the non-zero status makes the parent
        // throw.
        _exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("quillan-bundle failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The parent folder must exist already; an existing file is replaced.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Folder(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "Feature%03d", i);
    return name;
}

// "Assets/HotUpdateResources/Feature012/feature012_item_0034_texture.bytes"-like paths.
std::string Leaf(int folder, int i) {
    char name[64];
    std::snprintf(name, sizeof name, "feature%03d_item_%04d_texture_data.bytes", folder, i);
    return name;
}

// Fills `src` and answers the one file that main changes between builds.
fs::path WriteTree(const fs::path& src) {
    const fs::path root = src / "Assets/HotUpdateResources";
    std::string payload;
    for (int f = 0; f < kFolders; ++f) {
        const fs::path dir = root / Folder(f);
        fs::create_directories(dir);
        for (int i = 0; i < kPerFolder - 1; ++i) {
            // Sizes run from 1,024 to 32,767 bytes and depend only on the indexes, so each run
            // builds the same tree. Folder 250, item 7: 32750 + 6839 = 39589, modulo 31744 is
            // 7845, plus 1024 makes 8,869 bytes.
            payload.assign(static_cast<std::size_t>(1024 + (f * 131 + i * 977) % 31744), static_cast<char>('a' + i % 26));
            WriteFile(dir / Leaf(f, i), payload);
        }
        // The path is relative to Assets/HotUpdateResources. The last folder has no next one, so
        // its prefab names nothing.
        const std::string next = f + 1 < kFolders ? Folder(f + 1) + "/" + Leaf(f + 1, 0) : "";
        WriteFile(dir / "Spawner.prefab",
                  "{\"format\":\"virel-prefab\",\"version\":1,\"object\":{\"name\":\"Spawner\",\"components\":[{"
                  "\"type\":\"Spawner\",\"fields\":{\"prefab\":\"" + next + "\"}}]}}");
    }
    // Item 7 of folder 250; the prefab of folder 249 names item 0, not this file.
    return root / Folder(kFolders / 2) / Leaf(kFolders / 2, 7);
}

// Takes seconds and prints milliseconds. The goal is only printed: missing it does not change the
// exit code.
void Report(const char* name, double value, double full, const char* goal) {
    std::printf("%s: %.1f ms; anchor full build: %.1f ms; ratio %.3f (goal %s)\n", name, value * 1e3, full * 1e3,
                value / full, goal);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const char* base = std::getenv("QUILLAN_BENCH_TMP");
    std::string tmpl = (fs::path(base ? base : "/tmp") / "quillan-bench-incremental-XXXXXX").string();
    // mkdtemp writes the final name into `tmpl`, so `root` must be made after it.
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path root = tmpl;
    int code = 0;
    try {
        const fs::path src = root / "src", out = root / "out";
        const fs::path changing = WriteTree(src);
        const std::vector<std::string> build{"build", src.string(), out.string()};
        double full = 1e30, unchanged = 1e30, oneFile = 1e30;
        for (int round = 0; round < 3; ++round) {
            // The order within a round matters: the full build needs both the output and the cache
            // file beside it gone, and the two rebuilds need what the build before them left.
            fs::remove_all(out);
            fs::remove(root / ".out.build-cache");
            full = std::min(full, Run(build));
            unchanged = std::min(unchanged, Run(build));
            // The temporary stream closes at the end of this statement, so the bytes are written
            // before the tool starts. Each round appends 7 more, so the file differs every time.
            std::ofstream(changing, std::ios::binary | std::ios::app) << "changed";
            oneFile = std::min(oneFile, Run(build));
        }
        Report("bundle_rebuild_unchanged_20000_assets", unchanged, full, "<= 0.10");
        Report("bundle_rebuild_one_file_20000_assets", oneFile, full, "<= 0.15");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bundle_incremental: %s\n", e.what());
        code = 1;
    }
    // Runs after a failure too, and the error_code form keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove_all(root, ec);
    return code;
}
