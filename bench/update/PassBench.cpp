// A whole update pass: 1,000 changed files of 64 KiB plus one of 256 MiB,
// served by nginx on 127.0.0.1 (as a player's device sees a CDN), fetched three at a time, verified and
// merged into "res" by the client, against curl fetching the same files
// (--parallel --parallel-max 3) and concatenating them, in the same run; and
// the same pass with signed content (the list's signature and every file's
// SHA-256 checked) against the pass unsigned.

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "bench/update/BenchSupport.h"
#include "engine/Log.h"
#include "update/FileIO.h"
#include "update/SignedList.h"
#include "update/SigningKey.h"
#include "update/Versions.h"

namespace fs = std::filesystem;
using namespace pravel;

namespace {

void Write(const fs::path& p, std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(size, '\0');
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
        std::uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    File f = File::Create(p);
    f.WriteAll(s.data(), s.size());
}

std::string Name(int i) { return i == 1000 ? "big.bundle" : "small" + std::to_string(10000 + i) + ".bundle"; }

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    virel::Debug::SetSink([](const virel::LogLine&) {});
    bench::Scratch scratch;
    const fs::path root = scratch.path();
    const std::string bin = std::string(QUILLAN_BINARY_DIR) + "/bin/";
    fs::path packaged = root / "packaged", served = root / "srv" / "DLC" / "Android";
    fs::create_directories(packaged);
    fs::create_directories(served);
    std::vector<std::string> names;
    for (int i = 0; i <= 1000; ++i) {
        names.push_back(Name(i));
        Write(packaged / Name(i), 16, static_cast<std::uint64_t>(i));  // the old, packaged content
        Write(served / Name(i), i == 1000 ? (256u << 20) : (64u << 10), 1000000u + static_cast<std::uint64_t>(i));
    }
    Versions::BuildVersions(packaged, names, 1);
    Versions::BuildVersions(served, names, 2);
    // The served content carries its signed sidecar; only the signed client reads it.
    SigningKey key = SigningKey::Generate();
    key.WritePublicFile(root / "content.pub");
    SignedList::Create(served, key, 0).Save(served / SignedList::Filename);

    // nginx on a free port.
    bench::NginxProcess server(root / "srv", root / "nginx");
    const std::string& port = server.port();
    if (port.empty()) {
        std::fprintf(stderr, "nginx did not start (see %s)\n", (root / "nginx" / "logs").c_str());
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + port + "/DLC/";

    // curl: the same files, three at a time, then concatenated.
    fs::path curlDir = root / "curl";
    fs::create_directories(curlDir);
    {
        std::ofstream config(root / "curl.config");
        for (const auto& n : names)
            config << "url = \"" << base << "Android/" << n << "\"\noutput = \"" << (curlDir / n).string() << "\"\n";
    }
    std::string curl = "curl -s --fail --parallel --parallel-max 3 -K '" + (root / "curl.config").string() +
                       "' && cd '" + curlDir.string() + "' && cat " ;
    std::string catList;
    for (const auto& n : names) catList += n + " ";
    curl += catList + "> '" + (root / "curl.res").string() + "'";
    // The same with the concatenation flushed to the device, as the client's merge is.
    std::string curlSync = curl + " && sync '" + (root / "curl.res").string() + "'";
    curl = "curl --no-progress-meter" + curl.substr(4);
    curlSync = "curl --no-progress-meter" + curlSync.substr(4);

    // The client: packaged copy, version check, prompt answered, the pass, the merge.
    auto run = [&](bool signedContent, const char* fps = "0") {
        std::error_code ec;
        fs::remove_all(root / "data", ec);
        std::string trust = signedContent ? " --trust-key-file '" + (root / "content.pub").string() + "'" : "";
        Run(bin + "quillan --server " + base + " --data-dir '" + (root / "data").string() + "' --packaged-dir '" +
            packaged.string() + "'" + trust +
            " --yes --plain --exit-after-update --timeout 300 --fps " + fps + " --max-downloads 3 --log '" +
            (root / "client.log").string() + "' > /dev/null");
    };
    auto client = [&] { run(false); };
    double bestOurs = 1e9, bestCurl = 1e9, bestCurlSync = 1e9, bestSigned = 1e9, bestFps30 = 1e9;
    for (int round = 0; round < 3; ++round) {
        ::sync();
        bestCurl = std::min(bestCurl, bench::Time([&] { Run(curl); }));
        fs::remove_all(curlDir);
        fs::create_directories(curlDir);
        ::sync();
        bestCurlSync = std::min(bestCurlSync, bench::Time([&] { Run(curlSync); }));
        fs::remove_all(curlDir);
        fs::create_directories(curlDir);
        ::sync();
        bestOurs = std::min(bestOurs, bench::Time(client));
        ::sync();
        bestSigned = std::min(bestSigned, bench::Time([&] { run(true); }));
        ::sync();
        // As a player's client runs: 30 frames a second.
        bestFps30 = std::min(bestFps30, bench::Time([&] { run(false, "30"); }));
    }
    server.Stop();
    // The client's data file holds every byte of the new version.
    std::int64_t expected = 0;
    for (const auto& n : names) expected += FileLength(served / n);
    if (FileLength(root / "data" / "DLC" / "res") < expected) {
        std::fprintf(stderr, "the client's res is short\n");
        return 1;
    }
    bench::Report("update_pass_1000x64KiB_256MiB", bestOurs, "s", "curl --parallel-max 3 + cat", bestCurl,
                  bestOurs / bestCurl, "<= 1.3");
    bench::Report("update_pass_signed_1000x64KiB_256MiB", bestSigned, "s", "the same pass unsigned", bestOurs,
                  bestSigned / bestOurs, "<= 1.05");
    bench::Report("update_pass_1000x64KiB_256MiB_durable", bestOurs, "s", "curl --parallel-max 3 + cat + sync",
                  bestCurlSync, bestOurs / bestCurlSync, "<= 1.3");
    bench::Report("update_pass_fps30_1000x64KiB_256MiB", bestFps30, "s", "curl --parallel-max 3 + cat + sync",
                  bestCurlSync, bestFps30 / bestCurlSync, "<= 0.9");
    return 0;
}
