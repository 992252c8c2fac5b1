// Rect transforms in a hierarchy: layout numbers, layout changes keeping
// anchored positions, corners, screen-point conversions, canvas scaling.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/ui/Canvas.h"
#include "tests/engine_ui/UiWorld.h"

using namespace virel;
using namespace virel::test;

namespace {

// Runs the anchor layout on real scene objects under a canvas and compares the results in screen
// pixels. Tests build a small tree, change a size, pivot, offset or scale, and read corners back,
// which shows how a change in a parent reaches its children. Others convert screen points to local
// ones, check the canvas scale factors and copy the layout through JSON fields. The expected
// numbers rest on the 800 x 600 resolution set before each test.
class RectTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 600);
    }
    void TearDown() override { Runtime::Reset(); }
};

// Compares x and y within a thousandth, as the corners come out of float transforms. z is not
// checked.
void ExpectVec(Vector3 a, Vector3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-3) << "x";
    EXPECT_NEAR(a.y, b.y, 1e-3) << "y";
}

TEST_F(RectTransformTest, CanvasCoversTheScreenInScreenSpace) {
    auto canvas = MakeCanvas();
    auto c = RT(canvas).GetWorldCorners();
    // Index 0 is the bottom-left corner and 2 the top-right, so the two together fix the whole
    // rectangle.
    ExpectVec(c[0], {0, 0, 0});
    ExpectVec(c[2], {800, 600, 0});
    EXPECT_EQ(RT(canvas).rect().size(), (Vector2{800, 600}));
}

TEST_F(RectTransformTest, NestedLayoutGivesWorldCorners) {
    auto canvas = MakeCanvas();
    // A panel inset 50 from every edge, a header row along its top, a button at the header's right.
    auto panel = MakeRect("Panel", &canvas->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-100, -100}, {}});
    auto header = MakeRect("Header", &panel->transform(), {{0, 1}, {1, 1}, {0.5f, 1}, {0, 40}, {}});
    // Anchored to the middle of the header's right edge at 750,530 and moved 10 left. Its pivot is
    // its own right middle, so it spans 660..740 by 515..545.
    auto button = MakeRect("Button", &header->transform(), {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}, {80, 30}, {-10, 0}});
    auto pc = RT(panel).GetWorldCorners();
    ExpectVec(pc[0], {50, 50, 0});
    ExpectVec(pc[2], {750, 550, 0});
    auto hc = RT(header).GetWorldCorners();
    ExpectVec(hc[0], {50, 510, 0});
    ExpectVec(hc[2], {750, 550, 0});
    auto bc = RT(button).GetWorldCorners();
    ExpectVec(bc[0], {660, 515, 0});
    ExpectVec(bc[2], {740, 545, 0});
    // Local corners count from the pivot, which sits on the right edge, so x runs from -80 to 0.
    auto lc = RT(button).GetLocalCorners();
    ExpectVec(lc[0], {-80, -15, 0});
    ExpectVec(lc[2], {0, 15, 0});
}

TEST_F(RectTransformTest, ResizingAParentKeepsChildrenOnTheirEdges) {
    auto canvas = MakeCanvas();
    auto panel = MakeRect("Panel", &canvas->transform(), {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {200, 100}, {}});
    auto topRight = MakeRect("TR", &panel->transform(), {{1, 1}, {1, 1}, {1, 1}, {20, 20}, {-5, -5}});
    auto fill = MakeRect("Fill", &panel->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {}});
    RT(panel).setSizeDelta({400, 300});
    EXPECT_EQ(RT(topRight).anchoredPosition(), (Vector2{-5, -5}));
    // The panel is centred at 400,300 and now 400 x 300, so its top-right is 600,450. The child
    // stays 5 inside that corner.
    ExpectVec(RT(topRight).GetWorldCorners()[2], {595, 445, 0});
    EXPECT_EQ(RT(fill).rect().size(), (Vector2{400, 300}));
    // Moving the pivot moves the rectangle, not the anchored position.
    RT(panel).setPivot({0, 0});
    EXPECT_EQ(RT(panel).anchoredPosition(), (Vector2{0, 0}));
    // With the pivot at its lower-left, the panel starts at the canvas centre and reaches 800,600,
    // and the child in its corner moves along.
    ExpectVec(RT(panel).GetWorldCorners()[0], {400, 300, 0});
    ExpectVec(RT(topRight).GetWorldCorners()[2], {795, 595, 0});
}

TEST_F(RectTransformTest, SizeOffsetsAndEdgeInsets) {
    auto canvas = MakeCanvas();
    auto a = MakeRect("A", &canvas->transform(), {{0, 0}, {1, 0}, {0.5f, 0}, {0, 50}, {}});
    RT(a).SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 300);
    EXPECT_FLOAT_EQ(RT(a).rect().width, 300);
    // The delta is the wanted size minus the anchor span: 300 - 800 = -500.
    EXPECT_FLOAT_EQ(RT(a).sizeDelta().x, -500);
    RT(a).setOffsetMin({10, 20});
    // Offsets are distances of the corners from the anchors: the minimum from 0,0 and the maximum
    // from 800,0. That puts the top-right corner at 770,70.
    RT(a).setOffsetMax({-30, 70});
    auto c = RT(a).GetWorldCorners();
    ExpectVec(c[0], {10, 20, 0});
    ExpectVec(c[2], {770, 70, 0});
    // Measured down from the parent's top edge: 600 - 15 = 585 for the upper side and 585 - 40 =
    // 545 for the lower.
    RT(a).SetInsetAndSizeFromParentEdge(RectTransform::Edge::Top, 15, 40);
    c = RT(a).GetWorldCorners();
    EXPECT_NEAR(c[1].y, 585, 1e-3);
    EXPECT_NEAR(c[0].y, 545, 1e-3);
}

TEST_F(RectTransformTest, ScreenPointConversions) {
    auto canvas = MakeCanvas();
    auto box = MakeRect("Box", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {100, 50}, {200, 100}});
    // Scaling works around the pivot, here the lower-left corner, so the box covers 200..400 by
    // 100..200 on screen while its local size stays 100 x 50.
    RT(box).setLocalScale({2, 2, 1});
    struct Case { Vector2 screen; Vector2 local; bool inside; } cases[] = {
        {{200, 100}, {0, 0}, true},
        {{400, 200}, {100, 50}, true},
        {{300, 150}, {50, 25}, true},
        {{199, 100}, {-0.5f, 0}, false},
        {{401, 150}, {100.5f, 25}, false},
    };
    for (auto& c : cases) {
        Vector2 local;
        // The conversion succeeds outside the rectangle too, and the containment test is a
        // separate question. For 300,150 the offset of 100,50 is halved to 50,25.
        ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(RT(box), c.screen, &local));
        EXPECT_NEAR(local.x, c.local.x, 1e-3);
        EXPECT_NEAR(local.y, c.local.y, 1e-3);
        EXPECT_EQ(RectTransformUtility::RectangleContainsScreenPoint(RT(box), c.screen), c.inside);
    }
    Rect rel = RectTransformUtility::CalculateRelativeRect(RT(canvas), RT(box));
    EXPECT_NEAR(rel.xMin(), 200 - 400, 1e-3);  // canvas local origin is its centre
    // Given in the canvas's units, so the doubled width shows: 2 x 100.
    EXPECT_NEAR(rel.width, 200, 1e-3);
}

// Against the 800 x 600 reference, 1600 x 900 gives ratios 2 and 1.5: Expand takes the smaller,
// Shrink the larger. A half match blends by ratio, so 2 and 0.5 give 1, where a plain average
// would give 1.25.
TEST_F(RectTransformTest, CanvasScalerFactors) {
    struct Case {
        CanvasScaler::ScreenMatchMode mode;
        float match;
        Vector2 screen;
        float factor;
    } cases[] = {
        {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0, {1600, 600}, 2},
        {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 1, {1600, 600}, 1},
        {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.5f, {1600, 300}, 1},  // 2x and 0.5x meet at 1x
        {CanvasScaler::ScreenMatchMode::Expand, 0, {1600, 900}, 1.5f},
        {CanvasScaler::ScreenMatchMode::Shrink, 0, {1600, 900}, 2},
    };
    auto canvas = MakeCanvas();
    auto scaler = canvas->AddComponent<CanvasScaler>();
    scaler->referenceResolution = {800, 600};
    for (auto& c : cases) {
        scaler->screenMatchMode = c.mode;
        scaler->matchWidthOrHeight = c.match;
        // The screen size is passed in, so this loop leaves the real resolution alone.
        EXPECT_NEAR(scaler->ComputeScaleFactor(c.screen), c.factor, 1e-4);
    }
    // The canvas rectangle is the screen divided by the factor, still covering the screen.
    scaler->screenMatchMode = CanvasScaler::ScreenMatchMode::MatchWidthOrHeight;
    scaler->matchWidthOrHeight = 0;
    Screen::SetResolution(1600, 1200);
    // No frame is stepped in this test, so the canvas is told directly to take up the new
    // resolution and scaler settings.
    canvas->GetComponent<Canvas>()->UpdateRootRect();
    EXPECT_EQ(RT(canvas).rect().size(), (Vector2{800, 600}));
    ExpectVec(RT(canvas).GetWorldCorners()[2], {1600, 1200, 0});
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ConstantPixelSize;
    scaler->scaleFactor = 4;
    // In this mode the reference resolution plays no part: 1600 x 1200 divided by the fixed factor
    // 4 gives 400 x 300.
    canvas->GetComponent<Canvas>()->UpdateRootRect();
    EXPECT_EQ(RT(canvas).rect().size(), (Vector2{400, 300}));
}

TEST_F(RectTransformTest, SceneFieldsRoundTrip) {
    auto canvas = MakeCanvas();
    auto a = MakeRect("A", &canvas->transform(), {{0, 1}, {1, 1}, {0.5f, 1}, {-20, 40}, {3, -4}});
    nlohmann::json fields;
    RT(a).WriteFields(fields);
    // Starts with an empty layout under the same parent, so matching values must have come from
    // the fields, and equal layouts must give equal rectangles.
    auto b = MakeRect("B", &canvas->transform(), {});
    RT(b).ReadFields(fields);
    EXPECT_EQ(RT(b).anchorMin(), (Vector2{0, 1}));
    EXPECT_EQ(RT(b).pivot(), (Vector2{0.5f, 1}));
    EXPECT_EQ(RT(b).anchoredPosition(), (Vector2{3, -4}));
    EXPECT_EQ(RT(b).rect(), RT(a).rect());
    // A value of the wrong kind is reported with an exception instead of being skipped.
    EXPECT_THROW(RT(b).ReadFields(nlohmann::json{{"pivot", "middle"}}), std::runtime_error);
}

}  // namespace
