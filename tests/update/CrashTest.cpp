// The client killed with SIGKILL at bounded random moments during downloads
// and during the merge, then run again: every run that completes leaves
// "res" holding exactly the server's files, each verified by CRC-32.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "tests/update/ContentFiles.h"
#include "tests/update/ContentServer.h"
#include "tests/update/TestSupport.h"
#include "update/VDisk.h"
#include "update/Versions.h"

extern char** environ;

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::DiskFiles;
using testing::Files;
using testing::Publish;
using Clock = std::chrono::steady_clock;

// Content of version `version`: f0..f2 change every version, f3..f5 never,
// and one file is new in each version.
Files Content(int version) {
    Files files;
    for (int i = 0; i < 6; ++i) {
        int generation = i < 3 ? version : 0;
        std::size_t size = (1u << 20) + static_cast<std::size_t>(i) * 4099u + static_cast<std::size_t>(generation);
        files["f" + std::to_string(i) + ".bundle"] = testing::RandomBytes(size, static_cast<std::uint32_t>(generation * 31 + i));
    }
    // A file that only this version has: a merge killed before it packed the
    // file leaves it loose, and the next merge must still pack it.
    files["only" + std::to_string(version) + ".bundle"] =
        testing::RandomBytes(300000 + static_cast<std::size_t>(version), static_cast<std::uint32_t>(version * 977));
    return files;
}

class ClientProcess {
public:
    ClientProcess(const std::vector<std::string>& args, const fs::path& out) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ClientProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    bool started() const { return pid_ > 0; }
    // True when it exited by itself; `code` gets its exit status.
    bool Exited(int* code) {
        if (exited_) {
            *code = code_;
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        *code = code_;
        return true;
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        Wait();
    }

private:
    void Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
};

std::size_t CountIn(const fs::path& file, const std::string& what) {
    std::string text = testing::ReadFile(file);
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(Crash, KilledClientsRecoverAndEndWithTheServersFiles) {
    testing::TempDir tmp;
    fs::path serverDir = tmp / "srv" / "DLC" / "Android";
    Publish(tmp / "packaged", Content(1), 1);
    int version = 2;
    Publish(serverDir, Content(version), version);
    testing::ContentServer server(tmp / "srv");
    // Each body takes a few hundred milliseconds, so kills land mid-transfer.
    server.SetThrottle(30000);

    auto args = [&](const fs::path& log) {
        return std::vector<std::string>{std::string(QUILLAN_BINARY_DIR) + "/bin/quillan",
                                        "--server", server.base() + "DLC/",
                                        "--data-dir", (tmp / "data").string(),
                                        "--packaged-dir", (tmp / "packaged").string(),
                                        "--yes", "--plain", "--exit-after-update", "--timeout", "20",
                                        "--fps", "500", "--log", log.string()};
    };
    std::mt19937 rng(20261223);
    int killsDuringDownloads = 0, killsDuringMerge = 0, completions = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (int cycle = 0; cycle < 12 && Clock::now() < deadline; ++cycle) {
        fs::path log = tmp / ("client" + std::to_string(cycle) + ".log");
        bool atMerge = cycle % 2 == 1;
        if (!atMerge && cycle > 0) {
            // A newer version appears on the server while the device is behind.
            ++version;
            Publish(serverDir, Content(version), version);
        }
        ClientProcess client(args(log), tmp / "out.txt");
        ASSERT_TRUE(client.started());
        // Even cycles: a random moment; odd cycles: just after the last
        // download finished, while the merge runs.
        auto killAt = Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 700)(rng));
        bool killed = false;
        int code = 0;
        const auto cycleEnd = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < cycleEnd) {
            if (client.Exited(&code)) break;
            bool now = atMerge ? CountIn(log, "OnFinished:") >= 4 : Clock::now() >= killAt;
            if (now) {
                if (atMerge) std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(rng)));
                if (client.Exited(&code)) break;
                client.Kill();
                killed = true;
                (atMerge ? killsDuringMerge : killsDuringDownloads)++;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!killed) {
            ASSERT_TRUE(client.Exited(&code)) << "cycle " << cycle << " did not end";
            ASSERT_EQ(code, 0) << "cycle " << cycle << "\n" << testing::ReadFile(log);
            ASSERT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == Content(version)) << "cycle " << cycle;
            ++completions;
        }
    }
    // A last run without a kill completes with exactly the server's files.
    fs::path log = tmp / "final.log";
    ClientProcess client(args(log), tmp / "out.txt");
    int code = -1;
    const auto end = Clock::now() + std::chrono::seconds(25);
    while (!client.Exited(&code) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(code, 0) << testing::ReadFile(log);
    EXPECT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == Content(version));
    EXPECT_GT(killsDuringDownloads + killsDuringMerge, 0);
    std::printf("kills during downloads: %d, at the merge: %d, completed runs: %d\n", killsDuringDownloads,
                killsDuringMerge, completions);
}

}  // namespace
}  // namespace pravel
