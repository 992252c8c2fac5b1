// A development run needs neither a content server nor the assembly key: it
// goes straight to the game from the source tree and reads the plain image
// as it is.

#include <gtest/gtest.h>

#include "tests/devloop/DevRun.h"

namespace {

using namespace devloop_test;

// The client must exit with 0, print the script's own lines and show no sign that it wanted a key
// or a version file. Each case gets a fresh TempDir, so nothing stored by an earlier run can stand
// in for the server.
TEST(DevelopmentRun, GoesToTheGameWithoutAServerOrAKey) {
    // The demo's own tree; a server that refuses, or none at all; answered
    // prompts or none (no terminal, no --yes: a prompt would end the run).
    std::string refused = "http://127.0.0.1:" + std::to_string(FreePort()) + "/DLC/";
    // `says` tells the situations apart: without --server the client reports that none was given,
    // with a refused one it says that the source tree is used.
    struct Case {
        const char* name;
        std::string flags;
        const char* says;
    } cases[] = {
        {"no server", "--yes", "no content server given, so no content update"},
        {"no server, no --yes", "", "no content server given, so no content update"},
        {"refused", "--yes --server " + refused, "the game runs from the source tree"},
        {"refused, no --yes", "--server " + refused, "the game runs from the source tree"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ClientRun r = Client(dir.path(), "--exit-after-game --development --source-dir " QUILLAN_SOURCE_DIR
                                         "/demo/game --assembly-dir " QUILLAN_BINARY_DIR "/demo-game " + c.flags);
        EXPECT_EQ(r.code, 0) << c.name << "\n" << r.out;
        for (const char* said : {c.says, "[Demo] 脚本已启动", "[Demo] RunGame 完成", "DemoGame.cs:"})
            EXPECT_NE(r.out.find(said), std::string::npos) << c.name << ": " << said << "\n" << r.out;
        // .NET's wording for a cipher key of the wrong length: it would turn up if a run without a
        // key still tried to decrypt the assembly.
        EXPECT_EQ(r.out.find("Specified key is not a valid size"), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.find("版本文件加载失败"), std::string::npos) << c.name << "\n" << r.out;
    }
}

TEST(DevelopmentRun, WithoutTheUpdateAMissingAssemblyStillSaysWhy) {
    TempDir dir;
    WriteDevTree(dir / "src", dir / "bin");
    // WriteDevTree put the assembly and its symbols here; only the assembly goes, so the folder
    // and the .mdb remain and the failure is about the DLL alone.
    fs::remove(dir / "bin/HotUpdateScripts.dll");
    ClientRun r = Client(dir.path(), "--exit-after-game --development --source-dir " + (dir / "src").string() +
                                         " --assembly-dir " + (dir / "bin").string());
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_NE(r.out.find("DLL文件不存在"), std::string::npos) << r.out;
}

}  // namespace

namespace {

using namespace devloop_test;

TEST(DevelopmentRun, TheLogVolumeSettingLeavesTheScriptStackOut) {
    TempDir dir;
    WriteDevTree(dir / "src", dir / "bin");
    // Only the last case names this file with --settings. It lies beside the data directory, not
    // in it, and the cases before it run while it exists.
    WriteFile(dir / "settings.json", R"({"scriptLogStack": "none"})");
    std::string game = "--yes --exit-after-game --development --source-dir " + (dir / "src").string() +
                       " --assembly-dir " + (dir / "bin").string() + " ";
    struct Case {
        std::string flags;
        bool stacked;
    } cases[] = {
        {"", true},
        {"--script-log-stack all", true},
        {"--script-log-stack warnings", false},  // RunGame logs at information level
        {"--script-log-stack none", false},
        {"--settings " + (dir / "settings.json").string(), false},
    };
    for (const Case& c : cases) {
        ClientRun r = Client(dir.path(), game + c.flags);
        EXPECT_EQ(r.code, 0) << c.flags << "\n" << r.out;
        // The message must appear whatever the setting: what may be dropped is the stack, not the
        // log line.
        EXPECT_NE(r.out.find("[DevLoop] RunGame first 42"), std::string::npos) << c.flags << "\n" << r.out;
        // Comparing two booleans checks both directions: a stack missing under `all` fails just as
        // one present under `none` does.
        EXPECT_EQ(r.out.find("StackTrace==========") != std::string::npos, c.stacked) << c.flags << "\n" << r.out;
    }
    ClientRun bad = Client(dir.path(), "--script-log-stack some");
    EXPECT_EQ(bad.code, 2) << bad.out;
    EXPECT_NE(bad.out.find("--script-log-stack needs all, warnings or none"), std::string::npos) << bad.out;
}

}  // namespace
