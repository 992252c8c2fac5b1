// The main job as a user runs it: the demo content published, quillan-serve
// on 127.0.0.1, the client updating with --yes; then a second client run
// against the same server and data directory, and a third after the script
// bundle's bytes on the device were changed; a fourth without the server
// starts the game offline.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "tests/support/RunCommand.h"
#include "tests/update/TestSupport.h"
#include "update/VDisk.h"

extern char** environ;

namespace pravel {
namespace {

namespace fs = std::filesystem;

using ToolRun = quillan_test::CommandResult;

ToolRun Shell(const std::string& command) { return quillan_test::RunCommand(command + " </dev/null 2>&1"); }

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(Demo, TheMainJobDownloadsTheFourChangesOverTheirRoutesAndASecondRunNothing) {
    testing::TempDir tmp;
    const std::string source = QUILLAN_SOURCE_DIR;
    const std::string bin = std::string(QUILLAN_BINARY_DIR) + "/bin/";
    // The main job writes its work under $QUILLAN_BUILD_DIR/demo-run; the binaries
    // are found through a link to the real build's bin/.
    fs::create_symlink(fs::path(QUILLAN_BINARY_DIR) / "bin", tmp / "bin");
    ToolRun first = Shell("QUILLAN_BUILD_DIR='" + tmp.path().string() + "' '" + source + "/scripts/main-job'");
    ASSERT_EQ(first.code, 0) << first.out;
    EXPECT_EQ(Count(first.out, "Start Download："), 4u) << first.out;
    // The map's road travels as a delta from version 1; the log says each file's route.
    EXPECT_NE(first.out.find("Route of map.json: delta from v1"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Applied delta from v1 to map.json"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Route of config.json: plain"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("map.json\tdelta from v1\t"), std::string::npos) << "the plan\n" << first.out;
    EXPECT_NE(first.out.find("发现内容更新，总计需要下载"), std::string::npos);
    EXPECT_NE(first.out.find("更新完成"), std::string::npos);
    EXPECT_NE(first.out.find("资源版本号: v1.0res2"), std::string::npos);
    // Published signed, and checked by the client.
    EXPECT_EQ(first.out.find("content is not verified"), std::string::npos) << first.out;
    EXPECT_TRUE(fs::exists(tmp / "demo-run" / "server" / "DLC" / "Android" / "ver.sig"));
    EXPECT_EQ(testing::ReadFile(tmp / "demo-run" / "data" / "DLC" / "ver.sig"),
              testing::ReadFile(tmp / "demo-run" / "server" / "DLC" / "Android" / "ver.sig"));

    // Second run: serve the same content again and update the same data directory.
    fs::path demo = tmp / "demo-run";
    fs::path serveOut = tmp / "serve.out";
    std::string serve = bin + "quillan-serve";
    std::string root = (demo / "server").string();
    std::vector<char*> argv = {serve.data(), root.data(), const_cast<char*>("--port"), const_cast<char*>("0"),
                               const_cast<char*>("--quiet"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, serveOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t server = -1;
    ASSERT_EQ(posix_spawn(&server, serve.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string port;
    for (int i = 0; i < 200 && port.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string line = testing::ReadFile(serveOut);
        if (line.rfind("listening on http://127.0.0.1:", 0) == 0) port = line.substr(30, line.find('/', 30) - 30);
    }
    ToolRun second{-1, {}};
    if (!port.empty())
        second = Shell(bin + "quillan --server http://127.0.0.1:" + port + "/DLC/ --data-dir '" + (demo / "data").string() +
                       "' --packaged-dir '" + (demo / "packaged").string() + "' --trust-key-file '" +
                       (demo / "keys" / "content.key.pub").string() +
                       "' --yes --plain --exit-after-update --timeout 60");
    // Third run: the script bundle's body in "res" changed on the device (its
    // record untouched, so the update downloads nothing): the start-up refuses
    // it, fetches it again on the spot and runs the scripts.
    ToolRun third{-1, {}};
    if (!port.empty() && second.code == 0) {
        VDisk disk;
        ASSERT_TRUE(disk.Load(demo / "data" / "DLC" / "res"));
        const VFile* scripts = disk.GetFile("dll.virel3d");
        ASSERT_NE(scripts, nullptr);
        {
            std::fstream res(demo / "data" / "DLC" / "res", std::ios::in | std::ios::out | std::ios::binary);
            res.seekg(scripts->offset + scripts->len / 2);
            char byte = 0;
            res.read(&byte, 1);
            res.seekp(scripts->offset + scripts->len / 2);
            byte = static_cast<char>(byte ^ 1);
            res.write(&byte, 1);
        }
        third = Shell(bin + "quillan --server http://127.0.0.1:" + port + "/DLC/ --data-dir '" + (demo / "data").string() +
                      "' --packaged-dir '" + (demo / "packaged").string() + "' --trust-key-file '" +
                      (demo / "keys" / "content.key.pub").string() + "' --assembly-key-file '" + source +
                      "/demo/game/demo.key' --yes --plain --exit-after-game --timeout 60");
    }
    ::kill(server, SIGTERM);
    int status = 0;
    ::waitpid(server, &status, 0);
    ASSERT_FALSE(port.empty()) << testing::ReadFile(serveOut);
    // Fourth run: the server is gone; the device's content is whole, so the
    // game starts offline and its scripts run (exit code 0).
    testing::WriteFile(tmp / "quick-retry.json", "{\"retry\": {\"giveUpAfter\": 2, \"firstDelay\": 0.05}}");
    ToolRun offline = Shell(bin + "quillan --server http://127.0.0.1:" + port + "/DLC/ --data-dir '" +
                            (demo / "data").string() + "' --packaged-dir '" + (demo / "packaged").string() +
                            "' --trust-key-file '" + (demo / "keys" / "content.key.pub").string() +
                            "' --assembly-key-file '" + source + "/demo/game/demo.key' --settings '" +
                            (tmp / "quick-retry.json").string() +
                            "' --offline-ok --yes --plain --exit-after-game --timeout 60");
    EXPECT_EQ(offline.code, 0) << offline.out;
    EXPECT_NE(offline.out.find("Started offline: the version list could not be fetched"), std::string::npos)
        << offline.out;
    EXPECT_EQ(third.code, 0) << third.out;
    EXPECT_NE(third.out.find("dll.virel3d at "), std::string::npos) << third.out;
    // Its record in the device's list already tells (the signed SHA-256 is
    // asked only of a body that matches its record).
    EXPECT_NE(third.out.find("has the CRC-32"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("The damaged dll.virel3d was fetched again"), std::string::npos) << third.out;
    ASSERT_EQ(second.code, 0) << second.out;
    EXPECT_EQ(Count(second.out, "Start Download："), 0u) << second.out;
    EXPECT_EQ(second.out.find("发现内容更新"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("更新完成"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("资源版本号: v1.0res2"), std::string::npos) << second.out;
}

}  // namespace
}  // namespace pravel
