// The client executable with content tags, against nginx on 127.0.0.1: what
// nginx's access log says it sent before the game for the tags asked for,
// and the rest fetched by a later run that asks for every file; and the
// variant bundles, tagged by their variant, of which only the client's come.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/NginxServer.h"
#include "tests/support/RunCommand.h"
#include "tests/update/ContentFiles.h"
#include "tests/update/TestSupport.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::DiskFiles;
using testing::Files;

// Runs the publishing, bundling and client programs as separate processes and judges a client run
// by three things: the requests in nginx's log, the files under "res" and the client's own log.
// Content has to be published under the directory nginx serves before the client starts, because
// the client decides from that list what to fetch. The TagClient fixture prepares tagged content
// for its tests, while the variant test builds its own from a small game tree. The runs within one
// test share a data directory, so a later run starts from what the earlier one fetched.
const std::string kBin = std::string(QUILLAN_BINARY_DIR) + "/bin/";

// Single quotes keep the shell from splitting or expanding an argument, so no argument may itself
// hold a single quote. The trailing space lets callers append "2>&1" directly.
std::string Quoted(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& a : args) command += "'" + a + "' ";
    return command;
}

class TagClient : public ::testing::Test {
protected:
    void SetUp() override {
        // boot.json matches none of the tag patterns written below, which makes it the file that
        // is needed whatever tags are asked for.
        content = {{"boot.json", "{\"first\": \"level1\"}"},
                   {"level1.bundle", testing::RandomBytes(40000, 1)},
                   {"level2.bundle", testing::RandomBytes(50000, 2)},
                   {"level3.bundle", testing::RandomBytes(60000, 3)}};
        for (const auto& [name, bytes] : content) testing::WriteFile(served() / name, bytes);
        testing::WriteFile(tmp / "tags", "level1 level1.*\nlevel2 level2.*\nlevel3 level3.*\n");
        // Publishing comes after all the files are written, since it lists what it finds. If it
        // fails, the fatal assertion in SetUp keeps the test body from running.
        auto r = quillan_test::RunCommand(kBin + "quillan-publish " + served().string() + " --content-version 5 --tags " +
                                          (tmp / "tags").string() + " 2>&1");
        ASSERT_EQ(r.code, 0) << r.out;
        // The packaged directory stays empty, so the content a run ends up with has to come from
        // the server.
        fs::create_directories(tmp / "packaged");
    }
    fs::path served() const { return tmp / "srv" / "DLC" / "Android"; }
    fs::path dlc() const { return tmp / "data" / "DLC"; }
    // Returned as a list so that a test can append its own options before quoting. The data
    // directory is the same on each call; only the log path differs, which keeps the messages of
    // two runs apart.
    std::vector<std::string> Args(const std::string& base, const fs::path& log) const {
        return {kBin + "quillan", "--server", base + "DLC/", "--data-dir", (tmp / "data").string(), "--packaged-dir",
                (tmp / "packaged").string(), "--yes", "--plain", "--exit-after-update", "--timeout", "30", "--fps",
                "500", "--log", log.string()};
    }
    // The content files nginx sent (ver and its sidecars left out).
    static std::set<std::string> FilesSent(const quillan_test::NginxServer& nginx) {
        std::set<std::string> out;
        for (const auto& l : nginx.Log()) {
            // For "GET /DLC/Android/level1.bundle?v=5 HTTP/1.1" this drops the method, cuts at the
            // "?" or the next space, and keeps what follows the last slash: "level1.bundle".
            std::string path = l.request.substr(l.request.find(' ') + 1);
            path = path.substr(0, path.find_first_of("? "));
            std::string name = path.substr(path.rfind('/') + 1);
            // A 206 counts too, since a file may be sent in part. The prefix test would also hide
            // a content file whose name starts with "ver", so test content must not use such
            // names.
            if ((l.status == 200 || l.status == 206) && name.rfind("ver", 0) != 0) out.insert(name);
        }
        return out;
    }
    // at() throws on a name that is not in the content, so a misspelt expectation fails instead of
    // adding an empty file.
    Files Only(std::initializer_list<const char*> names) const {
        Files out;
        for (const char* n : names) out[n] = content.at(n);
        return out;
    }
    testing::TempDir tmp;
    Files content;
};

TEST_F(TagClient, OnlyTheRequiredAndAskedTagsAreDownloadedBeforeTheGame) {
    quillan_test::NginxServer nginx(tmp / "srv", tmp / "nginx");
    fs::path log = tmp / "tagged.log";
    auto args = Args(nginx.base(), log);
    args.insert(args.end(), {"--tags", "level1,level3"});
    auto r = quillan_test::RunCommand(Quoted(args) + "2>&1");
    ASSERT_EQ(r.code, 0) << r.out << testing::ReadFile(log);
    // nginx may write its log lines slightly after the client has exited, so this polls for up to
    // about a second (100 times 10 ms) until three names are there.
    for (int i = 0; i < 100 && FilesSent(nginx).size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string requests;
    for (const auto& l : nginx.Log()) requests += std::to_string(l.status) + " " + l.request + "\n";
    EXPECT_EQ(FilesSent(nginx), (std::set<std::string>{"boot.json", "level1.bundle", "level3.bundle"})) << requests;
    // Names and bytes are both compared, so an extra file in "res" fails as surely as a missing
    // one.
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Only({"boot.json", "level1.bundle", "level3.bundle"}));
    std::string logged = testing::ReadFile(log);
    // Four files are published and three are needed, which leaves level2.bundle as the one.
    EXPECT_NE(logged.find("Content tags level1,level3: 1 files of other tags are left for later"), std::string::npos)
        << logged;
    EXPECT_TRUE(fs::exists(dlc() / "ver.tags"));

    // Without the setting every file is needed again: only the one left is fetched.
    nginx.ClearLog();
    log = tmp / "all.log";
    r = quillan_test::RunCommand(Quoted(Args(nginx.base(), log)) + "2>&1");
    ASSERT_EQ(r.code, 0) << r.out << testing::ReadFile(log);
    // One name is expected this time, so the wait ends at the first file in the cleared log.
    for (int i = 0; i < 100 && FilesSent(nginx).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(FilesSent(nginx), (std::set<std::string>{"level2.bundle"}));
    EXPECT_TRUE(DiskFiles(dlc() / "res") == content);
}

TEST_F(TagClient, AServerWithoutTagListsGivesEveryFile) {
    // SetUp has published with tags, so the sidecar is taken away before nginx starts. The version
    // list itself stays as it was.
    fs::remove(served() / "ver.tags");
    quillan_test::NginxServer nginx(tmp / "srv", tmp / "nginx");
    fs::path log = tmp / "untagged.log";
    auto args = Args(nginx.base(), log);
    // The settings file's spelling of the tags.
    testing::WriteFile(tmp / "settings.json", "{\"tags\": [\"level1\"]}");
    // With a tag list, asking for level1 alone would leave level2 and level3 out; the full content
    // below shows that the setting has no effect without one.
    args.insert(args.end(), {"--settings", (tmp / "settings.json").string()});
    auto r = quillan_test::RunCommand(Quoted(args) + "2>&1");
    ASSERT_EQ(r.code, 0) << r.out << testing::ReadFile(log);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == content);
    EXPECT_NE(testing::ReadFile(log).find("none published): every file is required"), std::string::npos);
}

// The variant bundles published under their variant's tag (quillan-bundle
// tags): a client started with --variant sd fetches the base bundles and the
// sd variant, and nginx never sends the hd one (plain files, so the log
// names them as published).
TEST(VariantDownload, OnlyTheChosenVariantsBundlesAreFetched) {
    testing::TempDir tmp;
    const fs::path src = tmp / "game";
    const fs::path out = tmp / "srv" / "DLC" / "Android";
    testing::WriteFile(src / "Assets/HotUpdateResources/UI/icon.png", "base icon");
    testing::WriteFile(src / "Assets/HotUpdateResources/UI/Panel.txt", "panel");
    testing::WriteFile(src / "Assets/HotUpdateResources/Text/readme.txt", "read me");
    testing::WriteFile(src / "Variants/hd/UI/icon.png", testing::RandomBytes(30000, 4));
    testing::WriteFile(src / "Variants/sd/UI/icon.png", testing::RandomBytes(10000, 5));
    // Both variants supply UI/icon.png, the same path as the base icon, and each goes into a
    // bundle of its own: ui.hd and ui.sd.
    testing::WriteFile(src / "quillan-bundle.rules", "variant ui.hd Variants/hd\nvariant ui.sd Variants/sd\n");
    auto r = quillan_test::RunCommand(kBin + "quillan-bundle build " + src.string() + " " + out.string() + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    // Only standard output goes into the file, because quillan-publish reads it as its tags file
    // and a message mixed in would become a rule.
    r = quillan_test::RunCommand(kBin + "quillan-bundle tags " + out.string() + " > " +
                                 (tmp / "variants.tags").string());
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(testing::ReadFile(tmp / "variants.tags"), "hd ui.hd\nsd ui.sd\n");
    r = quillan_test::RunCommand(kBin + "quillan-publish " + out.string() + " --content-version 1 --tags " +
                                 (tmp / "variants.tags").string() + " 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    fs::create_directories(tmp / "packaged");

    quillan_test::NginxServer nginx(tmp / "srv", tmp / "nginx");
    const fs::path log = tmp / "sd.log";
    // The order matters: the variant's name is element 8, which the typo run below replaces by
    // index.
    const std::vector<std::string> args = {kBin + "quillan", "--server", nginx.base() + "DLC/", "--data-dir",
                                           (tmp / "data").string(), "--packaged-dir", (tmp / "packaged").string(),
                                           "--variant", "sd", "--no-routes", "--yes", "--plain", "--exit-after-update",
                                           "--timeout", "30", "--log", log.string()};
    r = quillan_test::RunCommand(Quoted(args) + "2>&1");
    ASSERT_EQ(r.code, 0) << r.out << testing::ReadFile(log);
    const std::set<std::string> wanted = {"manifest.virel3d", "text.virel3d", "ui.virel3d", "ui.sd"};
    std::set<std::string> sent;
    // The set is rebuilt from the whole log on each turn. It starts empty, so there is at least
    // one wait before the comparison.
    for (int i = 0; i < 100 && sent.size() < wanted.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sent.clear();
        for (const auto& l : nginx.Log()) {
            std::string path = l.request.substr(l.request.find(' ') + 1);
            path = path.substr(0, path.find_first_of("? "));
            std::string name = path.substr(path.rfind('/') + 1);
            if ((l.status == 200 || l.status == 206) && name.rfind("ver", 0) != 0) sent.insert(name);
        }
    }
    EXPECT_EQ(sent, wanted);
    const std::string logged = testing::ReadFile(log);
    // The one file left is ui.hd; the three base bundles carry no tag and are required.
    EXPECT_NE(logged.find("Content tags sd: 1 files of other tags are left for later"), std::string::npos) << logged;
    const Files held = DiskFiles(tmp / "data" / "DLC" / "res");
    EXPECT_EQ(held.count("ui.hd"), 0u);
    EXPECT_EQ(held.at("ui.sd"), testing::ReadFile(out / "ui.sd"));

    // A variant the content lacks (a typo) is named in the log.
    std::vector<std::string> typo = args;
    // The exit code is still 0 below: an unknown variant is reported in the log but does not fail
    // the update.
    typo[8] = "md";
    r = quillan_test::RunCommand(Quoted(typo) + "2>&1");
    ASSERT_EQ(r.code, 0) << r.out << testing::ReadFile(log);
    EXPECT_NE(testing::ReadFile(log).find("Content tag md is not in the server's tag list"), std::string::npos)
        << testing::ReadFile(log);
}

}  // namespace
}  // namespace pravel
