// Engine I/O figures:
//  - download throughput of one 256 MiB file and of 1,000 files of 64 KiB
//    (three at a time), body to file, from a local HTTP server, against the
//    curl command-line tool fetching the same files from the same server;
//  - opening a bundle at an offset and loading 1,000 small assets from it,
//    against reading the same bytes as 1,000 loose files.
// Data is generated in a temporary directory and removed at the end.
// Arguments (optional) pick figures by word: big, many, bundle.

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/web/WebRequest.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 268,435,456 bytes. The buffer of this size also supplies the small files' contents, so it must
// be at least kSmallCount * kSmallSize.
constexpr std::size_t kBigSize = 256u << 20;
constexpr int kSmallCount = 1000;
constexpr std::size_t kSmallSize = 64u << 10;
// Given to both the engine and curl, so they compete at equal concurrency.
constexpr int kParallel = 3;
constexpr int kAssetCount = 1000;
constexpr std::size_t kAssetSize = 2048;
constexpr int kRounds = 3;       // best of, for the big file
constexpr int kManyRounds = 15;  // best of, for the small files

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A fixed seed gives the same bytes on each run. Only whole 8-byte words are filled, so the size
// should be a multiple of 8, as it is for both callers.
void Fill(std::vector<char>& buf, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto* words = reinterpret_cast<std::uint64_t*>(buf.data());
    for (std::size_t i = 0; i < buf.size() / 8; ++i) words[i] = rng();
}

// Replaces an existing file. The stream is a temporary, so the data is flushed and the file closed
// by the end of the statement.
void WriteFile(const fs::path& p, const char* data, std::size_t n) {
    std::ofstream(p, std::ios::binary).write(data, static_cast<std::streamsize>(n));
}

// For text that holds no single quote itself: the shell then passes it on as one word, spaces
// included.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; false when it fails.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The caller works out the ratio so that higher is better, whether the values are rates or times.
void Figure(const char* name, double value, const char* unit, const char* anchor, double anchorValue,
            double ratio, double goal) {
    std::printf("%s: %.1f %s; anchor %s: %.1f %s; ratio %.2f (goal %.1f)\n", name, value, unit, anchor, anchorValue,
                unit, ratio, goal);
    std::fflush(stdout);
}

struct Server {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    explicit Server(const fs::path& root) {
        http.set_mount_point("/", root.string());
        // Binding comes before the thread starts, so the port is known to Url; the wait below then
        // holds back the first request until the server is running.
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        // Stopping makes listen_after_bind return; joining first would wait forever.
        http.stop();
        thread.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + path; }
};

// Engine: `urls[i]` to `paths[i]`, at most `parallel` at once; seconds.
double EngineDownload(const std::vector<std::string>& urls, const std::vector<std::string>& paths, int parallel) {
    std::size_t next = 0, done = 0;
    bool failed = false;
    // Keeps every request until the function returns, so none is destroyed while its own callback
    // runs.
    std::vector<std::shared_ptr<virel::WebRequest>> running;
    // Starts one download, and each completion calls it again. With 1,000 URLs and parallel 3,
    // three start at first and one more follows each that ends; once the list is used up it does
    // nothing.
    std::function<void()> startOne = [&] {
        if (next >= urls.size()) return;
        auto r = virel::WebRequest::Get(urls[next]);
        r->SetBodyToFile(paths[next]);
        ++next;
        r->completed = [&](virel::WebRequest& req) {
            if (!req.error().empty()) {
                std::fprintf(stderr, "engine download failed: %s\n", req.error().c_str());
                failed = true;
            }
            // Failed requests count too, otherwise the wait below would not see its total reached.
            ++done;
            startOne();
        };
        r->Send();
        running.push_back(std::move(r));
    };
    auto start = Clock::now();
    for (int i = 0; i < parallel; ++i) startOne();
    virel::WebRequest::PumpUntil([&] { return done == urls.size(); }, 600);
    double s = Seconds(start);
    // -1 stands for failure: a request reported an error, or the pump ended before all downloads
    // were counted.
    return failed || done != urls.size() ? -1 : s;
}

// Seconds, or -1 when curl fails; -f turns an HTTP error status into a failing exit. The time
// includes starting the shell and curl. Arguments must already be quoted.
double CurlDownload(const std::string& args) {
    auto start = Clock::now();
    bool ok = Run("curl -s -S -f " + args);
    return ok ? Seconds(start) : -1;
}

void DownloadFigures(const fs::path& dir, bool big, bool many) {
    fs::path www = dir / "www", out = dir / "out";
    fs::create_directories(www / "small");
    fs::create_directories(out);
    {
        // Scoped so that the 256 MiB buffer is freed before anything is timed.
        std::vector<char> buf(kBigSize);
        Fill(buf, 1);
        if (big) WriteFile(www / "big.bin", buf.data(), buf.size());
        // Small file i is the slice at i * 65,536; the last one ends at byte 65,536,000, well
        // inside the buffer.
        for (int i = 0; i < kSmallCount; ++i)
            WriteFile(www / "small" / ("f" + std::to_string(i)), buf.data() + i * kSmallSize, kSmallSize);
    }
    Server server(www);

    // One big file.
    std::string bigUrl = server.Url("big.bin");
    std::string bigOut = (out / "big.bin").string();
    double engineBig = 1e9, curlBig = 1e9;
    for (int round = 0; big && round < kRounds; ++round) {
        // Removed before each fetch, so both tools create the file anew and the size check cannot
        // be met by a leftover.
        fs::remove(bigOut);
        double e = EngineDownload({bigUrl}, {bigOut}, 1);
        // The error test comes first because file_size throws when the file is missing.
        if (e < 0 || fs::file_size(bigOut) != kBigSize) {
            std::fprintf(stderr, "engine download of big.bin failed\n");
            return;
        }
        engineBig = std::min(engineBig, e);
        fs::remove(bigOut);
        double c = CurlDownload("--no-progress-meter -o " + Quote(bigOut) + " " + Quote(bigUrl));
        if (c < 0) {
            std::fprintf(stderr, "curl download of big.bin failed\n");
            return;
        }
        curlBig = std::min(curlBig, c);
    }
    fs::remove(bigOut);
    double mb = static_cast<double>(kBigSize) / (1 << 20);
    // Time over time equals rate over rate: engine 0.5 s and curl 0.4 s give 512 against 640
    // MiB/s, ratio 0.8, short of the goal.
    if (big) Figure("web_download_one_256MiB_file", mb / engineBig, "MiB/s", "curl_cli", mb / curlBig, curlBig / engineBig, 0.9);

    // Many small files, three at a time.
    if (!many) return;
    std::vector<std::string> urls, paths;
    std::string config;
    for (int i = 0; i < kSmallCount; ++i) {
        urls.push_back(server.Url("small/f" + std::to_string(i)));
        paths.push_back((out / ("f" + std::to_string(i))).string());
        // One url/output pair per file for curl's -K option, so a single curl process fetches them
        // all and its start-up is counted once per round.
        config += "url = \"" + urls.back() + "\"\noutput = \"" + paths.back() + "\"\n";
    }
    fs::path configPath = dir / "curl-many.cfg";
    std::ofstream(configPath) << config;
    auto clear = [&] {
        for (auto& p : paths) fs::remove(p);
    };
    double engineMany = 1e9, curlMany = 1e9;
    for (int round = 0; round < kManyRounds; ++round) {
        clear();
        double e = EngineDownload(urls, paths, kParallel);
        if (e < 0) return;
        engineMany = std::min(engineMany, e);
        clear();
        double c = CurlDownload("--no-progress-meter --parallel --parallel-max " + std::to_string(kParallel) + " -K " +
                                Quote(configPath.string()));
        if (c < 0) {
            std::fprintf(stderr, "curl download of the small files failed\n");
            return;
        }
        curlMany = std::min(curlMany, c);
    }
    clear();
    // 62.5 MiB; the cast comes first so that the division keeps the half.
    double manyMb = static_cast<double>(kSmallCount) * kSmallSize / (1 << 20);
    Figure("web_download_1000_files_of_64KiB_3_at_a_time", manyMb / engineMany, "MiB/s", "curl_cli_parallel_3",
           manyMb / curlMany, curlMany / engineMany, 0.9);
}

void BundleFigure(const fs::path& dir) {
    fs::path loose = dir / "loose";
    fs::create_directories(loose);
    std::vector<char> buf(kAssetCount * kAssetSize);
    Fill(buf, 2);
    virel::BundleWriter writer;
    std::vector<std::string> names;
    for (int i = 0; i < kAssetCount; ++i) {
        names.push_back("Assets/Data/item" + std::to_string(i) + ".bytes");
        const char* p = buf.data() + i * kAssetSize;
        // The same slice goes into the bundle and into a loose file, so both sides read equal
        // bytes.
        writer.Add(names.back(), virel::AssetType::Bytes, std::vector<std::uint8_t>(p, p + kAssetSize));
        WriteFile(loose / ("item" + std::to_string(i) + ".bytes"), p, kAssetSize);
    }
    // The bundle sits 1 MiB into a larger file, as a member of the data file does.
    fs::path host = dir / "res";
    std::vector<char> prefix(1u << 20, 'p');
    // Must come before WriteTo, as WriteFile would replace a bundle already there. The offset
    // WriteTo answers is where LoadFromFile is told to look.
    WriteFile(host, prefix.data(), prefix.size());
    std::uint64_t offset = writer.WriteTo(host.string(), true);

    double bundleBest = 1e9, looseBest = 1e9;
    // Adding up the sizes uses the results of both sides; a total of zero means nothing was read,
    // and no figure is printed.
    std::size_t sink = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        auto bundle = virel::AssetBundle::LoadFromFile(host.string(), 0, offset);
        if (!bundle) return;
        for (const std::string& name : names) {
            auto asset = bundle->LoadAsset<virel::BinaryAsset>(name);
            if (!asset) return;
            sink += asset->bytes().size();
        }
        // Inside the timer, and done each round, so the next round pays for opening the bundle
        // again.
        bundle->Unload(true);
        bundleBest = std::min(bundleBest, Seconds(start));

        start = Clock::now();
        for (int i = 0; i < kAssetCount; ++i) {
            std::ifstream in(loose / ("item" + std::to_string(i) + ".bytes"), std::ios::binary);
            std::vector<std::uint8_t> bytes(kAssetSize);
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            sink += static_cast<std::size_t>(in.gcount());
        }
        looseBest = std::min(looseBest, Seconds(start));
    }
    if (sink == 0) return;
    // These are times, so the anchor is divided by the bundle's: 5 ms against 10 ms gives 2.0, and
    // above 1 the bundle is faster.
    Figure("bundle_open_at_offset_and_load_1000_assets", bundleBest * 1000, "ms", "read_1000_loose_files",
           looseBest * 1000, looseBest / bundleBest, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments every figure runs; otherwise only those named, so "big bundle" leaves out
    // the small files' figure.
    auto wanted = [&](const char* word) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::string(argv[i]) == word) return true;
        return false;
    };
    // The process id keeps runs at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("quillan-bench-io-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (wanted("big") || wanted("many")) DownloadFigures(dir, wanted("big"), wanted("many"));
    if (wanted("bundle")) BundleFigure(dir);
    fs::remove_all(dir);
    return 0;
}
