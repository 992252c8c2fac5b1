// Smaller updates over "ver.routes", the client executable against nginx on
// 127.0.0.1, bytes from nginx's access log:
// - a hot fix of a 256 MiB bundle (1 % changed in scattered 64 KiB pieces),
//   sent as a delta from the version the device holds, against the same
//   update plain: bytes, time at --fps 30 on a link limited to 20 MB/s and
//   on unthrottled loopback, the client's peak memory, and the publish's
//   time and peak memory;
// - a 50 MiB content set of text, JSON and scene files, compressed, against
//   plain: bytes, and the whole update's time on a link limited to 20 MB/s
//   and on unthrottled loopback;
// The 20 MB/s link is a relay in front of nginx that shares one budget
// across connections (ThrottledLink.h). nginx cannot give that link:
// limit_rate (with limit_rate_after 0 too) limits each request on its own,
// so the client's parallel downloads together get a multiple of it (four
// 10 MB files at once take as long as one), and limit_conn caps the number
// of connections, not their shared rate.
// - already-compressed (random) data: what the routes add.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/update/BenchSupport.h"
#include "bench/update/ThrottledLink.h"
#include "tests/support/NginxServer.h"
#include "update/FileIO.h"

namespace fs = std::filesystem;
using namespace pravel;

namespace {

const std::string kBin = std::string(QUILLAN_BINARY_DIR) + "/bin/";

std::string Random(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(size, '\0');
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
        std::uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

void Put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    File f = File::Create(p);
    f.WriteAll(bytes.data(), bytes.size());
}

// Text, JSON and scene files of the kind a game ships, from a seeded
// generator: words of a vocabulary, numbers, nested records.
std::string Words(std::mt19937& rng, int n) {
    static const char* kWords[] = {"the", "knight", "forest", "river", "gold", "quest", "dragon", "castle",
                                   "village", "shadow", "light", "stone", "ancient", "sword", "shield", "merchant",
                                   "potion", "north", "south", "bridge", "tower", "song", "winter", "harvest",
                                   "storm", "ember", "silver", "path", "guard", "secret", "map", "key"};
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += kWords[rng() % (sizeof kWords / sizeof *kWords)];
        out += i + 1 < n ? " " : "";
    }
    return out;
}

std::string ContentFile(int kind, std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string out;
    auto num = [&] { return std::to_string(static_cast<int>(rng() % 20000) - 10000) + "." + std::to_string(rng() % 1000); };
    while (out.size() < size) {
        if (kind == 0) {
            out += "[" + std::to_string(rng() % 100000) + "] " + Words(rng, 8 + static_cast<int>(rng() % 12)) + "\n";
        } else if (kind == 1) {
            out += "{\"id\":" + std::to_string(rng()) + ",\"name\":\"" + Words(rng, 2) + "\",\"level\":" +
                   std::to_string(rng() % 100) + ",\"pos\":[" + num() + "," + num() + "," + num() + "],\"tags\":[\"" +
                   Words(rng, 1) + "\",\"" + Words(rng, 1) + "\"]},\n";
        } else {
            out += "- object: " + Words(rng, 2) + " " + std::to_string(rng() % 5000) + "\n  transform:\n    position: {x: " +
                   num() + ", y: " + num() + ", z: " + num() + "}\n    rotation: {x: 0, y: " + num() +
                   ", z: 0, w: 1}\n  components: [Renderer, Collider]\n";
        }
    }
    out.resize(size);
    return out;
}

struct ClientRun {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs a program to its end; its wall time and peak resident memory.
ClientRun RunProgram(const std::vector<std::string>& args, const fs::path& out) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(out.c_str(), "a", stderr);
        std::freopen("/dev/null", "r", stdin);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ClientRun run{bench::Seconds(start), usage.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed (%d): %s; see %s\n", status, args[0].c_str(), out.c_str());
        std::exit(1);
    }
    return run;
}

struct Scenario {
    fs::path root;
    fs::path served() const { return root / "srv" / "DLC" / "Android"; }
    fs::path old() const { return root / "v1"; }

    void Write(const std::vector<std::pair<std::string, std::string>>& v1,
               const std::vector<std::pair<std::string, std::string>>& v2) const {
        for (const auto& [n, c] : v1) Put(old() / n, c);
        for (const auto& [n, c] : v2) Put(served() / n, c);
    }
    // The peak memory of a child counts the memory of this process at the
    // fork: the contents are written and freed before.
    void Publish(ClientRun* publish = nullptr) const {
        RunProgram({kBin + "quillan-publish", old().string(), "--content-version", "1", "--no-compress"},
                   root / "publish1.out");
        ClientRun p = RunProgram({kBin + "quillan-publish", served().string(), "--content-version", "2", "--patch-from",
                                  old().string()},
                                 root / "publish2.out");
        if (publish) *publish = p;
        fs::create_directories(root / "packaged");
    }
    // A device holding version 1; then one update from `base` (routes or plain).
    ClientRun Update(const std::string& base, bool routes, const char* fps) {
        std::error_code ec;
        fs::remove_all(root / "data", ec);
        fs::create_directories(root / "data" / "DLC");
        for (const char* f : {"ver", "res"}) fs::copy_file(old() / f, root / "data" / "DLC" / f);
        ::sync();
        std::vector<std::string> args{kBin + "quillan", "--server", base + "DLC/", "--data-dir", (root / "data").string(),
                                      "--packaged-dir", (root / "packaged").string(), "--yes", "--plain",
                                      "--exit-after-update", "--timeout", "600", "--fps", fps, "--log",
                                      (root / "client.log").string()};
        if (!routes) args.push_back("--no-routes");
        return RunProgram(args, root / "client.out");
    }
};

double MiB(double bytes) { return bytes / (1 << 20); }

}  // namespace

int main() {
    bench::Scratch scratch;

    // The hot fix.
    {
        Scenario s{scratch.path() / "hotfix"};
        constexpr std::size_t kSize = 256u << 20;
        {
            std::string v1 = Random(kSize, 1);
            std::string v2 = v1;
            constexpr std::size_t kPiece = 64u << 10;
            const std::size_t pieces = kSize / 100 / kPiece;  // 1 %
            std::mt19937_64 rng(7);
            for (std::size_t i = 0; i < pieces; ++i) {
                std::size_t at = (kSize / pieces) * i + rng() % (kSize / pieces - kPiece);
                v2.replace(at, kPiece, Random(kPiece, 100 + i));
            }
            s.Write({{"big.bundle", v1}}, {{"big.bundle", v2}});
        }
        ClientRun publish;
        s.Publish(&publish);
        quillan_test::NginxServer nginx(s.root / "srv", s.root / "nginx");
        double routesTime = 1e9, plainTime = 1e9;
        long long routesBytes = 0, plainBytes = 0;
        long peak = 0, plainPeak = 0;
        for (int round = 0; round < 2; ++round) {
            nginx.ClearLog();
            ClientRun r = s.Update(nginx.base(), true, "30");
            routesBytes = nginx.BytesSent();
            routesTime = std::min(routesTime, r.seconds);
            peak = std::max(peak, r.peakKiB);
            nginx.ClearLog();
            ClientRun p = s.Update(nginx.base(), false, "30");
            plainBytes = nginx.BytesSent();
            plainTime = std::min(plainTime, p.seconds);
            plainPeak = std::max(plainPeak, p.peakKiB);
        }
        bench::Report("route_hotfix_256MiB_1pct_bytes", MiB(static_cast<double>(routesBytes)), "MiB",
                      "the file (256 MiB)", MiB(kSize), static_cast<double>(routesBytes) / kSize, "<= 0.03");
        double slowRoutes = 0, slowPlain = 0;
        {
            bench::ThrottledLink link(nginx.port(), 20e6);
            const std::string base = "http://127.0.0.1:" + std::to_string(link.port()) + "/";
            slowRoutes = s.Update(base, true, "30").seconds;
            slowPlain = s.Update(base, false, "30").seconds;
        }
        bench::Report("route_hotfix_256MiB_1pct_20MBps_fps30", slowRoutes, "s",
                      "the plain update of the same change at 20 MB/s", slowPlain, slowRoutes / slowPlain, "<= 0.5");
        bench::Report("route_hotfix_256MiB_1pct_loopback_fps30", routesTime, "s",
                      "the plain update of the same change on loopback", plainTime, routesTime / plainTime, "<= 0.5");
        std::printf("  (plain update: %.1f MiB from nginx, peak memory %.1f MiB)\n", MiB(static_cast<double>(plainBytes)),
                    static_cast<double>(plainPeak) / 1024);
        const double limitMiB = MiB(kSize) + 64;
        bench::Report("route_hotfix_256MiB_client_peak_memory", static_cast<double>(peak) / 1024, "MiB",
                      "the base's size + 64 MiB", limitMiB, static_cast<double>(peak) / 1024 / limitMiB, "<= 1");
        bench::Report("route_publish_256MiB_delta_time", publish.seconds, "s", "one second per 256 MiB", 1.0,
                      publish.seconds, "informational");
        bench::Report("route_publish_256MiB_delta_peak_memory", static_cast<double>(publish.peakKiB) / 1024, "MiB",
                      "old and new file mapped (512 MiB) + 64 MiB", 512 + 64,
                      static_cast<double>(publish.peakKiB) / 1024 / (512 + 64), "<= 1");
    }

    // The compressible content set and the random one.
    {
        Scenario s{scratch.path() / "text"};
        Scenario r{scratch.path() / "random"};
        {
            std::vector<std::pair<std::string, std::string>> v2;
            std::size_t total = 0;
            for (int i = 0; total < (50u << 20); ++i) {
                static const char* kExt[] = {".txt", ".json", ".scene"};
                std::size_t size = 200000 + static_cast<std::size_t>(i % 7) * 150000;
                v2.emplace_back("content" + std::to_string(1000 + i) + kExt[i % 3], ContentFile(i % 3, size, 50 + i));
                total += size;
            }
            std::vector<std::pair<std::string, std::string>> random;
            for (int i = 0; i < 20; ++i)
                random.emplace_back("packed" + std::to_string(100 + i) + ".bundle", Random(1 << 20, 900 + i));
            // Version 1 holds none of them: every file travels, compressed or plain.
            s.Write({{"readme.txt", "v1"}}, v2);
            r.Write({{"readme.txt", "v1"}}, random);
        }
        s.Publish();
        r.Publish();
        long long randomPlain = 0, randomRoutes = 0, textPlain = 0, textRoutes = 0;
        double loopRoutes = 1e9, loopPlain = 1e9, slowRoutes = 1e9, slowPlain = 1e9;
        {
            quillan_test::NginxServer nginx(scratch.path(), scratch.path() / "nginx-loop");
            const std::string textBase = nginx.base() + "text/srv/", randomBase = nginx.base() + "random/srv/";
            for (int round = 0; round < 3; ++round) {
                nginx.ClearLog();
                loopRoutes = std::min(loopRoutes, s.Update(textBase, true, "30").seconds);
                textRoutes = nginx.BytesSent();
                nginx.ClearLog();
                loopPlain = std::min(loopPlain, s.Update(textBase, false, "30").seconds);
                textPlain = nginx.BytesSent();
            }
            nginx.ClearLog();
            r.Update(randomBase, true, "30");
            randomRoutes = nginx.BytesSent();
            nginx.ClearLog();
            r.Update(randomBase, false, "30");
            randomPlain = nginx.BytesSent();
        }
        {
            quillan_test::NginxServer nginx(scratch.path(), scratch.path() / "nginx-slow");
            bench::ThrottledLink link(nginx.port(), 20e6);
            const std::string textBase = "http://127.0.0.1:" + std::to_string(link.port()) + "/text/srv/";
            slowRoutes = s.Update(textBase, true, "30").seconds;
            slowPlain = s.Update(textBase, false, "30").seconds;
        }
        bench::Report("route_content_50MiB_text_json_scene_bytes", MiB(static_cast<double>(textRoutes)), "MiB",
                      "the same update plain", MiB(static_cast<double>(textPlain)),
                      static_cast<double>(textRoutes) / static_cast<double>(textPlain), "<= 0.35");
        bench::Report("route_random_20MiB_bytes", MiB(static_cast<double>(randomRoutes)), "MiB", "the same update plain",
                      MiB(static_cast<double>(randomPlain)),
                      static_cast<double>(randomRoutes) / static_cast<double>(randomPlain), "<= 1.001");
        bench::Report("route_content_50MiB_20MBps_fps30", slowRoutes, "s", "the same update plain at 20 MB/s", slowPlain,
                      slowRoutes / slowPlain, "<= 0.5");
        bench::Report("route_content_50MiB_loopback_fps30", loopRoutes, "s", "the same update plain on loopback",
                      loopPlain, loopRoutes / loopPlain, "<= 1.1");
    }
    return 0;
}
