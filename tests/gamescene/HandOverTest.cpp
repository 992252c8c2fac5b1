// The client from the content update to the running game, as a user runs it:
// a content server on the loopback address serves bundles built by
// quillan-bundle (a game scene holding the start-up component and the
// game's components, the encrypted script assembly, the phrases) and
// published by quillan-publish; the client updates, loads the game scene
// and starts the scripts, whose entry point writes a log line.

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "tests/assets/AssetsTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/update/ContentServer.h"

namespace {

namespace fs = std::filesystem;
using assets_test::kRoot;
using assets_test::ReadFile;
using assets_test::RunTool;
using assets_test::WriteFile;

const std::string kScripts = QUILLAN_BINARY_DIR "/tests/scripthost/";
const std::string kRunGameLine = "[Quillan] RunGame quillan_test_key";

struct ClientRun {
    int code;
    std::string out;
    std::string log;
};

// The game scene: the start-up component, the services and UI controls the
// client must know by name.
std::string GameScene() {
    using nlohmann::json;
    auto component = [](const char* type) { return json{{"type", type}}; };
    json objects = json::array({
        {{"name", "Init"}, {"components", json::array({component("InitQuillan")})}},
        {{"name", "Services"}, {"components", json::array({component("Loom"), component("GameStats")})}},
        {{"name", "Hud"},
         {"components", json::array({component("Canvas"), component("Text"), component("LocalizedText"),
                                      component("Button"), component("Slider")})}},
    });
    return json{{"format", "virel-scene"}, {"version", 1}, {"objects", objects}}.dump();
}

class GameHandOver : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef QUILLAN_HAVE_GENERATED_BINDINGS
        GTEST_SKIP() << "RunGame logs through the generated host bindings";
#endif
        assets_test::WriteContentTree(src);
        WriteFile(src / (kRoot + "Scene/Game.virel"), GameScene());
        fs::copy_file(kScripts + "HotUpdateScripts.test.bytes", src / (kRoot + "Dll/HotUpdateScripts.bytes"),
                      fs::copy_options::overwrite_existing);
        WriteFile(tmp / "assembly.key", "quillan_test_key\n");
    }

    // Builds the bundles of `src` into the server's directory and publishes them as version 2.
    void PublishBundles() {
        std::string out;
        ASSERT_EQ(RunTool("quillan-bundle", "build " + src.string() + " " + android.string(), &out), 0) << out;
        ASSERT_EQ(RunTool("quillan-publish", android.string() + " --version 2", &out), 0) << out;
    }

    ClientRun Client(const std::string& extra) {
        fs::path logFile = tmp / "client.log";
        std::string cmd = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan --server " + server.base() +
                          "DLC/ --data-dir " + (tmp / "data").string() + " --packaged-dir " +
                          (tmp / "packaged").string() + " --log " + logFile.string() +
                          " --yes --plain --timeout 60 --fps 200 " + extra + " </dev/null 2>&1";
        auto run = quillan_test::RunCommand(cmd);
        return {run.code, run.out, ReadFile(logFile)};
    }

    assets_test::TempDir tmp;
    fs::path src = tmp / "src";
    fs::path android = tmp / "server/DLC/Android";
    pravel::testing::ContentServer server{tmp / "server"};
};

TEST_F(GameHandOver, UpdatesLoadsTheGameSceneAndRunsTheScriptEntryPoint) {
    PublishBundles();
    ClientRun r = Client("--exit-after-game --assembly-key-file " + (tmp / "assembly.key").string());
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.out.find("更新完成"), std::string::npos) << r.out;
    for (const char* said : {"[GameScene] 正在初始化", "[GameScene] 加载游戏场景"})
        EXPECT_NE(r.log.find(said), std::string::npos) << said << "\n" << r.log;
    EXPECT_NE(r.log.find(kRunGameLine), std::string::npos) << r.log;
    // Every component the scene names is known to the client.
    EXPECT_EQ(r.log.find("unknown component type"), std::string::npos) << r.log;
    // The key never reaches the log other than through the script's own line.
    EXPECT_EQ(r.out.find("quillan_test_key"), std::string::npos) << r.out;
}

TEST_F(GameHandOver, WithoutTheAssemblyKeyTheScriptsDoNotStart) {
    PublishBundles();
    ClientRun r = Client("--exit-after-game");
    EXPECT_EQ(r.code, 4) << r.out << r.log;
    EXPECT_EQ(r.log.find(kRunGameLine), std::string::npos) << r.log;
}

TEST_F(GameHandOver, ScriptsThatFailToStartShowADialogAndQuitWhenItIsAnswered) {
    // A damaged assembly (its PE header's block garbled): refused at load,
    // never an abort; without --exit-after-game the dialog says why and the
    // client quits once it is answered (--yes answers it).
    std::string bytes = ReadFile(src / (kRoot + "Dll/HotUpdateScripts.bytes"));
    bytes[0x80] = static_cast<char>(bytes[0x80] ^ 0x20);
    WriteFile(src / (kRoot + "Dll/HotUpdateScripts.bytes"), bytes);
    PublishBundles();
    ClientRun r = Client("--assembly-key-file " + (tmp / "assembly.key").string());
    EXPECT_EQ(r.code, 4) << r.out << r.log;
    EXPECT_NE(r.log.find("加载热更DLL错误："), std::string::npos) << r.log;
    EXPECT_NE(r.out.find("游戏脚本启动失败："), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("System.BadImageFormatException"), std::string::npos) << r.out;
    EXPECT_EQ(r.log.find(kRunGameLine), std::string::npos) << r.log;
}

TEST_F(GameHandOver, ExitAfterUpdateEndsBeforeTheHandOver) {
    PublishBundles();
    ClientRun r = Client("--exit-after-update --assembly-key-file " + (tmp / "assembly.key").string());
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.out.find("更新完成"), std::string::npos) << r.out;
    EXPECT_EQ(r.log.find("正在初始化"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("RunGame"), std::string::npos) << r.log;
}

TEST_F(GameHandOver, AnAssetManagerThatCannotStartShowsTheDialogAndQuits) {
    // Content without the bundles' manifest.
    WriteFile(android / "notes.txt", "no bundles here");
    std::string out;
    ASSERT_EQ(RunTool("quillan-publish", android.string() + " --version 2", &out), 0) << out;
    ClientRun r = Client("--exit-after-game --assembly-key-file " + (tmp / "assembly.key").string());
    EXPECT_EQ(r.code, 4) << r.out << r.log;
    EXPECT_NE(r.out.find("初始化异常错误："), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("请联系技术支持"), std::string::npos) << r.out;
    EXPECT_EQ(r.log.find("加载游戏场景"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("RunGame"), std::string::npos) << r.log;
}

TEST_F(GameHandOver, DevelopmentModeReadsTheSourceTreeAndThePlainAssembly) {
    PublishBundles();
    fs::create_directories(src / (kRoot + "Dll/Hidden~"));
    fs::copy_file(kScripts + "HotUpdateScripts.dll", src / (kRoot + "Dll/Hidden~/HotUpdateScripts.dll"),
                  fs::copy_options::overwrite_existing);
    // Bundles of the server are ignored in editor mode; the tree is read directly.
    ClientRun r = Client("--exit-after-game --development --source-dir " + src.string() +
                         " --game-scene " + kRoot + "Scene/Game.virel --assembly-key-file " +
                         (tmp / "assembly.key").string());
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find(kRunGameLine), std::string::npos) << r.log;
}

}  // namespace

namespace {

TEST_F(GameHandOver, DevelopmentModeRunsTheDemosOwnSourceTree) {
    // The demo tree as it is in the source: its scene and short asset names
    // through the search paths, the plain assembly and its symbols from the build.
    PublishBundles();
    ClientRun r = Client("--exit-after-game --development --source-dir " QUILLAN_SOURCE_DIR "/demo/game"
                         " --assembly-dir " QUILLAN_BINARY_DIR "/demo-game"
                         " --assembly-key-file " QUILLAN_SOURCE_DIR "/demo/game/demo.key");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    for (const char* said : {"[Demo] 脚本已启动", "[Demo] 第三关：山顶的塔", "[Demo] 从预制体克隆了 3 盏灯笼",
                             "[Demo] RunGame 完成", "DemoGame.cs:"})
        EXPECT_NE(r.log.find(said), std::string::npos) << said << "\n" << r.log;
}

TEST(ClientGameFlags, AreCheckedBeforeAnythingRuns) {
    assets_test::TempDir tmp;
    WriteFile(tmp / "badkey.json", R"({"keys": {"assembly-key": "on the command line"}})");
    WriteFile(tmp / "unknownkey.json", R"({"keys": {"other-key": "x"}})");
    WriteFile(tmp / "empty.key", "");
    WriteFile(tmp / "keys.json", R"({"keys": {"analytics-key": "k"}, "development": false})");
    std::string dir = tmp.path().string();
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"--help", 0, "--exit-after-game"},
        {"--help", 0, "--assembly-key-file"},
        {"--development", 2, "--development needs --source-dir DIR"},
        {"--settings " + dir + "/badkey.json", 2, "unknown key setting \"assembly-key\""},
        {"--settings " + dir + "/unknownkey.json", 2, "unknown key setting \"other-key\""},
        {"--assembly-key-file " + dir + "/none.key --exit-after-update", 2, "none.key"},
        {"--assembly-key-file " + dir + "/empty.key --exit-after-update", 2, "empty.key"},
        {"--settings " + dir + "/keys.json --game-scene", 2, "--game-scene needs an asset path"},
    };
    for (const auto& c : cases) {
        std::string cmd = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan " + c.args + " </dev/null 2>&1";
        auto run = quillan_test::RunCommand(cmd);
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << "\n" << run.out;
    }
}

}  // namespace

namespace {

// The main job shows the whole road: update, hand-over, the demo's scripts.
TEST(DemoGame, TheMainJobUpdatesAndStartsTheDemoScripts) {
    assets_test::TempDir tmp;
    fs::create_symlink(fs::path(QUILLAN_BINARY_DIR) / "bin", tmp / "bin");
    std::string cmd = "QUILLAN_BUILD_DIR='" + tmp.path().string() + "' '" QUILLAN_SOURCE_DIR "/scripts/main-job' </dev/null 2>&1";
    auto [code, out] = quillan_test::RunCommand(cmd);
    ASSERT_NE(code, -1) << out;  // exited normally
    EXPECT_EQ(code, 0) << out;
    std::size_t at = 0;
    for (const char* step : {"更新完成", "[GameScene] 正在初始化", "[GameScene] 加载游戏场景",
                             // bound from the game scene's ClassBind before the entry point
                             "[Demo] DemoGuide.Awake 于 Guide: greeting=欢迎，旅行者, level=3, showHints=True, hud=Hud, lamp=Lamp",
                             "[Demo] 脚本已启动", "[Demo] 欢迎来到 Quillan 演示游戏", "[Demo] 游戏场景对象: Hud",
                             "[Demo] 场景绑定的脚本对象: 1", "[Demo] 第三关：山顶的塔",
                             "[Demo] RunGame 完成", "[Demo] DemoGuide.Start: 第 3 关",
                             // a prefab from its bundle, a routine and the UI
                             "[Demo] 从预制体克隆了 3 盏灯笼", "[Demo] Lantern1 亮度 2", "[Demo] 第 3 盏灯笼亮了",
                             "[Demo] 按钮「点亮」被按下：全部 3 盏灯笼已点亮"}) {
        std::size_t found = out.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << " (in order)\n" << out;
        if (found != std::string::npos) at = found;
    }
    // The game scene as drawn, whenever the front end drew it after the start.
    std::size_t started = out.find("[Demo] RunGame 完成");
    for (const char* drawn : {"\n欢迎来到 Quillan 演示游戏", "\n[ 点亮 ]", "\n全部 3 盏灯笼已点亮"})
        EXPECT_NE(out.find(drawn, started == std::string::npos ? 0 : started), std::string::npos) << drawn << "\n" << out;
    EXPECT_EQ(out.find("unknown component type"), std::string::npos) << out;
}

}  // namespace
