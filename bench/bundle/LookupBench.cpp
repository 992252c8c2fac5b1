// Bundles of the size content teams make, built by quillan-bundle with
// realistic 60-character asset paths:
// - opening a bundle of 16,000 assets (reading and checking its index,
//   building its lookup tables), against the goal of 5 ms;
// - one synchronous asset load through the asset manager from an open
//   bundle of 16,000 assets, against one of 1,000 (goal <= 1.2x: the lookup
//   does not grow with the bundle).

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

#include "assets/Assets.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/bundle/AssetBundle.h"
#include "update/Versions.h"

namespace fs = std::filesystem;
using pravel::Assets;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// "Assets/HotUpdateResources/Characters/character_0042_walk_cycle_frame.bytes"
std::string Leaf(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "character_%05d_walk_cycle_frame.bytes", i);
    return name;
}

// A tree of `count` assets in one folder, built into `out`; answers the asset paths.
std::vector<std::string> Build(const fs::path& root, int count) {
    const fs::path src = root / "src", folder = src / "Assets/HotUpdateResources/Characters";
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        std::ofstream(folder / Leaf(i), std::ios::binary) << "frame " << i;
        paths.push_back("Assets/HotUpdateResources/Characters/" + Leaf(i));
    }
    const std::string command = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-bundle build " + src.string() + " " +
                                (root / "out").string() + " > /dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("quillan-bundle failed");
    return paths;
}

// Milliseconds to open the bundle: the fastest of many opens.
double OpenMs(const fs::path& file) {
    double best = 1e30;
    for (int i = 0; i < 40; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::string error;
        auto bundle = virel::AssetBundle::Open(file.string(), 0, &error);
        const double t = Seconds(start) * 1e3;
        if (!bundle) throw std::runtime_error(error);
        bundle->Unload(true);
        best = std::min(best, t);
    }
    return best;
}

// Microseconds per synchronous load of `paths` through the manager, the
// bundle already open.
double PerLoadUs(const fs::path& out, const std::vector<std::string>& paths) {
    virel::Runtime::Reset();
    Assets::Reset();
    pravel::Versions::Reset();
    Assets::setBasePath(out.string() + "/");
    Assets::setUpdatePath(out.string() + "/none/");
    auto manifest = Assets::Initialize();
    while (!manifest->isDone()) virel::Runtime::Step();
    if (!manifest->error().empty()) throw std::runtime_error("manifest: " + manifest->error());
    auto bundle = Assets::LoadBundle("characters.virel3d");
    if (!bundle->assetBundle()) throw std::runtime_error("bundle did not open: " + bundle->error());
    std::vector<std::shared_ptr<pravel::AssetRequest>> held;
    held.reserve(paths.size());
    auto start = std::chrono::steady_clock::now();
    for (const auto& p : paths) held.push_back(Assets::LoadAsset(p, virel::AssetType::Bytes));
    const double t = Seconds(start);
    for (auto& r : held)
        if (!r->asset()) throw std::runtime_error("not loaded: " + r->url);
    return t / static_cast<double>(paths.size()) * 1e6;
}

void Report(const char* name, double value, const char* unit, const char* anchor, double anchorValue, double ratio,
            const char* goal) {
    std::printf("%s: %.3f %s; anchor %s: %.3f %s; ratio %.2f (goal %s)\n", name, value, unit, anchor, anchorValue,
                unit, ratio, goal);
    std::fflush(stdout);
}

}  // namespace

int main() {
    int sink = virel::Debug::SetSink([](const virel::LogLine& line) {
        if (line.level != virel::LogLevel::Info) std::fprintf(stderr, "%s\n", line.text.c_str());
    });
    const char* base = std::getenv("QUILLAN_BENCH_TMP");
    std::string tmpl = (fs::path(base ? base : "/tmp") / "quillan-bench-lookup-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path root = tmpl;
    int code = 0;
    try {
        const auto large = Build(root / "large", 16000);
        const auto small = Build(root / "small", 1000);
        // The goal is a time of its own: it is the anchor.
        const double openLarge = OpenMs(root / "large/out/characters.virel3d");
        Report("bundle_open_16000_entries", openLarge, "ms", "goal", 5.0, openLarge / 5.0, "<= 1");
        // The same number of loads from each, spread over the whole bundle.
        std::vector<std::string> fromLarge;
        for (std::size_t i = 0; i < large.size(); i += large.size() / small.size()) fromLarge.push_back(large[i]);
        double a = 1e30, b = 1e30;
        for (int round = 0; round < 11; ++round) {
            a = std::min(a, PerLoadUs(root / "large/out", fromLarge));
            b = std::min(b, PerLoadUs(root / "small/out", small));
        }
        Report("assets_load_sync_60_char_names_16000_entries", a, "us", "1,000 entries", b, a / b, "<= 1.2");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_bundle_lookup: %s\n", e.what());
        code = 1;
    }
    Assets::Reset();
    virel::Runtime::Reset();
    virel::Debug::RemoveSink(sink);
    std::error_code ec;
    fs::remove_all(root, ec);
    return code;
}
