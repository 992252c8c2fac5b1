// The publishing command, run as a user runs it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/RunCommand.h"
#include "tests/update/TestSupport.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

using ToolRun = quillan_test::CommandResult;

// Runs the built quillan-publish as a child process and judges it by exit code, printed text and
// the files it leaves. Publish passes its argument string on unquoted, so a space splits
// arguments, and folds stderr into the output so that warnings can be searched there too. The
// tests publish from a temporary folder and, where the lists matter, read them back through
// Versions, whose shared state the repacking test resets around its loads.
ToolRun Publish(const std::string& args) {
    return quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-publish " + args + " 2>&1");
}

// Code 2 means the command line itself is wrong, 1 that a well-formed command could not be carried
// out: the unknown --bogus gives 2, a named file that does not exist gives 1.
TEST(PublishTool, AnswersUsageErrorsWithTwoAndFailuresWithOne) {
    testing::TempDir tmp;
    testing::WriteFile(tmp / "a", "1");
    std::string dir = tmp.path().string();
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"--help", 0, "usage: quillan-publish DIR --content-version N"},
        {dir, 2, "--content-version N is required"},
        {"--content-version 3", 2, "no content directory"},
        {dir + " --content-version x", 2, "needs a whole number from 0 to 2147483647, not x"},
        {dir + " --content-version 99999999999", 2, "needs a whole number from 0 to 2147483647"},
        {dir + " --content-version -5", 2, "needs a whole number from 0 to 2147483647, not -5"},
        {dir + " --version 99999999999", 2, "needs a whole number from 0 to 2147483647"},
        {dir + "/none --content-version 1", 1, "is not a directory"},
        {dir + " --content-version 1 ../a", 1, "component in name"},
        {dir + " --content-version 1 sub/a", 1, "names with a directory part are not supported"},
        {dir + " --content-version 1 missing", 1, "no such file"},
        {dir + " --content-version 1 --bogus", 2, "unknown option"},
        // The old spelling still publishes, with a warning.
        {dir + " --version 4", 0, "warning: --version N is the old spelling of --content-version N"},
    };
    for (const auto& c : cases) {
        ToolRun r = Publish(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST(PublishTool, PacksEveryFileByNameByDefaultAndRepublishes) {
    testing::TempDir tmp;
    testing::WriteFile(tmp / "b.bundle", "bbb");
    testing::WriteFile(tmp / "a.bundle", "aa");
    fs::create_directories(tmp / "subdir");
    // The second pass publishes over the first one's output, so "ver" and "res" already lie in the
    // folder when version 2 is packed.
    for (int version : {1, 2}) {
        ToolRun r = Publish(tmp.path().string() + " --content-version " + std::to_string(version));
        ASSERT_EQ(r.code, 0) << r.out;
        Versions::Reset();
        auto list = Versions::LoadVersions(tmp / "ver", true);
        ASSERT_EQ(list.size(), 3u);  // the old ver and res are not packed again
        // b.bundle was written first, so this order shows sorting by name, with "res" ahead of the
        // packed files.
        EXPECT_EQ(list[0].name, "res");
        EXPECT_EQ(list[1].name, "a.bundle");
        EXPECT_EQ(list[2].name, "b.bundle");
        EXPECT_EQ(Versions::LoadVersion(tmp / "ver"), version);
    }
    Versions::Reset();
}

TEST(PublishTool, SubFoldersAreNamedAndStrictRefusesThem) {
    testing::TempDir tmp;
    testing::WriteFile(tmp / "a.bundle", "aa");
    testing::WriteFile(tmp / "sounds" / "x.bundle", "xx");
    fs::create_directories(tmp / "empty");
    // The strict run has to come first: the later one writes "ver" and "res", and the checks that
    // a refusal leaves neither would then mean nothing.
    ToolRun strict = Publish(tmp.path().string() + " --content-version 1 --strict");
    EXPECT_EQ(strict.code, 1) << strict.out;
    EXPECT_NE(strict.out.find("sub-folders are not published: sounds/ "), std::string::npos) << strict.out;
    EXPECT_FALSE(fs::exists(tmp / "ver"));
    EXPECT_FALSE(fs::exists(tmp / "res"));
    ToolRun warned = Publish(tmp.path().string() + " --content-version 1");
    EXPECT_EQ(warned.code, 0) << warned.out;
    EXPECT_NE(warned.out.find("warning: sub-folders are not published: sounds/ "), std::string::npos) << warned.out;
    EXPECT_EQ(warned.out.find("empty/"), std::string::npos) << warned.out;
}

// Publishing over a folder that is being served: "ver", "ver.sig" and "res"
// are there at every moment, the old ones until the new ones replace them.
TEST(PublishTool, PublishingInPlaceNeverTakesTheLiveListsAway) {
    testing::TempDir tmp;
    ASSERT_EQ(Publish("--generate-key " + (tmp / "k").string()).code, 0);
    const fs::path dir = tmp / "served";
    // Eight files of 4 MiB give 32 MiB to pack, which keeps the second publication busy while the
    // watcher looks.
    for (int i = 0; i < 8; ++i)
        testing::WriteFile(dir / ("f" + std::to_string(i) + ".bundle"), testing::RandomBytes(4 << 20, i + 1));
    const std::string args = dir.string() + " --no-compress --sign-key " + (tmp / "k").string() + " --content-version ";
    ASSERT_EQ(Publish(args + "1").code, 0);
    std::atomic<bool> done{false};
    std::atomic<int> missing{0}, looks{0};
    // Version 1 is complete before this thread starts, so an absence it counts comes from the
    // second run. Until the join below no ASSERT may return early: destroying a joinable
    // std::thread ends the process.
    std::thread watch([&] {
        while (!done) {
            for (const char* name : {"ver", "ver.sig", "res"})
                if (!fs::exists(dir / name)) ++missing;
            ++looks;
        }
    });
    ToolRun again = Publish(args + "2");
    done = true;
    watch.join();
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(missing.load(), 0) << "in " << looks.load() << " looks";
    // Zero absences prove little if the watcher barely ran, so more than ten rounds are required.
    EXPECT_GT(looks.load(), 10);
    EXPECT_EQ(Versions::LoadVersion(dir / "ver"), 2);
}

}  // namespace
}  // namespace pravel
