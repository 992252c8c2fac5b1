// The client executable over the smaller routes, against nginx on
// 127.0.0.1: the bytes nginx's access log says it sent for a delta update
// against the same update plain, and a client killed with SIGKILL while it
// applies a delta, run again, ending with "res" exact.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/support/NginxServer.h"
#include "tests/support/RunCommand.h"
#include "tests/update/ContentFiles.h"
#include "tests/update/TestSupport.h"

extern char** environ;

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::DiskFiles;
using testing::Files;
using Clock = std::chrono::steady_clock;

const std::string kBin = std::string(QUILLAN_BINARY_DIR) + "/bin/";

// Version 1 and 2 of a large bundle and a text file: 2 changes a few
// scattered 64 KiB pieces of the bundle and a line of the text.
Files Content(int version, std::size_t bigSize) {
    std::string big = testing::RandomBytes(bigSize, 11);
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of the story\n";
    if (version >= 2) {
        for (std::size_t at = 12345; at + 65536 < big.size(); at += bigSize / 5)
            big.replace(at, 65536, testing::RandomBytes(65536, static_cast<std::uint32_t>(at)));
        text.replace(text.find("line 2500"), 9, "LINE 2500");
    }
    return {{"big.bundle", big}, {"story.txt", text}};
}

void PublishTool(const std::string& args) {
    auto r = quillan_test::RunCommand(kBin + "quillan-publish " + args + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
}

class RouteClient : public ::testing::Test {
protected:
    // Version 1 published in v1/ (the device's copy), version 2 on the server
    // with routes from it.
    void PublishBoth(std::size_t bigSize) {
        for (const auto& [name, content] : Content(1, bigSize)) testing::WriteFile(tmp / "v1" / name, content);
        v2 = Content(2, bigSize);
        for (const auto& [name, content] : v2) testing::WriteFile(served() / name, content);
        PublishTool((tmp / "v1").string() + " --content-version 1 --no-compress");
        PublishTool(served().string() + " --content-version 2 --compress-level 3 --patch-from " + (tmp / "v1").string());
        fs::create_directories(tmp / "packaged");
    }
    fs::path served() const { return tmp / "srv" / "DLC" / "Android"; }
    // A device holding version 1 in its "res".
    void SeedDevice() {
        fs::remove_all(tmp / "data");
        fs::create_directories(tmp / "data" / "DLC");
        for (const char* f : {"ver", "res"}) fs::copy_file(tmp / "v1" / f, tmp / "data" / "DLC" / f);
    }
    std::vector<std::string> ClientArgs(const std::string& base, const fs::path& log, bool routes) const {
        std::vector<std::string> args{kBin + "quillan", "--server", base + "DLC/", "--data-dir", (tmp / "data").string(),
                                      "--packaged-dir", (tmp / "packaged").string(), "--yes", "--plain",
                                      "--exit-after-update", "--timeout", "30", "--fps", "500", "--log", log.string()};
        if (!routes) args.push_back("--no-routes");
        return args;
    }
    testing::TempDir tmp;
    Files v2;
};

int RunToEnd(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& a : args) command += "'" + a + "' ";
    return quillan_test::RunCommand(command + ">/dev/null 2>&1").code;
}

TEST_F(RouteClient, ADeltaUpdateSendsAFractionOfThePlainBytes) {
    constexpr std::size_t kBig = 8u << 20;
    PublishBoth(kBig);
    quillan_test::NginxServer nginx(tmp / "srv", tmp / "nginx");
    long long sent[2] = {0, 0};
    for (bool routes : {true, false}) {
        SCOPED_TRACE(routes ? "routes" : "plain");
        SeedDevice();
        nginx.ClearLog();
        fs::path log = tmp / (routes ? "routes.log" : "plain.log");
        ASSERT_EQ(RunToEnd(ClientArgs(nginx.base(), log, routes)), 0) << testing::ReadFile(log);
        EXPECT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == v2);
        // nginx writes a request's log line once it has sent it: wait for the files' lines.
        for (int i = 0; i < 100 && nginx.Log().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sent[routes ? 0 : 1] = nginx.BytesSent();
        std::string logged = testing::ReadFile(log);
        EXPECT_NE(logged.find(routes ? "Route of big.bundle: delta from v1" : "quillan"), std::string::npos);
    }
    // The bundle's five 64 KiB pieces and a line of text, against the whole files.
    EXPECT_GT(sent[1], static_cast<long long>(kBig));
    EXPECT_LT(sent[0], 5 * 65536 + 64 * 1024) << "plain: " << sent[1];
}

TEST_F(RouteClient, AClientKilledWhileApplyingADeltaEndsExactWhenRunAgain) {
    constexpr std::size_t kBig = 96u << 20;
    PublishBoth(kBig);
    quillan_test::NginxServer nginx(tmp / "srv", tmp / "nginx");
    const fs::path dlc = tmp / "data" / "DLC";
    int killed = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    for (int attempt = 0; attempt < 4 && killed == 0 && Clock::now() < deadline; ++attempt) {
        SeedDevice();
        fs::path log = tmp / ("killed" + std::to_string(attempt) + ".log");
        auto args = ClientArgs(nginx.base(), log, true);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&quiet, 1, 2);
        int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(spawned, 0);
        // The decoded file appears as "<CRC-32>.apply" while the delta is applied.
        bool applying = false;
        int status = 0;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end && ::waitpid(pid, &status, WNOHANG) == 0) {
            std::error_code ec;
            for (auto it = fs::directory_iterator(dlc, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
                if (it->path().extension() == ".apply") applying = true;
            if (applying) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        if (applying && WIFSIGNALED(status)) ++killed;
        if (!applying) ::waitpid(pid, &status, 0);
    }
    ASSERT_GT(killed, 0) << "no run was caught while applying";
    fs::path log = tmp / "rerun.log";
    ASSERT_EQ(RunToEnd(ClientArgs(nginx.base(), log, true)), 0) << testing::ReadFile(log);
    EXPECT_TRUE(DiskFiles(dlc / "res") == v2);
    std::string logged = testing::ReadFile(log);
    EXPECT_NE(logged.find("Applied delta from v1 to big.bundle"), std::string::npos) << logged;
    for (const auto& entry : fs::directory_iterator(dlc)) EXPECT_NE(entry.path().extension(), ".apply");
}

}  // namespace
}  // namespace pravel
