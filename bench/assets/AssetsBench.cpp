// Asset manager figures:
// - 1,000 assets loaded with LoadAssetAsync out of bundles inside "res",
//   against the same bundles as loose files, in the same run (goal <= 1.05x);
// - one asset load (sync, async) from a bundle of 16,000 assets against one
//   of 1,000 (goal <= 1.2x: the entry lookup does not grow with the bundle);
// - the manager's per-frame step with 10,000 live, completed requests and
//   nothing loading, against the same step with 10 (goal <= 2x);
// - 160,000 loads of one asset in one frame, loaded and completed, per load,
//   against 10,000 (goal <= 1.5x: completing them is linear).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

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

void Report(const std::string& name, double value, const std::string& unit, const std::string& anchor,
            double anchorValue, double ratio, const std::string& goal) {
    std::printf("%s: %.3f %s; anchor %s: %.3f %s; ratio %.2f (goal %s)\n", name.c_str(), value, unit.c_str(),
                anchor.c_str(), anchorValue, unit.c_str(), ratio, goal.c_str());
    std::fflush(stdout);
}

class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("QUILLAN_BENCH_TMP");
        std::string tmpl = (fs::path(base ? base : "/tmp") / "quillan-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// `bundles` bundles of `perBundle` assets of `size` bytes, with their
// manifest, written to `dir`. Answers the asset paths.
std::vector<std::string> WriteContent(const fs::path& dir, int bundles, int perBundle, std::size_t size) {
    fs::create_directories(dir);
    pravel::Manifest m;
    std::vector<std::string> paths;
    for (int b = 0; b < bundles; ++b) {
        const std::string folder = "Assets/HotUpdateResources/Data" + std::to_string(b);
        m.dirs.push_back(folder);
        pravel::BundleRef row;
        row.name = "data" + std::to_string(b) + ".virel3d";
        row.id = b;
        m.bundles.push_back(row);
        virel::BundleWriter writer;
        for (int i = 0; i < perBundle; ++i) {
            const std::string name = "item" + std::to_string(i) + ".bytes";
            std::vector<std::uint8_t> payload(size, static_cast<std::uint8_t>(i));
            writer.Add(folder + "/" + name, virel::AssetType::Bytes, std::move(payload));
            m.assets.push_back({b, b, name});
            paths.push_back(folder + "/" + name);
        }
        writer.WriteTo((dir / row.name).string());
    }
    virel::BundleWriter manifest;
    manifest.AddText("Manifest.asset", m.ToJson(), virel::AssetType::Object);
    manifest.WriteTo((dir / "manifest.virel3d").string());
    return paths;
}

void Fresh(const fs::path& base, const fs::path* disk) {
    virel::Runtime::Reset();
    Assets::Reset();
    pravel::Versions::Reset();
    if (disk) pravel::Versions::LoadDisk(*disk);
    Assets::setBasePath(base.string() + "/");
    Assets::setUpdatePath(base.string() + "/none/");
    auto manifest = Assets::Initialize();
    while (!manifest->isDone()) virel::Runtime::Step();
    if (!manifest->error().empty()) throw std::runtime_error("manifest: " + manifest->error());
}

// Seconds to load every path asynchronously and step until all are done.
double LoadAll(const std::vector<std::string>& paths) {
    std::vector<std::shared_ptr<pravel::AssetRequest>> requests;
    requests.reserve(paths.size());
    auto start = std::chrono::steady_clock::now();
    for (const auto& p : paths) requests.push_back(Assets::LoadAssetAsync(p, virel::AssetType::Bytes));
    for (;;) {
        bool all = true;
        for (auto& r : requests)
            if (!r->isDone()) {
                all = false;
                break;
            }
        if (all) break;
        virel::Runtime::Step();
    }
    double t = Seconds(start);
    for (auto& r : requests)
        if (!r->asset()) throw std::runtime_error("not loaded: " + r->url);
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void AsyncLoadFigure(const fs::path& root) {
    const fs::path loose = root / "loose";
    const fs::path packed = root / "packed";
    auto paths = WriteContent(loose, 10, 100, 4096);
    fs::create_directories(packed);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(loose)) {
        fs::copy_file(e.path(), packed / e.path().filename());
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    pravel::Versions::BuildVersions(packed, names, 1);
    for (const auto& n : names) fs::remove(packed / n);
    const fs::path res = packed / "res";

    std::vector<double> inRes, asFiles;
    // Alternating which goes first, so neither gains from the other's warm caches.
    for (int round = 0; round < 15; ++round) {
        for (int k = 0; k < 2; ++k) {
            if ((round + k) % 2 == 0) {
                Fresh(loose, nullptr);
                asFiles.push_back(LoadAll(paths));
            } else {
                Fresh(packed, &res);
                inRes.push_back(LoadAll(paths));
            }
        }
    }
    const double a = Median(inRes) * 1000, b = Median(asFiles) * 1000;
    Report("assets_load_async_1000_in_res", a, "ms", "loose bundle files", b, a / b, "<= 1.05");
}

// Microseconds per asset load, sync or async, of `paths` from one bundle
// that is already open (opening reads the whole index, which grows with the
// bundle; the load itself must not).
double PerLoad(const fs::path& base, const std::vector<std::string>& paths, bool async) {
    Fresh(base, nullptr);
    auto bundle = Assets::LoadBundle("data0.virel3d");
    if (!bundle->assetBundle()) throw std::runtime_error("bundle did not open: " + bundle->error());
    std::vector<std::shared_ptr<pravel::AssetRequest>> requests;
    requests.reserve(paths.size());
    auto start = std::chrono::steady_clock::now();
    if (async) {
        return LoadAll(paths) / static_cast<double>(paths.size()) * 1e6;
    }
    for (const auto& p : paths) requests.push_back(Assets::LoadAsset(p, virel::AssetType::Bytes));
    double t = Seconds(start);
    for (auto& r : requests)
        if (!r->asset()) throw std::runtime_error("not loaded: " + r->url);
    return t / static_cast<double>(paths.size()) * 1e6;
}

void BundleSizeFigure(const fs::path& root) {
    const auto small = WriteContent(root / "small", 1, 1000, 64);
    const auto large = WriteContent(root / "large", 1, 16000, 64);
    // The same number of loads from each, spread over the whole bundle.
    std::vector<std::string> fromLarge;
    for (std::size_t i = 0; i < large.size(); i += large.size() / small.size()) fromLarge.push_back(large[i]);
    for (bool async : {false, true}) {
        std::vector<double> a, b;
        for (int round = 0; round < 21; ++round) {
            if (round % 2 == 0) {
                a.push_back(PerLoad(root / "large", fromLarge, async));
                b.push_back(PerLoad(root / "small", small, async));
            } else {
                b.push_back(PerLoad(root / "small", small, async));
                a.push_back(PerLoad(root / "large", fromLarge, async));
            }
        }
        // The fastest round of each: the machine's other load only adds.
        const double x = *std::min_element(a.begin(), a.end()), y = *std::min_element(b.begin(), b.end());
        Report(async ? "assets_load_async_from_16000_asset_bundle" : "assets_load_sync_from_16000_asset_bundle", x, "us",
               "1,000-asset bundle", y, x / y, "<= 1.2");
    }
}

void StepFigure(const fs::path& root) {
    auto paths = WriteContent(root / "step", 10, 1000, 16);
    // Cost of one step (ns): the fastest of several timed runs, since the
    // step is a few nanoseconds and anything else on the machine only adds.
    auto stepCost = [&](std::size_t live) {
        Fresh(root / "step", nullptr);
        std::vector<std::shared_ptr<pravel::AssetRequest>> held;
        for (std::size_t i = 0; i < live; ++i) held.push_back(Assets::LoadAsset(paths[i], virel::AssetType::Bytes));
        virel::Runtime::Step();  // completion steps: every request leaves its loading list
        if (!Assets::_loadingAssets.empty() || Assets::_assets.size() < live) throw std::runtime_error("not settled");
        const int iterations = 1000000;
        double best = 1e30;
        for (int r = 0; r < 7; ++r) {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < iterations; ++i) {
                Assets::UpdateAssets();
                Assets::UpdateBundles();
            }
            best = std::min(best, Seconds(start) / iterations * 1e9);
        }
        return best;
    };
    double few = 1e30, many = 1e30;
    for (int round = 0; round < 3; ++round) {
        few = std::min(few, stepCost(10));
        many = std::min(many, stepCost(10000));
    }
    Report("assets_step_10000_live_requests", many, "ns", "10 live requests", few, many / few, "<= 2");
}

void CompletionFigure(const fs::path& root) {
    const auto paths = WriteContent(root / "repeat", 1, 4, 16);
    // Nanoseconds per load: `count` async loads of one asset in one frame,
    // then the steps until every one has completed.
    auto perLoad = [&](int count) {
        Fresh(root / "repeat", nullptr);
        std::vector<std::shared_ptr<pravel::AssetRequest>> held;
        held.reserve(static_cast<std::size_t>(count));
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) held.push_back(Assets::LoadAssetAsync(paths[0], virel::AssetType::Bytes));
        while (!Assets::_loadingAssets.empty() || !held.front()->isDone()) virel::Runtime::Step();
        const double t = Seconds(start);
        if (!held.front()->asset() || held.front()->refCount != count) throw std::runtime_error("not loaded");
        return t / count * 1e9;
    };
    double few = 1e30, many = 1e30;
    for (int round = 0; round < 5; ++round) {
        few = std::min(few, perLoad(10000));
        many = std::min(many, perLoad(160000));
    }
    Report("assets_complete_160000_loads_of_one_asset", many, "ns per load", "10,000 loads", few, many / few, "<= 1.5");
}

}  // namespace

int main() {
    int sink = virel::Debug::SetSink([](const virel::LogLine& line) {
        if (line.level != virel::LogLevel::Info) std::fprintf(stderr, "%s\n", line.text.c_str());
    });
    Scratch scratch;
    AsyncLoadFigure(scratch.path());
    BundleSizeFigure(scratch.path());
    StepFigure(scratch.path());
    CompletionFigure(scratch.path());
    Assets::Reset();
    virel::Runtime::Reset();
    virel::Debug::RemoveSink(sink);
    return 0;
}
