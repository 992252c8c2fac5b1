// Reload without restart: a development run watches its assembly folder; a
// new image there replaces the running scripts, a damaged one leaves them
// running.

#include <gtest/gtest.h>

#include "tests/devloop/DevRun.h"

namespace {

using namespace devloop_test;

void Replace(const fs::path& bin, const std::string& build, std::size_t keep = 0) {
    std::string dll = ReadFile(kScripts + build + "/HotUpdateScripts.dll");
    if (keep) dll.resize(keep);  // a half-written file
    WriteFile(bin / "HotUpdateScripts.dll", dll);
    if (!keep) WriteFile(bin / "HotUpdateScripts.dll.mdb", ReadFile(kScripts + build + "/HotUpdateScripts.dll.mdb"));
}

TEST(ScriptReload, ANewImageRunsWithoutARestartAndADamagedOneLeavesTheOldRunning) {
    TempDir dir;
    WriteDevTree(dir / "src", dir / "bin");
    RunningClient client(dir.path(), "--development --source-dir " + (dir / "src").string() + " --assembly-dir " +
                                         (dir / "bin").string());
    std::size_t at = client.WaitFor("[DevLoop] first Update of the first build");
    ASSERT_NE(at, std::string::npos) << client.out();

    // Half an image: refused, and the first build goes on.
    Replace(dir / "bin", "second", 3000);
    at = client.WaitFor("was not reloaded, the running scripts go on: System.BadImageFormatException", at);
    ASSERT_NE(at, std::string::npos) << client.out();
    EXPECT_NE(client.WaitFor("[DevLoop] the first build runs", at), std::string::npos) << client.out();

    // The whole second build: the game scene starts again with it.
    Replace(dir / "bin", "second");
    at = client.WaitFor("[DevLoop] RunGame second 42", at);
    ASSERT_NE(at, std::string::npos) << client.out();
    std::size_t reloaded = client.WaitFor("script reload: HotUpdateScripts.dll (", at);
    EXPECT_NE(reloaded, std::string::npos) << client.out();
    at = client.WaitFor("[DevLoop] first Update of the second build", at);
    ASSERT_NE(at, std::string::npos) << client.out();
    // Only the new build runs from here on: the old one's objects are gone.
    EXPECT_NE(client.WaitFor("[DevLoop] the second build runs", at), std::string::npos) << client.out();
    std::string after = client.out().substr(at);
    EXPECT_EQ(after.find("the first build runs"), std::string::npos) << after;
    // The start-up component is not doubled by the scene's second load.
    EXPECT_EQ(client.out().find("Error:", at), std::string::npos) << after;
}

}  // namespace

namespace {

using namespace devloop_test;

TEST(ScriptReload, TheDemosSceneBoundClassesAreBoundAgainWithTheNewScripts) {
    // The demo binds DemoGuide from its scene's ClassBind record before
    // RunGame, which reads it back: after a reload the record must be bound
    // with the new scripts, not by the old domain's binding manager.
    TempDir dir;
    fs::create_directories(dir / "bin");
    for (const char* f : {"HotUpdateScripts.dll", "HotUpdateScripts.dll.mdb"})
        fs::copy_file(fs::path(QUILLAN_BINARY_DIR "/demo-game") / f, dir / "bin" / f);
    RunningClient client(dir.path(), "--development --source-dir " QUILLAN_SOURCE_DIR "/demo/game --assembly-dir " +
                                         (dir / "bin").string());
    std::size_t at = client.WaitFor("[Demo] 从预制体克隆了 3 盏灯笼");
    ASSERT_NE(at, std::string::npos) << client.out();
    WriteFile(dir / "bin/HotUpdateScripts.dll", ReadFile(dir / "bin/HotUpdateScripts.dll"));
    for (const char* said : {"script reload: HotUpdateScripts.dll changed", "[Demo] DemoGuide.Awake 于 Guide",
                             "[Demo] 场景绑定的脚本对象: 1 (greeting=欢迎，旅行者", "[Demo] RunGame 完成",
                             "[Demo] DemoGuide.Start: 第 3 关", "[Demo] 从预制体克隆了 3 盏灯笼"}) {
        at = client.WaitFor(said, at);
        ASSERT_NE(at, std::string::npos) << said << " (in order, after the reload)\n" << client.out();
    }
    EXPECT_EQ(client.out().find("did not start"), std::string::npos) << client.out();
    EXPECT_EQ(client.out().find("InvalidCastException"), std::string::npos) << client.out();
}

}  // namespace
