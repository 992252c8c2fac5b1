// Damaged script assemblies, each started in a child process
// (scripthost_damage_probe) so that an abort inside Mono is a failure naming
// its case instead of the end of this test binary. Whatever was damaged, the
// start-up either refuses the image with its two error lines or the game
// runs.
//
// Two tables: every 16-byte block of the encrypted file (what one changed
// byte of the ciphertext does), and in-range one-byte changes of the plain
// image's table stream and blob heap (+-1, +-2, +-16, the top bit): moved
// heap indices, row indices and flags that still look plausible.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "Fixture.h"
#include "scripting/runtime/ImageCheck.h"

extern char** environ;

using namespace scripthost_test;

namespace {

const std::string kProbe = QUILLAN_BINARY_DIR "/tests/scripthost_damage_probe";

struct ProbeRun {
    int exitStatus = -1;  // as waitpid reports it
    bool timedOut = false;
    std::vector<std::string> out;
    std::string errTail;
};

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Runs the probe over `cases` with a deadline; stdout and stderr go to files.
ProbeRun RunProbe(const std::vector<std::string>& cases, const std::string& tag) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("quillan-damage-" + std::to_string(getpid()) + "-" + tag);
    fs::create_directories(dir);
    {
        std::ofstream in(dir / "cases");
        for (const auto& c : cases) in << c << "\n";
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, (dir / "cases").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string image = kDir + "HotUpdateScripts.dll";
    std::vector<char*> argv = {const_cast<char*>(kProbe.c_str()), image.data(), const_cast<char*>(kTestKey.c_str()),
                               nullptr};
    // Mono's crash report would otherwise start a debugger on every abort.
    setenv("MONO_DEBUG", "no-gdb-backtrace", 1);
    pid_t pid = 0;
    ProbeRun run;
    if (posix_spawn(&pid, kProbe.c_str(), &files, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&files);
        ADD_FAILURE() << "cannot start " << kProbe;
        return run;
    }
    posix_spawn_file_actions_destroy(&files);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exitStatus = status;
    run.out = Lines((dir / "out").string());
    std::vector<std::string> err = Lines((dir / "err").string());
    for (std::size_t i = err.size() > 12 ? err.size() - 12 : 0; i < err.size(); ++i) run.errTail += err[i] + "\n";
    fs::remove_all(dir);
    return run;
}

// Every case ends in "ran" or "refused"; the probe ends normally.
void ExpectNoAbort(const std::vector<std::string>& cases, const std::vector<std::string>& names, const std::string& tag,
                   int* refusedOut = nullptr) {
    ProbeRun run = RunProbe(cases, tag);
    int refused = 0, ran = 0;
    std::string last = "none";
    for (const std::string& line : run.out) {
        std::istringstream words(line);
        std::string word, outcome;
        int n = -1;
        words >> word >> n >> outcome;
        if (word != "case" || n < 0 || n >= static_cast<int>(names.size())) continue;
        if (outcome == "started") last = names[static_cast<std::size_t>(n)];
        if (outcome == "ran") ++ran;
        if (outcome == "refused") ++refused;
        if (outcome == "wrong") ADD_FAILURE() << names[static_cast<std::size_t>(n)] << " was refused without the two lines: " << line;
    }
    EXPECT_TRUE(!run.timedOut && WIFEXITED(run.exitStatus) && WEXITSTATUS(run.exitStatus) == 0)
        << (run.timedOut ? "the probe hung at " : "the probe ended abnormally at ") << last << "\n" << run.errTail;
    EXPECT_EQ(refused + ran, static_cast<int>(cases.size())) << "last started: " << last;
    if (refusedOut) *refusedOut = refused;
}

class DamagedBlocks : public ::testing::TestWithParam<int> {};

// Every block of the encrypted file, a quarter per test so they run side by side.
TEST_P(DamagedBlocks, EachIsRefusedOrRuns) {
    const std::vector<std::uint8_t> clean = ReadFile(kDir + "HotUpdateScripts.test.bytes");
    ASSERT_GT(clean.size(), 4096u);
    const std::size_t blocks = clean.size() / 16 - 1;  // the padding block is never read
    const std::size_t quarter = (blocks + 3) / 4;
    std::vector<std::string> cases, names;
    for (std::size_t b = quarter * GetParam(); b < std::min(blocks, quarter * (GetParam() + 1)); ++b) {
        std::size_t at = b * 16 + b % 16;
        cases.push_back("cipher " + std::to_string(at) + " " + std::to_string(clean[at] ^ static_cast<std::uint8_t>(0x5A + b)));
        names.push_back("damaged block " + std::to_string(b) + " (file offset " + std::to_string(b * 16) + ")");
    }
    ASSERT_FALSE(cases.empty());
    ExpectNoAbort(cases, names, "blocks" + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Quarters, DamagedBlocks, ::testing::Range(0, 4));

// In-range changes of single bytes: a fixed sample of positions in the table
// stream (past its header) and the blob heap, each with one of the changes.
std::vector<std::pair<std::size_t, std::uint8_t>> ByteCases(const std::vector<std::uint8_t>& image, std::string_view stream,
                                                             std::size_t skip, int count, unsigned seed) {
    auto place = Quillan::Interp::FindMetadataStream(image, stream);
    if (!place || place->size <= skip) return {};
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> position(place->offset + skip, place->offset + place->size - 1);
    static constexpr int kChanges[] = {1, -1, 2, -2, 16, -16, 0x80};
    std::vector<std::pair<std::size_t, std::uint8_t>> out;
    for (int i = 0; i < count; ++i) {
        std::size_t at = position(random);
        int change = kChanges[static_cast<std::size_t>(i) % std::size(kChanges)];
        auto value = static_cast<std::uint8_t>(change == 0x80 ? image[at] ^ 0x80 : image[at] + change);
        out.emplace_back(at, value);
    }
    return out;
}

struct ByteTable {
    const char* stream;
    std::size_t skip;  // the table stream's header: its row counts are checked whole elsewhere
    int count;
    unsigned seed;
};

void PrintTo(const ByteTable& t, std::ostream* os) { *os << t.stream << " seed " << t.seed; }

class DamagedBytes : public ::testing::TestWithParam<ByteTable> {};

TEST_P(DamagedBytes, EachIsRefusedOrRuns) {
    const std::vector<std::uint8_t> image = ReadFile(kDir + "HotUpdateScripts.dll");
    ASSERT_FALSE(image.empty());
    auto changes = ByteCases(image, GetParam().stream, GetParam().skip, GetParam().count, GetParam().seed);
    ASSERT_EQ(changes.size(), static_cast<std::size_t>(GetParam().count)) << "no " << GetParam().stream << " stream";
    std::vector<std::string> cases, names;
    for (auto [at, value] : changes) {
        cases.push_back(std::to_string(at) + " " + std::to_string(value));
        char name[96];
        std::snprintf(name, sizeof name, "image byte %zu changed from 0x%02x to 0x%02x", at, image[at], value);
        names.emplace_back(name);
    }
    int refused = 0;
    ExpectNoAbort(cases, names, std::string(GetParam().stream == std::string("#~") ? "tables" : "blobs") +
                                    std::to_string(GetParam().seed), &refused);
    // The sample reaches what the checks are for.
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedBytes,
                         ::testing::Values(ByteTable{"#~", 24, 120, 1}, ByteTable{"#~", 24, 120, 2},
                                           ByteTable{"#Blob", 0, 120, 3}),
                         [](const auto& tableInfo) {
                             return std::string(tableInfo.param.stream == std::string("#~") ? "TableStream" : "BlobHeap") +
                                    std::to_string(tableInfo.param.seed);
                         });

}  // namespace
