// A hot fix published on the server is what the game runs after the update,
// with the packaged directory exactly as quillan-publish leaves it (the
// loose bundles beside the packaged "ver" and "res").

#include <gtest/gtest.h>

#include <map>

#include "tests/support/RunCommand.h"
#include "tests/update/ContentServer.h"
#include "tests/update/TestSupport.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

// The single quotes make the shell take spaces and special characters in a path literally, so the
// path must not contain a single quote itself.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The suffix gives the command an empty stdin, so nothing waits for a keyboard, and folds stderr
// into the captured output that failed assertions print. In a chain joined by && it binds to the
// last command alone.
quillan_test::CommandResult Shell(const std::string& command) {
    return quillan_test::RunCommand(command + " </dev/null 2>&1");
}

// Each search resumes after the previous match, so matches don't overlap: "aa" is found twice in
// "aaaa". The searched text must not be empty, because the position would then never advance and
// the loop would not end.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(HotFix, TheServersScriptAssemblyRunsAfterTheUpdate) {
    testing::TempDir tmp;
    const std::string bin = std::string(QUILLAN_BINARY_DIR) + "/bin/";
    const fs::path scripts = fs::path(QUILLAN_BINARY_DIR) / "tests" / "update-hotfix";
    const fs::path game = fs::path(QUILLAN_SOURCE_DIR) / "tests" / "update" / "hotfix";
    testing::WriteFile(tmp / "game.key", "hotfix_test_key!");
    // One content version: the game scene and script assembly v<N>, bundled
    // and published into `dir`.
    auto publish = [&](int version, const fs::path& dir) {
        // Each version gets its own source tree, src1 or src2, so the assembly of one version
        // cannot end up in the bundles of the other.
        fs::path src = tmp / ("src" + std::to_string(version));
        fs::create_directories(src / "Assets" / "HotUpdateResources" / "Dll");
        // The target Assets directory already exists from the line above, so the copy merges into
        // it; skip_existing keeps a file already there from being an error.
        fs::copy(game / "Assets", src / "Assets", fs::copy_options::recursive | fs::copy_options::skip_existing);
        // The order matters: the encrypted assembly must be in the source tree before the bundles
        // are built from it, and the bundles must be in the directory before it is published. With
        // && the first failing tool ends the chain, and its exit code is the one checked below.
        auto r = Shell(bin + "quillan-crypt encrypt --key-file " + Quote(tmp / "game.key") + " " +
                       Quote(scripts / ("v" + std::to_string(version)) / "HotUpdateScripts.dll") + " " +
                       Quote(src / "Assets" / "HotUpdateResources" / "Dll" / "HotUpdateScripts.bytes") + " && " +
                       bin + "quillan-bundle build " + Quote(src) + " " + Quote(dir) + " && " + bin +
                       "quillan-publish " + Quote(dir) + " --version " + std::to_string(version));
        // A failed ASSERT returns from this lambda only, so the test itself goes on to its next
        // statement. The macro also requires that the lambda returns void.
        ASSERT_EQ(r.code, 0) << r.out;
    };
    fs::path packaged = tmp / "packaged";
    publish(1, packaged);
    publish(2, tmp / "srv" / "DLC" / "Android");
    // File name to full content, for the top level of the directory only; the comparison at the
    // end needs this taken before the client first runs.
    std::map<std::string, std::string> packagedBefore;
    for (const auto& e : fs::directory_iterator(packaged))
        if (e.is_regular_file()) packagedBefore[e.path().filename()] = testing::ReadFile(e.path());
    ASSERT_GT(packagedBefore.size(), 3u);  // loose bundles beside "ver" and "res"

    testing::ContentServer server(tmp / "srv");
    // Both runs share one data directory, so the second starts from what the first stored there.
    // Only the log file differs, which keeps the counts of the two runs apart.
    auto client = [&](const std::string& log) {
        return Shell(bin + "quillan --server " + server.base() + "DLC/ --data-dir " + Quote(tmp / "data") +
                     " --packaged-dir " + Quote(packaged) + " --assembly-key-file " + Quote(tmp / "game.key") +
                     " --yes --plain --exit-after-game --timeout 60 --log " + Quote(tmp / log));
    };
    auto first = client("first.log");
    std::string log = testing::ReadFile(tmp / "first.log");
    ASSERT_EQ(first.code, 0) << first.out << log;
    EXPECT_NE(first.out.find("更新完成"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("资源版本号: v1.0res2"), std::string::npos) << first.out;
    // Exactly one line from version 2 and none from version 1 shows that the packaged assembly did
    // not run first and get replaced later in the same run.
    EXPECT_EQ(Count(log, "[HotFix] 脚本版本 2"), 1u) << log;
    EXPECT_EQ(Count(log, "[HotFix] 脚本版本 1"), 0u) << log;

    // The next start downloads nothing and still runs the hot fix.
    auto second = client("second.log");
    log = testing::ReadFile(tmp / "second.log");
    ASSERT_EQ(second.code, 0) << second.out << log;
    EXPECT_EQ(Count(log, "Start Download："), 0u) << log;
    EXPECT_EQ(Count(log, "[HotFix] 脚本版本 2"), 1u) << log;
    EXPECT_EQ(Count(log, "[HotFix] 脚本版本 1"), 0u) << log;

    // The packaged directory is read, never written.
    std::map<std::string, std::string> packagedAfter;
    for (const auto& e : fs::directory_iterator(packaged))
        if (e.is_regular_file()) packagedAfter[e.path().filename()] = testing::ReadFile(e.path());
    // Comparing whole maps catches a file that was added, removed or changed.
    EXPECT_TRUE(packagedAfter == packagedBefore);
}

// A signed app released before its content server is published: the
// packaged content (version 2, signed) is newer than the server's signed
// version 1, and its scripts start, checked against the packaged sidecar.
TEST(HotFix, ASignedAppShippedBeforeItsServerRunsItsScripts) {
    testing::TempDir tmp;
    const std::string bin = std::string(QUILLAN_BINARY_DIR) + "/bin/";
    const fs::path scripts = fs::path(QUILLAN_BINARY_DIR) / "tests" / "update-hotfix";
    const fs::path game = fs::path(QUILLAN_SOURCE_DIR) / "tests" / "update" / "hotfix";
    testing::WriteFile(tmp / "game.key", "hotfix_test_key!");
    // One call yields both halves used below: content.key signs each published version, and
    // content.key.pub is what the client is told to trust.
    auto key = Shell(bin + "quillan-publish --generate-key " + Quote(tmp / "content.key"));
    ASSERT_EQ(key.code, 0) << key.out;
    auto publish = [&](int version, const fs::path& dir) {
        fs::path src = tmp / ("src" + std::to_string(version));
        fs::create_directories(src / "Assets" / "HotUpdateResources" / "Dll");
        fs::copy(game / "Assets", src / "Assets", fs::copy_options::recursive | fs::copy_options::skip_existing);
        auto r = Shell(bin + "quillan-crypt encrypt --key-file " + Quote(tmp / "game.key") + " " +
                       Quote(scripts / ("v" + std::to_string(version)) / "HotUpdateScripts.dll") + " " +
                       Quote(src / "Assets" / "HotUpdateResources" / "Dll" / "HotUpdateScripts.bytes") + " && " +
                       bin + "quillan-bundle build " + Quote(src) + " " + Quote(dir) + " && " + bin +
                       "quillan-publish " + Quote(dir) + " --content-version " + std::to_string(version) +
                       " --sign-key " + Quote(tmp / "content.key"));
        ASSERT_EQ(r.code, 0) << r.out;
    };
    // The reverse of the test above: the package holds version 2 and the server version 1, so a
    // client that simply took the server's content would log script version 1.
    publish(2, tmp / "packaged");
    publish(1, tmp / "srv" / "DLC" / "Android");
    testing::ContentServer server(tmp / "srv");
    // The first run starts without a data directory, the second with whatever the first left
    // there; both must start version 2 without a download.
    for (const char* run : {"first.log", "second.log"}) {
        auto r = Shell(bin + "quillan --server " + server.base() + "DLC/ --data-dir " + Quote(tmp / "data") +
                       " --packaged-dir " + Quote(tmp / "packaged") + " --assembly-key-file " +
                       Quote(tmp / "game.key") + " --trust-key-file " + Quote(tmp / "content.key.pub") +
                       " --yes --plain --exit-after-game --timeout 60 --log " + Quote(tmp / run));
        std::string log = testing::ReadFile(tmp / run);
        ASSERT_EQ(r.code, 0) << run << "\n" << r.out << log;
        EXPECT_EQ(Count(log, "[HotFix] 脚本版本 2"), 1u) << log;
        EXPECT_EQ(Count(log, "Start Download："), 0u) << log;
    }
}

}  // namespace
}  // namespace pravel
