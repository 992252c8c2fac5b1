/*
 * Drives the engine runtime by hand to check a counter of fixed steps. The runtime is shared
 * global state, so the fixture resets it before and after each test, and tests that depend on the
 * step length set it before they start the counter.
 */
#include <gtest/gtest.h>

#include "core/GameStats.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

using namespace Quillan::Core;
using virel::Runtime;

namespace {

class GameStatsTest : public ::testing::Test {
protected:
    void SetUp() override { Runtime::Reset(); }
    void TearDown() override { Runtime::Reset(); }
};

TEST_F(GameStatsTest, InitializeTwiceMakesOneObjectKeptAcrossLoads) {
    GameStats::Initialize();
    GameStats::Initialize();
    auto obj = virel::SceneObject::Find("GameStats");
    ASSERT_NE(obj, nullptr);
    int count = 0;
    for (auto& root : obj->scene()->GetRootObjects()) count += root->name() == "GameStats";
    EXPECT_EQ(count, 1);
    ASSERT_NE(virel::SceneManager::LoadSceneFromText("Next", R"({"objects": []})"), nullptr);
    Runtime::StepFor(0.02);
    EXPECT_EQ(virel::SceneObject::Find("GameStats"), obj);
}

TEST_F(GameStatsTest, CountsFixedStepsPerWindowAndInTotal) {
    virel::Time::setFixedDeltaTime(0.25f);  // exact in binary: four steps make the window
    GameStats::Initialize();
    struct Expect {
        float fps;
        std::int64_t total;
    };
    // Each row is one 0.25 s step. The fourth completes a one-second window, so the first number
    // falls back to 0 while the total goes on to 4.
    const Expect after[] = {{1, 1}, {2, 2}, {3, 3}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 8}};
    for (const auto& e : after) {
        Runtime::StepFor(0.25);
        EXPECT_EQ(GameStats::FPS(), e.fps) << e.total;
        EXPECT_EQ(GameStats::TotalFrames(), e.total);
    }
}

TEST_F(GameStatsTest, RenderedFramesWithoutFixedStepsCountNothing) {
    virel::Time::setFixedDeltaTime(0.02f);
    GameStats::Initialize();
    for (int i = 0; i < 10; ++i) Runtime::StepFor(0.001);  // 10 ms: no fixed step is due
    EXPECT_EQ(GameStats::TotalFrames(), 0);
    // The time adds up to 10 + 15 = 25 ms, which passes one 20 ms step but not a second at 40 ms.
    Runtime::StepFor(0.015);
    EXPECT_EQ(GameStats::TotalFrames(), 1);
    EXPECT_EQ(GameStats::FPS(), 1.0f);
}

}  // namespace
