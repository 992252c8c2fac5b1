// Starting without a content server: the client executable against a port
// on 127.0.0.1 where nothing listens, with the device's content whole,
// whole for its tags only, or missing.

#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"
#include "tests/update/ContentFiles.h"
#include "tests/update/TestSupport.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

const std::string kBin = std::string(QUILLAN_BINARY_DIR) + "/bin/";

// Publishes three files as content version 7 and leaves the device's DLC directory empty. A test
// puts content there before calling Run, and what it puts there decides whether an offline start
// is possible.
class OfflineStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The content is derived from the name, so a test can rebuild a file byte for byte without
        // reading it back.
        for (const char* name : {"boot.json", "level1.bundle", "level2.bundle"})
            testing::WriteFile(tmp / "pub" / name, std::string("content of ") + name);
        // Each line is a tag and a name pattern. boot.json matches neither pattern, so it stays
        // untagged and is needed whichever tags are chosen.
        testing::WriteFile(tmp / "tags", "level1 level1.*\nlevel2 level2.*\n");
        auto r = quillan_test::RunCommand(kBin + "quillan-publish " + (tmp / "pub").string() +
                                          " --content-version 7 --tags " + (tmp / "tags").string() + " 2>&1");
        // A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_EQ(r.code, 0) << r.out;
        // The retry budget kept short: the server never answers.
        testing::WriteFile(tmp / "settings.json",
                           "{\"retry\": {\"giveUpAfter\": 2, \"firstDelay\": 0.05, \"maxDelay\": 0.1}}");
        // Stays empty, so the client finds no packaged content to fill the device from.
        fs::create_directories(tmp / "packaged");
        fs::create_directories(dlc());
    }
    fs::path dlc() const { return tmp / "data" / "DLC"; }
    // The device holds the published version whole.
    void SeedWhole() {
        // copy_file fails when its target exists, so this can be called only once per test.
        for (const char* f : {"ver", "res", "ver.tags"}) fs::copy_file(tmp / "pub" / f, dlc() / f);
    }
    // The extra flags go before the redirection, and paths are passed unquoted, so the temporary
    // directory's path must not contain spaces.
    quillan_test::CommandResult Run(const std::string& extra, const fs::path& log) const {
        return quillan_test::RunCommand(kBin + "quillan --server http://127.0.0.1:1/DLC/ --data-dir " +
                                        (tmp / "data").string() + " --packaged-dir " + (tmp / "packaged").string() +
                                        " --settings " + (tmp / "settings.json").string() +
                                        " --yes --plain --exit-after-update --timeout 30 --log " + log.string() + " " +
                                        extra + " 2>&1");
    }
    testing::TempDir tmp;
};

TEST_F(OfflineStart, WholeContentStartsOfflineAndEndsWithZero) {
    SeedWhole();
    // Read before the run, so the last check can show that an offline start leaves the data file's
    // bytes alone.
    const std::string res = testing::ReadFile(dlc() / "res");
    fs::path log = tmp / "offline.log";
    auto r = Run("--offline-ok", log);
    EXPECT_EQ(r.code, 0) << r.out << testing::ReadFile(log);
    EXPECT_NE(r.out.find("started offline"), std::string::npos) << r.out;
    EXPECT_NE(testing::ReadFile(log).find("Started offline: the version list could not be fetched"),
              std::string::npos);
    EXPECT_EQ(testing::ReadFile(dlc() / "res"), res);
}

TEST_F(OfflineStart, ContentWholeForItsTagsOnlyStartsForThoseTags) {
    // A device that fetched the untagged files and level1's: a data file
    // with those, beside the full list and its tags.
    for (const char* f : {"ver", "ver.tags"}) fs::copy_file(tmp / "pub" / f, dlc() / f);
    // With level1 the client needs boot.json and level1.bundle, and both are held, so it exits
    // with 0. With both tags, or with no tags given, it needs all three; level2.bundle is missing,
    // which gives "1 of the 3" and exit code 5.
    testing::Files held = {{"boot.json", "content of boot.json"}, {"level1.bundle", "content of level1.bundle"}};
    // Publishing just these two files gives a res that lacks level2.bundle. Only that res is
    // taken, because the ver copied above must still list all three files.
    testing::Publish(tmp / "held", held, 7);
    fs::copy_file(tmp / "held" / "res", dlc() / "res");
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"--offline-ok --tags level1", 0, "started offline"},
        {"--offline-ok --tags level1,level2", 5,
         "cannot start offline: 1 of the 3 files content version 7 needs before the game are not on the device "
         "(level2.bundle)"},
        {"--offline-ok", 5, "cannot start offline: 1 of the 3 files"},
    };
    for (const auto& c : cases) {
        fs::path log = tmp / "tags.log";
        auto r = Run(c.args, log);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out << testing::ReadFile(log);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST_F(OfflineStart, WithoutContentItCannotAndSaysWhy) {
    fs::path log = tmp / "empty.log";
    // SeedWhole is not called, so the DLC directory exists but holds no version list.
    auto r = Run("--offline-ok", log);
    EXPECT_EQ(r.code, 5) << r.out;
    // The output must carry both the player's message and the detailed reason.
    EXPECT_NE(r.out.find("设备上的游戏内容不完整，无法离线进入"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cannot start offline: the device holds no content"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace pravel
