// The client executable on the networks of real deployments: no network at
// all, a LAN server without a default route, a trickling link, a server that
// restarts, and mirrors that lag behind the device. Servers listen on
// 127.0.0.1 or inside network namespaces the test makes (which needs root).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/RunCommand.h"
#include "tests/update/ContentFiles.h"
#include "tests/update/ContentServer.h"
#include "tests/update/TestSupport.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::DiskFiles;
using testing::Files;
using testing::Publish;

const Files kV1 = {{"a.bundle", "alpha v1"}, {"b.bundle", testing::RandomBytes(200000, 1)}};
const Files kV2 = {{"a.bundle", "alpha v2"}, {"b.bundle", testing::RandomBytes(300000, 2)}};
const Files kV3 = {{"a.bundle", "alpha v3"}, {"b.bundle", testing::RandomBytes(100000, 3)}};

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The client's command line, unattended, ending after the update.
std::string Client(const testing::TempDir& tmp, const std::vector<std::string>& servers, const std::string& extra = {}) {
    std::string line = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan";
    for (const auto& s : servers) line += " --server " + s;
    return line + " --data-dir " + Quote(tmp / "data") + " --packaged-dir " + Quote(tmp / "packaged") +
           " --yes --plain --exit-after-update --timeout 110 --log " + Quote(tmp / "client.log") + " " + extra;
}

struct Timed {
    quillan_test::CommandResult result;
    double seconds;
};

Timed RunTimed(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    auto r = quillan_test::RunCommand(command + " </dev/null 2>&1");
    return {r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

bool Root() { return ::geteuid() == 0; }

TEST(NetworkFaults, UnattendedRunsThatCannotUpdateEndWithExitFiveAndTheOldContent) {
    if (!Root()) GTEST_SKIP() << "network namespaces need root";
    struct Case {
        const char* what;
        bool isolated;  // the client runs in a namespace with only "lo"
        const char* settings;  // the settings file's text, if any
        std::function<void(testing::ContentServer&)> arrange;
        const char* says;
    } cases[] = {
        {"no network", true, nullptr, [](testing::ContentServer&) {}, "请检查网络连接状态"},
        {"server down", false, nullptr, [](testing::ContentServer& server) { server.Stop(); },
         "获取服务器版本失败：网络连接异常，请检查网络后重试"},
        // Two bytes a second; the minimum rate is shortened so the test is quick.
        {"trickling link", false, R"({"retry": {"minRateSeconds": 2, "budgetSeconds": 3}})",
         [](testing::ContentServer& server) {
             testing::Fault trickle;
             trickle.trickleBytesPerSecond = 2;
             trickle.times = 100;
             server.Inject("/DLC/Android/b.bundle", trickle);
         },
         "下载“b.bundle”失败：网络连接异常，请检查网络后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        Publish(tmp / "packaged", kV1, 1);
        Publish(tmp / "srv" / "DLC" / "Android", kV2, 2);
        if (c.settings) testing::WriteFile(tmp / "settings.json", c.settings);
        testing::ContentServer server(tmp / "srv");
        c.arrange(server);
        // Isolated, the server's address has no route (as on a phone without network).
        std::string url = c.isolated ? "http://10.99.0.2:" + std::to_string(server.port()) + "/DLC/"
                                     : server.base() + "DLC/";
        std::string command = Client(tmp, {url}, c.settings ? "--settings " + Quote(tmp / "settings.json") : "");
        if (c.isolated) command = "unshare --net sh -c 'ip link set lo up && exec \"$@\"' sh " + command;
        Timed run = RunTimed(command);
        EXPECT_EQ(run.result.code, 5) << run.result.out << testing::ReadFile(tmp / "client.log");
        EXPECT_LT(run.seconds, 120);
        EXPECT_NE(run.result.out.find(c.says), std::string::npos) << run.result.out;
        EXPECT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == kV1);
        // The raw library text goes to the log, not into the prompt.
        EXPECT_EQ(run.result.out.find("> 提示：获取服务器版本失败：connection"), std::string::npos) << run.result.out;
    }
}

// A server on a LAN (a veth pair between two namespaces, no default route):
// the system says there is no network, and the request still gets through.
TEST(NetworkFaults, ALanServerWithoutADefaultRouteIsStillAsked) {
    if (!Root()) GTEST_SKIP() << "network namespaces need root";
    testing::TempDir tmp;
    Publish(tmp / "packaged", kV1, 1);
    Publish(tmp / "srv" / "DLC" / "Android", kV2, 2);
    const std::string id = std::to_string(::getpid());
    const std::string srv = "qsrv" + id, cli = "qcli" + id;
    auto sh = [](const std::string& c) { return quillan_test::RunCommand(c + " 2>&1"); };
    auto setup = sh("ip netns add " + srv + " && ip netns add " + cli + " && ip link add qs" + id +
                    " type veth peer name qc" + id + " && ip link set qs" + id + " netns " + srv +
                    " && ip link set qc" + id + " netns " + cli + " && ip -n " + srv + " addr add 10.99.0.2/24 dev qs" +
                    id + " && ip -n " + cli + " addr add 10.99.0.1/24 dev qc" + id + " && ip -n " + srv +
                    " link set qs" + id + " up && ip -n " + cli + " link set qc" + id + " up && ip -n " + srv +
                    " link set lo up && ip -n " + cli + " link set lo up");
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] { sh("ip netns del " + srv + "; ip netns del " + cli); }};
    ASSERT_EQ(setup.code, 0) << setup.out;
    // The server in its namespace, started in the background and ended by its PID.
    auto started = sh("ip netns exec " + srv + " " + std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-serve " +
                      Quote(tmp / "srv") + " --host 10.99.0.2 --port 7888 --quiet > " + Quote(tmp / "serve.out") +
                      " 2>&1 & echo $!");
    const std::string pid = started.out.substr(0, started.out.find('\n'));
    struct Stop {
        std::string pid;
        ~Stop() { quillan_test::RunCommand("kill " + pid + " 2>/dev/null"); }
    } stop{pid};
    for (int i = 0; i < 100 && testing::ReadFile(tmp / "serve.out").find("listening") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Timed run = RunTimed("ip netns exec " + cli + " " + Client(tmp, {"http://10.99.0.2:7888/DLC/"}));
    EXPECT_EQ(run.result.code, 0) << run.result.out << testing::ReadFile(tmp / "client.log");
    EXPECT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == kV2);
}

// A server that is away for 4 seconds (a restart) does not fail an
// unattended run: the version list has the same retries as the files.
TEST(NetworkFaults, TheVersionListOutlastsAShortServerRestart) {
    testing::TempDir tmp;
    Publish(tmp / "packaged", kV1, 1);
    Publish(tmp / "srv" / "DLC" / "Android", kV2, 2);
    testing::ContentServer server(tmp / "srv");
    server.Stop();
    std::thread restart([&] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        server.Restart();
    });
    Timed run = RunTimed(Client(tmp, {server.base() + "DLC/"}));
    restart.join();
    EXPECT_EQ(run.result.code, 0) << run.result.out << testing::ReadFile(tmp / "client.log");
    EXPECT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == kV2);
}

// Unsigned content never goes below the device's version: a stale mirror is
// skipped for the next one, and with only stale servers the device keeps its
// content; the operator's flag allows the rollback.
TEST(NetworkFaults, AStaleMirrorNeverRollsTheDeviceBack) {
    testing::TempDir tmp;
    Publish(tmp / "packaged", kV1, 1);
    Publish(tmp / "a" / "DLC" / "Android", kV3, 3);
    Publish(tmp / "b" / "DLC" / "Android", kV3, 3);
    testing::ContentServer a(tmp / "a"), b(tmp / "b");
    const std::string urlA = a.base() + "DLC/", urlB = b.base() + "DLC/";
    Timed first = RunTimed(Client(tmp, {urlA}));
    ASSERT_EQ(first.result.code, 0) << first.result.out;
    ASSERT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == kV3);
    fs::remove_all(tmp / "a" / "DLC" / "Android");
    Publish(tmp / "a" / "DLC" / "Android", kV2, 2);

    struct Case {
        const char* what;
        std::vector<std::string> servers;
        std::string flags;
        const Files& ends;
    } cases[] = {
        {"stale first mirror, current second", {urlA, urlB}, "", kV3},
        {"only a stale server", {urlA}, "", kV3},
        {"the operator allows the rollback", {urlA}, "--allow-older-content", kV2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Timed run = RunTimed(Client(tmp, c.servers, c.flags));
        EXPECT_EQ(run.result.code, 0) << run.result.out << testing::ReadFile(tmp / "client.log");
        EXPECT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == c.ends);
    }
}

// The English table, chosen by a setting, is what the player reads.
TEST(NetworkFaults, TheChosenTextTableIsWhatThePlayerReads) {
    testing::TempDir tmp;
    Publish(tmp / "packaged", kV1, 1);
    testing::WriteFile(tmp / "settings.json", R"({"language": "en", "retry": {"giveUpAfter": 1}})");
    Timed run = RunTimed(Client(tmp, {"http://127.0.0.1:1/DLC/"}, "--settings " + Quote(tmp / "settings.json")));
    EXPECT_EQ(run.result.code, 5) << run.result.out;
    EXPECT_NE(run.result.out.find("Could not get the server's version: network error, check the network and retry"),
              std::string::npos)
        << run.result.out;
    EXPECT_EQ(run.result.out.find("获取服务器版本失败"), std::string::npos) << run.result.out;
}

}  // namespace
}  // namespace pravel
