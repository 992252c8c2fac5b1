// Versions.UpdateDisk of a 1 GiB "res" with 10% new files, against copying
// the same bytes with cp, in the same run. Data lives in a scratch directory
// (QUILLAN_BENCH_TMP or /tmp) that is removed at the end.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/update/BenchSupport.h"
#include "update/BinaryIO.h"
#include "update/FileIO.h"
#include "update/Utility.h"
#include "update/Versions.h"
#include "engine/Log.h"

namespace fs = std::filesystem;
using namespace pravel;

namespace {

constexpr int kFiles = 1024;
constexpr std::size_t kFileSize = 1u << 20;  // 1024 x 1 MiB = 1 GiB
constexpr int kNew = kFiles / 10;

std::string Content(int index, int generation) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(index) * 7919 + static_cast<std::uint64_t>(generation));
    std::string s(kFileSize, '\0');
    for (std::size_t i = 0; i < s.size(); i += 8) {
        std::uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

void Write(const fs::path& p, const std::string& bytes) {
    File f = File::Create(p);
    f.WriteAll(bytes.data(), bytes.size());
}

std::string Name(int i) { return "bundle" + std::to_string(10000 + i); }

}  // namespace

int main() {
    virel::Debug::SetSink([](const virel::LogLine&) {});
    bench::Scratch scratch;
    fs::path dlc = scratch.path() / "DLC";
    fs::create_directories(dlc);
    // v1: every file published into res, then the loose files removed.
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        Write(dlc / Name(i), Content(i, 1));
        names.push_back(Name(i));
    }
    Versions::BuildVersions(dlc, names, 1);
    for (const auto& n : names) RemoveFile(dlc / n);
    std::int64_t bytes = FileLength(dlc / "res");
    fs::path copy = scratch.path() / "copy";
    std::string cp = "cp '" + (dlc / "res").string() + "' '" + copy.string() + "'";
    // The durable copy: the same bytes copied and flushed to the device, as
    // the rewrite must (it renames over "res" only once the new file is safe).
    std::string cpSync = cp + " && sync '" + copy.string() + "'";
    double bestOurs = 1e9, bestCp = 1e9, bestCpSync = 1e9;
    for (int generation = 2; generation <= 4; ++generation) {
        // Every tenth file changed; the server list names all of them.
        BinaryWriter ver;
        ver.WriteInt32(generation);
        ver.WriteInt32(kFiles + 1);
        VFile resRecord;
        resRecord.name = "res";
        resRecord.len = 1;
        resRecord.hash = "00";
        resRecord.Serialize(ver);
        std::vector<VFile> downloads;
        if (!Versions::LoadDisk(dlc / "res")) return 1;
        std::vector<VFile> records = Versions::disk().files();
        std::sort(records.begin(), records.end(), [](const VFile& a, const VFile& b) { return a.name < b.name; });
        for (int i = 0; i < kFiles; ++i) {
            VFile r = records[static_cast<std::size_t>(i)];
            if (i % 10 == 0 && static_cast<int>(downloads.size()) < kNew) {
                std::string content = Content(i, generation);
                Write(dlc / r.name, content);
                r.hash = Utility::GetCRC32Hash(std::string_view(content));
                downloads.push_back(r);
            }
            r.Serialize(ver);
        }
        Write(dlc / "ver", ver.data());
        Versions::LoadVersions(dlc / "ver", true);

        // Each timing starts with nothing dirty, so none pays for another's writes.
        auto timed = [](const std::string& command) {
            ::sync();
            return bench::Time([&] {
                if (std::system(command.c_str()) != 0) std::exit(1);
            });
        };
        bestCp = std::min(bestCp, timed(cp));
        RemoveFile(copy);
        bestCpSync = std::min(bestCpSync, timed(cpSync));
        RemoveFile(copy);
        ::sync();
        bestOurs = std::min(bestOurs, bench::Time([&] { Versions::UpdateDisk(dlc / "res", downloads); }));
        if (FileLength(dlc / "res") != bytes) return 1;
    }
    bench::Report("update_disk_1GiB_10pct_new", bestOurs, "s", "cp", bestCp, bestOurs / bestCp, "<= 1.5");
    bench::Report("update_disk_1GiB_10pct_new_durable", bestOurs, "s", "cp+sync", bestCpSync, bestOurs / bestCpSync,
                  "<= 1.5");
    return 0;
}
