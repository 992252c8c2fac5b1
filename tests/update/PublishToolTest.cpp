// The publishing command, run as a user runs it.

#include <gtest/gtest.h>


#include "tests/support/RunCommand.h"
#include "tests/update/TestSupport.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

using ToolRun = quillan_test::CommandResult;

// Runs the publishing command through the shell and checks its exit code, its messages and the
// files it leaves. Error output is joined to normal output, so one search finds both. The
// arguments are passed unquoted, so paths in them must not contain spaces. One test covers refused
// and failing calls, the other reads the published list back through Versions.
ToolRun Publish(const std::string& args) {
    return quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-publish " + args + " 2>&1");
}

// A command line that cannot be understood gives 2, a problem with the directory or the named
// files gives 1. 99999999999 is refused because it exceeds the 32-bit maximum of 2147483647.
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
        {dir + " --content-version x", 2, "not a 32-bit integer"},
        {dir + " --content-version 99999999999", 2, "not a 32-bit integer"},
        {dir + " --version 99999999999", 2, "not a 32-bit integer"},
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
    // Written before "a.bundle", so the expected order comes from the names.
    testing::WriteFile(tmp / "b.bundle", "bbb");
    testing::WriteFile(tmp / "a.bundle", "aa");
    // Stays out of the list: directories are not packed.
    fs::create_directories(tmp / "subdir");
    // The second round starts with the "ver" and "res" of the first in the directory.
    for (int version : {1, 2}) {
        ToolRun r = Publish(tmp.path().string() + " --content-version " + std::to_string(version));
        ASSERT_EQ(r.code, 0) << r.out;
        // Clears the static state, so the list comes from the file just written.
        Versions::Reset();
        auto list = Versions::LoadVersions(tmp / "ver", true);
        // "res" itself comes first, then the two bundles.
        ASSERT_EQ(list.size(), 3u);  // the old ver and res are not packed again
        EXPECT_EQ(list[0].name, "res");
        EXPECT_EQ(list[1].name, "a.bundle");
        EXPECT_EQ(list[2].name, "b.bundle");
        EXPECT_EQ(Versions::LoadVersion(tmp / "ver"), version);
    }
    Versions::Reset();
}

}  // namespace
}  // namespace pravel
