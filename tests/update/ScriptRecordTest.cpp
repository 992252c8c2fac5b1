// The script assembly's bundle is checked against its record in the device's
// version list before Mono sees a byte: a body damaged inside "res" after the
// update is refused with the scripts' failure (exit 4), never loaded, and the
// next start fetches it again and runs the game.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/RunCommand.h"
#include "tests/update/ContentServer.h"
#include "tests/update/TestSupport.h"
#include "update/VDisk.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

quillan_test::CommandResult Shell(const std::string& command) {
    return quillan_test::RunCommand(command + " </dev/null 2>&1");
}

TEST(ScriptRecord, ADamagedScriptBundleIsRefusedBeforeMonoAndFetchedAgain) {
    testing::TempDir tmp;
    const std::string bin = std::string(QUILLAN_BINARY_DIR) + "/bin/";
    const fs::path scripts = fs::path(QUILLAN_BINARY_DIR) / "tests" / "update-hotfix";
    const fs::path game = fs::path(QUILLAN_SOURCE_DIR) / "tests" / "update" / "hotfix";
    testing::WriteFile(tmp / "game.key", "hotfix_test_key!");
    fs::path src = tmp / "src";
    fs::path served = tmp / "srv" / "DLC" / "Android";
    fs::create_directories(src / "Assets" / "HotUpdateResources" / "Dll");
    fs::copy(game / "Assets", src / "Assets", fs::copy_options::recursive | fs::copy_options::skip_existing);
    auto published = Shell(bin + "quillan-crypt encrypt --key-file " + Quote(tmp / "game.key") + " " +
                           Quote(scripts / "v2" / "HotUpdateScripts.dll") + " " +
                           Quote(src / "Assets" / "HotUpdateResources" / "Dll" / "HotUpdateScripts.bytes") + " && " +
                           bin + "quillan-bundle build " + Quote(src) + " " + Quote(served) + " && " + bin +
                           "quillan-publish " + Quote(served) + " --content-version 2");
    ASSERT_EQ(published.code, 0) << published.out;

    testing::ContentServer server(tmp / "srv");
    const fs::path dlc = tmp / "data" / "DLC";
    auto client = [&](const std::string& log, const std::string& end = " --exit-after-game") {
        auto r = Shell(bin + "quillan --server " + server.base() + "DLC/ --data-dir " + Quote(tmp / "data") +
                       " --packaged-dir " + Quote(tmp / "none") + " --assembly-key-file " + Quote(tmp / "game.key") +
                       " --yes --plain" + end + " --timeout 60 --log " + Quote(tmp / log));
        return std::make_pair(r, testing::ReadFile(tmp / log));
    };
    auto [first, firstLog] = client("first.log");
    ASSERT_EQ(first.code, 0) << first.out << firstLog;
    ASSERT_NE(firstLog.find("[HotFix] 脚本版本 2"), std::string::npos) << firstLog;

    // One byte of the script bundle's body inside "res" changes on the device.
    auto damage = [&] {
        VDisk disk;
        ASSERT_TRUE(disk.Load(dlc / "res"));
        const VFile* record = disk.GetFile("dll.virel3d");
        ASSERT_TRUE(record);
        std::int64_t at = record->offset + record->len / 2;
        std::fstream f(dlc / "res", std::ios::in | std::ios::out | std::ios::binary);
        char c = 0;
        f.seekg(at);
        f.get(c);
        f.seekp(at);
        f.put(static_cast<char>(c ^ 0x01));
    };
    damage();
    server.ClearLog();
    // The server cannot give the bundle at the start-up: the scripts do not
    // start, and played (not ended after the start) the dialog says the
    // content is damaged.
    server.Inject("/DLC/Android/dll.virel3d", {.status = 503, .times = 1000});
    auto [second, secondLog] = client("second.log", "");
    server.ClearFaults();
    EXPECT_EQ(second.code, 4) << second.out << secondLog;
    EXPECT_NE(second.out.find("游戏内容已损坏，将在下次启动时自动修复，请重新启动游戏"), std::string::npos) << second.out;
    EXPECT_NE(secondLog.find("the script assembly's bundle is not the published one: dll.virel3d"), std::string::npos)
        << secondLog;
    // Refused before the load: no image check, no load lines, no entry point.
    EXPECT_EQ(secondLog.find("加载热更DLL错误"), std::string::npos) << secondLog;
    EXPECT_EQ(secondLog.find("[HotFix]"), std::string::npos) << secondLog;
    EXPECT_EQ(testing::ReadFile(dlc / "repair"), "dll.virel3d\n");

    // The next start fetches the bundle again, merges it and runs the game.
    server.ClearLog();
    auto [third, thirdLog] = client("third.log");
    EXPECT_EQ(third.code, 0) << third.out << thirdLog;
    bool fetched = false;  // whole, or through its compressed route
    for (const auto& r : server.requests()) fetched = fetched || r.path.find("dll.virel3d") != std::string::npos;
    EXPECT_TRUE(fetched) << thirdLog;
    EXPECT_NE(thirdLog.find("[HotFix] 脚本版本 2"), std::string::npos) << thirdLog;
    EXPECT_FALSE(fs::exists(dlc / "repair")) << thirdLog;

    // Damaged again, with the server answering: fetched on the spot, and the
    // game runs in the same start; the next update packs it into "res".
    damage();
    server.ClearLog();
    auto [fourth, fourthLog] = client("fourth.log");
    EXPECT_EQ(fourth.code, 0) << fourth.out << fourthLog;
    EXPECT_NE(fourthLog.find("was fetched again"), std::string::npos) << fourthLog;
    EXPECT_NE(fourthLog.find("[HotFix] 脚本版本 2"), std::string::npos) << fourthLog;
    EXPECT_FALSE(fs::exists(dlc / "repair")) << fourthLog;
    auto [fifth, fifthLog] = client("fifth.log");
    EXPECT_EQ(fifth.code, 0) << fifth.out << fifthLog;
    EXPECT_FALSE(fs::exists(dlc / "dll.virel3d")) << fifthLog;  // merged
    EXPECT_NE(fifthLog.find("[HotFix] 脚本版本 2"), std::string::npos) << fifthLog;
}

}  // namespace
}  // namespace pravel
