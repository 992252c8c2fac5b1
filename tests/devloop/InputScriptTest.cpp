// Automated play without a display: an input script's keys and pointer
// events reach the game through the window's input path.

#include <gtest/gtest.h>

#include "tests/devloop/DevRun.h"

namespace {

using namespace devloop_test;

// Counts occurrences that do not overlap, since the search resumes past the whole match: "aa" in
// "aaaa" is found at 0 and 2, so 2. `what` must not be empty, or the search would never advance.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(InputScript, ClicksTheDemosButtonInAHeadlessRun) {
    // The demo presses its button once by itself when its lanterns are lit;
    // the script presses it once more. A click beside it reaches nothing.
    // The Hud scales 800x600 to the 1280x720 screen: the button's centre
    // is (640, 360 - 90 x 1.6).
    const std::string pressed = "[Demo] 按钮「点亮」被按下";
    // `presses` includes the demo's own press, so 2 means that one plus the click at frame 60; the
    // click at 10 10 must add nothing. The scale 1.6 is 1280 / 800, which gives y = 360 - 144 =
    // 216; the second script's 300 is 84 pixels off that centre.
    struct Case {
        const char* name;
        const char* script;
        std::size_t presses;
    } cases[] = {
        {"on the button", "# the lanterns are lit by frame 40\n40 click 10 10\n60 click 640 216\n70 quit\n", 2},
        {"beside it", "60 click 640 300\n70 quit\n", 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "play.txt", c.script);
        // There is no --exit-after-game here: the script's quit at frame 70 ends the run, and
        // without a number it gives exit code 0.
        ClientRun r = Client(dir.path(), "--yes --development --source-dir " QUILLAN_SOURCE_DIR
                                         "/demo/game --assembly-dir " QUILLAN_BINARY_DIR "/demo-game --input-script " +
                                             (dir / "play.txt").string());
        EXPECT_EQ(r.code, 0) << c.name << "\n" << r.out;
        EXPECT_EQ(Count(r.out, pressed), c.presses) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find("input script: quit at frame 70"), std::string::npos) << c.name << "\n" << r.out;
    }
}

TEST(InputScript, KeysReachTheScriptsAndQuitGivesTheExitCode) {
    TempDir dir;
    WriteDevTree(dir / "src", dir / "bin");
    // One key event has to produce both the down and the up line; the quit comes five frames later
    // to leave room for them.
    WriteFile(dir / "play.txt", "3 key space\n8 quit 3\n");
    ClientRun r = Client(dir.path(), "--yes --development --source-dir " + (dir / "src").string() +
                                         " --assembly-dir " + (dir / "bin").string() + " --input-script " +
                                         (dir / "play.txt").string());
    EXPECT_EQ(r.code, 3) << r.out;
    std::size_t down = r.out.find("[DevLoop] space went down");
    EXPECT_NE(down, std::string::npos) << r.out;
    // Searching from `down` makes the order count: an up line printed before the down line would
    // not be found.
    EXPECT_NE(r.out.find("[DevLoop] space went up", down), std::string::npos) << r.out;
}

TEST(InputScript, ABadScriptIsAUsageErrorNamingItsLine) {
    TempDir dir;
    struct Case {
        const char* script;
        const char* says;
    } cases[] = {
        {"x click 1 2\n", "play.txt:1: a line starts with its frame"},
        {"5 click 1 2\n3 quit\n", "play.txt:2: frame 3 comes before"},
        {"# fine\n\n5 jump\n", "play.txt:3: unknown event jump"},
        {"5 click 1\n", "click needs a position X Y"},
        {"5 down 1 2 thumb\n", "the button is left, right or middle"},
        {"5 key\n", "key needs a key name"},
        {"5 quit 300\n", "quit takes an exit code from 0 to 255"},
        {"5 move 1 2 3\n", "unexpected 3 at the end"},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "play.txt", c.script);
        ClientRun r = Client(dir.path(), "--input-script " + (dir / "play.txt").string());
        EXPECT_EQ(r.code, 2) << c.script << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.script << r.out;
    }
    ClientRun r = Client(dir.path(), "--input-script " + (dir / "none.txt").string());
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("cannot read the input script"), std::string::npos) << r.out;
}

}  // namespace
