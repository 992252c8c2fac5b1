// quillan --verify over a 1 GiB "res" (64 files of 16 MiB) from a warm page
// cache, against `cat res > /dev/null` in the same run. The client's run
// includes its start, the version check against a local quillan-serve
// (nothing to download) and the report, with an unthrottled main loop; the
// check alone (as the client reports it) is printed too.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>

#include "bench/update/BenchSupport.h"
#include "engine/Log.h"
#include "update/FileIO.h"
#include "update/Versions.h"

namespace fs = std::filesystem;
using namespace pravel;

namespace {

// Fills the file from a xorshift generator, which costs little per word. A state of zero would
// stay zero for good, and the + 1 keeps seed 0 from starting there. Only whole 8-byte words are
// written, so size should be a multiple of 8, as 16 MiB is.
void Write(const fs::path& p, std::size_t size, std::uint64_t seed) {
    std::vector<std::uint64_t> words(size / 8);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& w : words) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w = x;
    }
    File f = File::Create(p);
    f.WriteAll(words.data(), words.size() * 8);
}

int Run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main() {
    virel::Debug::SetSink([](const virel::LogLine&) {});
    bench::Scratch scratch;
    const fs::path root = scratch.path();
    const std::string bin = std::string(QUILLAN_BINARY_DIR) + "/bin/";
    fs::path dlc = root / "data" / "DLC", served = root / "srv" / "DLC" / "Android";
    fs::create_directories(dlc);
    fs::create_directories(served);
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) {
        names.push_back("part" + std::to_string(100 + i) + ".bundle");
        Write(dlc / names.back(), 16u << 20, static_cast<std::uint64_t>(i + 1));
    }
    Versions::BuildVersions(dlc, names, 1);
    // With the loose files gone, the packed "res" holds the only copy of the content for the
    // client to check.
    for (const auto& n : names) fs::remove(dlc / n);
    // The server offers the very list the client already has, so the version check finds both
    // sides equal.
    fs::copy_file(dlc / "ver", served / "ver");

    fs::path serveOut = root / "serve.out";
    bench::ServeProcess server(bin, root / "srv", serveOut);
    const std::string& port = server.port();
    if (port.empty()) return 1;
    const std::string res = (dlc / "res").string();
    const std::string cat = "cat '" + res + "' > /dev/null";
    // The packaged directory named here is not created by this program. Both output streams go to
    // verify.out, which is where the loop below looks for the verdict and the time.
    const std::string client = bin + "quillan --server http://127.0.0.1:" + port + "/DLC/ --data-dir '" +
                               (root / "data").string() + "' --packaged-dir '" + (root / "none").string() +
                               "' --verify --yes --plain --fps 0 --timeout 120 --log /dev/null > '" +
                               (root / "verify.out").string() + "' 2>&1";
    Run(cat);  // warm the cache
    double bestCat = 1e9, bestClient = 1e9, bestCheck = 1e9;
    bool whole = true;
    for (int round = 0; round < 5; ++round) {
        bestCat = std::min(bestCat, bench::Time([&] { Run(cat); }));
        int code = 0;
        bestClient = std::min(bestClient, bench::Time([&] { code = Run(client); }));
        // The shell truncates verify.out at the start of each run, so the text read here belongs
        // to this round alone.
        std::ifstream in(root / "verify.out");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // A zero exit status is not enough: the report must also say "all whole". The flag is
        // never set back, so one bad round of the five withholds the figures.
        if (code != 0 || text.find("all whole") == std::string::npos) whole = false;
        auto at = text.find(" checked in ");
        // The searched phrase is 12 characters long, so at + 12 is the first character after it.
        // atof stops at the first character that is not part of a number: " checked in 0.42 s"
        // gives 0.42.
        if (at != std::string::npos) bestCheck = std::min(bestCheck, std::atof(text.c_str() + at + 12));
    }
    server.Stop();
    if (!whole) {
        std::fprintf(stderr, "quillan --verify did not find the content whole\n");
        return 1;
    }
    bench::Report("verify_1GiB_res", bestClient, "s", "cat res > /dev/null (warm)", bestCat, bestClient / bestCat,
                  "<= 1.5");
    bench::Report("verify_1GiB_res_check_only", bestCheck, "s", "cat res > /dev/null (warm)", bestCat,
                  bestCheck / bestCat, "<= 1.5");
    return 0;
}
