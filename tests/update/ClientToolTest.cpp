// The client executable's command line, run as a user runs it.

#include <gtest/gtest.h>


#include "tests/support/RunCommand.h"
#include "tests/update/TestSupport.h"

namespace pravel {
namespace {

using ToolRun = quillan_test::CommandResult;

// Standard error is merged into the output, so a test finds a message on either stream. With
// /dev/null as input, a read ends at once instead of waiting for a person.
ToolRun Client(const std::string& args) {
    return quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan " + args + " </dev/null 2>&1");
}

// Table-driven: each row gives the arguments, the exit code and a text that must occur somewhere
// in the output. Accepted calls end with 0, and every rejected option or settings file with 2.
TEST(ClientTool, FlagsAndSettingsFilesAreCheckedBeforeAnythingRuns) {
    testing::TempDir tmp;
    // Each file holds one mistake, so the message a row expects can only come from that mistake.
    // none.json and none.pub, named further down, are deliberately not written here.
    testing::WriteFile(tmp / "unknown.json", R"({"servr": "http://x/"})");
    testing::WriteFile(tmp / "badtype.json", R"({"maxDownloads": "three"})");
    testing::WriteFile(tmp / "broken.json", "{");
    // Four Base64 characters stand for three bytes, so this key is well-formed text of the wrong
    // length. The expected message counts keys from 1.
    testing::WriteFile(tmp / "badkey.json", R"({"trust": {"public-key": ["AAAA"]}})");
    testing::WriteFile(tmp / "trustkey.json", R"({"trust": {"pubkey": "x"}})");
    testing::WriteFile(tmp / "noservers.json", R"({"server": []})");
    testing::WriteFile(tmp / "badfrontend.json", R"({"frontend": "browser"})");
    // The value is a string, not a JSON boolean, and must be refused rather than converted.
    testing::WriteFile(tmp / "badyes.json", R"({"yes": "true"})");
    std::string dir = tmp.path().string();
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"--help", 0, "usage: quillan"},
        {"--help", 0, "--exit-after-update"},
        {"--max-downloads 0", 2, "--max-downloads needs a number from 1 to 64"},
        {"--server", 2, "--server needs a URL"},
        {"--bogus", 2, "unknown option --bogus"},
        {"--settings " + dir + "/none.json", 2, "cannot read settings file"},
        {"--settings " + dir + "/unknown.json", 2, "unknown setting \"servr\""},
        {"--settings " + dir + "/badtype.json", 2, "bad value for \"maxDownloads\""},
        {"--settings " + dir + "/broken.json", 2, "broken.json"},
        {"--settings " + dir + "/badkey.json", 2, "trust: public-key 1: a public key is the Base64 of 32 bytes"},
        {"--settings " + dir + "/trustkey.json", 2, "unknown trust setting \"pubkey\""},
        {"--settings " + dir + "/noservers.json", 2, "bad value for \"server\""},
        {"--settings " + dir + "/badfrontend.json", 2, "bad value for \"frontend\""},
        {"--settings " + dir + "/badyes.json", 2, "bad value for \"yes\""},
        {"--help", 0, "default $XDG_DATA_HOME/quillan, else ~/.local/share/quillan"},
        {"--help", 0, "(default: packaged/ beside the program)"},
        {"--trust-key-file " + dir + "/none.pub", 2, "none.pub: no such key file"},
        {"--help", 0, "--trust-key-file FILE"},
    };
    // EXPECT, not ASSERT, lets the remaining rows run after a failure; the arguments and output
    // are printed to show which row it was.
    for (const auto& c : cases) {
        ToolRun r = Client(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST(ClientTool, AnUnansweredServerEndsWithTheTimeoutOrTheUpdateFailedCode) {
    testing::TempDir tmp;
    // Nothing listens on port 9 of the loopback address. The version list is
    // asked for a few times with back-off; unattended, the prompt that
    // follows ends the run (5) unless the time-out comes first (3).
    // The front ends' settings may come from the settings file as well (without
    // "yes" the prompt would need an answer: 6).
    testing::WriteFile(tmp / "unattended.json", R"({"yes": true, "plain": true, "frontend": "terminal"})");
    struct Case {
        std::string flags;
        int code;
    } cases[] = {{"--yes --plain --timeout 0.3 --json", 3},
                 {"--yes --plain --timeout 30", 5},
                 {"--settings " + (tmp / "unattended.json").string() + " --timeout 30", 5}};
    // The rows share one data directory, and the packaged directory is never created, so no run
    // starts from packaged content. Only the flags appended last differ.
    for (const auto& c : cases) {
        ToolRun r = Client("--server http://127.0.0.1:9/DLC/ --data-dir " + (tmp / "data").string() +
                           " --packaged-dir " + (tmp / "none").string() + " --exit-after-update --fps 200 " + c.flags);
        EXPECT_EQ(r.code, c.code) << c.flags << "\n" << r.out;
        if (c.code == 5) { EXPECT_NE(r.out.find("获取服务器版本失败："), std::string::npos) << r.out; }
        // The search for the last line starts at size() - 2 to step over the closing newline. For
        // "a\nb\n" it starts at index 2, finds the newline at 1 and yields "b\n". With a single
        // line rfind gives npos, and npos + 1 wraps to 0, which selects the whole output.
        if (c.code == 3) {
            // --json: the outcome is the last line.
            std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
            // rfind with position 0 can match only at the start, so this is a prefix test;
            // whatever follows the byte count is left open.
            EXPECT_EQ(last.rfind(R"({"outcome":"timeout","exitCode":3,"versionBefore":-1,"versionAfter":-1,"bytes":0,)", 0), 0u)
                << r.out;
        }
    }
}

}  // namespace
}  // namespace pravel
