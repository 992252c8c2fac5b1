// The client executable with content tags, against nginx on 127.0.0.1: what
// nginx's access log says it sent before the game for the tags asked for,
// and the rest fetched by a later run that asks for every file.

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

const std::string kBin = std::string(QUILLAN_BINARY_DIR) + "/bin/";

std::string Quoted(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& a : args) command += "'" + a + "' ";
    return command;
}

class TagClient : public ::testing::Test {
protected:
    void SetUp() override {
        content = {{"boot.json", "{\"first\": \"level1\"}"},
                   {"level1.bundle", testing::RandomBytes(40000, 1)},
                   {"level2.bundle", testing::RandomBytes(50000, 2)},
                   {"level3.bundle", testing::RandomBytes(60000, 3)}};
        for (const auto& [name, bytes] : content) testing::WriteFile(served() / name, bytes);
        testing::WriteFile(tmp / "tags", "level1 level1.*\nlevel2 level2.*\nlevel3 level3.*\n");
        auto r = quillan_test::RunCommand(kBin + "quillan-publish " + served().string() + " --content-version 5 --tags " +
                                          (tmp / "tags").string() + " 2>&1");
        ASSERT_EQ(r.code, 0) << r.out;
        fs::create_directories(tmp / "packaged");
    }
    fs::path served() const { return tmp / "srv" / "DLC" / "Android"; }
    fs::path dlc() const { return tmp / "data" / "DLC"; }
    std::vector<std::string> Args(const std::string& base, const fs::path& log) const {
        return {kBin + "quillan", "--server", base + "DLC/", "--data-dir", (tmp / "data").string(), "--packaged-dir",
                (tmp / "packaged").string(), "--yes", "--plain", "--exit-after-update", "--timeout", "30", "--fps",
                "500", "--log", log.string()};
    }
    // The content files nginx sent (ver and its sidecars left out).
    static std::set<std::string> FilesSent(const quillan_test::NginxServer& nginx) {
        std::set<std::string> out;
        for (const auto& l : nginx.Log()) {
            std::string path = l.request.substr(l.request.find(' ') + 1);
            path = path.substr(0, path.find_first_of("? "));
            std::string name = path.substr(path.rfind('/') + 1);
            if ((l.status == 200 || l.status == 206) && name.rfind("ver", 0) != 0) out.insert(name);
        }
        return out;
    }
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
    for (int i = 0; i < 100 && FilesSent(nginx).size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string requests;
    for (const auto& l : nginx.Log()) requests += std::to_string(l.status) + " " + l.request + "\n";
    EXPECT_EQ(FilesSent(nginx), (std::set<std::string>{"boot.json", "level1.bundle", "level3.bundle"})) << requests;
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Only({"boot.json", "level1.bundle", "level3.bundle"}));
    std::string logged = testing::ReadFile(log);
    EXPECT_NE(logged.find("Content tags level1,level3: 1 files of other tags are left for later"), std::string::npos)
        << logged;
    EXPECT_TRUE(fs::exists(dlc() / "ver.tags"));

    // Without the setting every file is needed again: only the one left is fetched.
    nginx.ClearLog();
    log = tmp / "all.log";
    r = quillan_test::RunCommand(Quoted(Args(nginx.base(), log)) + "2>&1");
    ASSERT_EQ(r.code, 0) << r.out << testing::ReadFile(log);
    for (int i = 0; i < 100 && FilesSent(nginx).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(FilesSent(nginx), (std::set<std::string>{"level2.bundle"}));
    EXPECT_TRUE(DiskFiles(dlc() / "res") == content);
}

TEST_F(TagClient, AServerWithoutTagListsGivesEveryFile) {
    fs::remove(served() / "ver.tags");
    quillan_test::NginxServer nginx(tmp / "srv", tmp / "nginx");
    fs::path log = tmp / "untagged.log";
    auto args = Args(nginx.base(), log);
    // The settings file's spelling of the tags.
    testing::WriteFile(tmp / "settings.json", "{\"tags\": [\"level1\"]}");
    args.insert(args.end(), {"--settings", (tmp / "settings.json").string()});
    auto r = quillan_test::RunCommand(Quoted(args) + "2>&1");
    ASSERT_EQ(r.code, 0) << r.out << testing::ReadFile(log);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == content);
    EXPECT_NE(testing::ReadFile(log).find("none published): every file is required"), std::string::npos);
}

}  // namespace
}  // namespace pravel
