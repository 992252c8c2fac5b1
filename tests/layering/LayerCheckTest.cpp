#include <gtest/gtest.h>

#include "tests/layering/LayerCheck.h"

namespace {

using quillan::layering::Check;
using quillan::layering::Finding;

const std::string kFixture = QUILLAN_SOURCE_DIR "/tests/layering/fixture";

std::vector<std::string> Lines(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.where + ": " + f.message);
    return out;
}

// fixture/low/Low.cpp includes high/High.h (line 4); the include in a
// comment on line 3 is no include, the one next to it (Local.h) is its own.
TEST(LayeringCheck, UpwardIncludeIsNamedWithItsLine) {
    auto lines = Lines(Check(kFixture,
                             "order low high top\n"
                             "layer low low\n"
                             "layer high high low\n"
                             "layer top top high\n"));
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "low/Low.cpp:4: low/ may not include \"high/High.h\" (low does not use high/)");
}

// fixture/engine/Bypass.cpp reaches update/ in ways the include roots do not
// stop: a step up from its own folder, a step up through the root's link to
// engine/ (quoted and in angle brackets), and a link inside the tree. Each
// names the file it reaches.
TEST(LayeringCheck, IncludesAreFollowedToTheFileTheyReach) {
    const std::string layers =
        "order engine update\n"
        "layer quillan_engine engine\n"
        "layer quillan_update update quillan_engine\n";
    EXPECT_EQ(Lines(Check(kFixture, layers)),
              (std::vector<std::string>{
                  "engine/Bypass.cpp:2: engine/ may not include \"../update/RetryPolicy.h\" (an include may not step "
                  "up with \"..\"; it names update/RetryPolicy.h)",
                  "engine/Bypass.cpp:2: engine/ may not include \"../update/RetryPolicy.h\" (quillan_engine does not "
                  "use update/)",
                  "engine/Bypass.cpp:3: engine/ may not include \"engine/../update/Updater.h\" (an include may not "
                  "step up with \"..\"; it names update/Updater.h)",
                  "engine/Bypass.cpp:3: engine/ may not include \"engine/../update/Updater.h\" (quillan_engine does "
                  "not use update/)",
                  "engine/Bypass.cpp:4: engine/ may not include \"linked/Updater.h\" (quillan_engine does not use "
                  "update/)",
                  "engine/Bypass.cpp:5: engine/ may not include \"engine/../update/Updater.h\" (an include may not "
                  "step up with \"..\"; it names update/Updater.h)",
                  "engine/Bypass.cpp:5: engine/ may not include \"engine/../update/Updater.h\" (quillan_engine does "
                  "not use update/)",
              }));
    // update/ uses the engine, but a step up is refused all the same.
    const std::string upward =
        "order update engine\n"
        "layer quillan_update update\n"
        "layer quillan_engine engine quillan_update\n";
    auto lines = Lines(Check(kFixture, upward));
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("engine/Bypass.cpp:2: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("engine/Bypass.cpp:3: "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("engine/Bypass.cpp:5: "), std::string::npos) << lines[2];
}

TEST(LayeringCheck, LinksAndIncludesThatFollowTheGraph) {
    struct Case {
        const char* name;
        std::string layers;
        std::vector<std::string> expected;
    };
    const std::string order = "order low high top\n";
    const std::vector<Case> cases = {
        // low links high: its include is declared, but the link points up.
        {"upward link", order + "layer low low high\nlayer high high low\nlayer top top high\n",
         {"low: uses high (high/), which comes after low/ in the layer order"}},
        // The same link stated as an exception passes, includes and all.
        {"stated exception", order + "exception low high\nlayer low low high\nlayer high high low\nlayer top top high\n",
         {}},
        // top reaches low only through high (what a library uses, it may use
        // too) and through a group with no folder of its own.
        {"through a group", order + "exception low high\nlayer low low high\nlayer high high low\n"
                                    "layer group - high\nlayer top top group\n",
         {}},
        // top without high: both of its includes are reported.
        {"missing link", order + "exception low high\nlayer low low high\nlayer high high low\nlayer top top\n",
         {"top/main.cpp:1: top/ may not include \"high/High.h\" (top does not use high/)",
          "top/main.cpp:2: top/ may not include \"low/Low.h\" (top does not use low/)"}},
        {"bad table", "order low high top\nlayer\n", {"layers:2: unreadable line \"layer\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lines(Check(kFixture, c.layers)), c.expected);
    }
}

}  // namespace
