// Anchor arithmetic of rect transforms, as pure numbers.
#include <gtest/gtest.h>

#include "engine/ui/Rect.h"

using namespace virel;

namespace {

// Checks the anchor formulas on plain numbers, with no scene or runtime. Each table row gives a
// parent rectangle, a layout and an anchored position; one parameterized test turns them into a
// local rectangle and a pivot position, then converts that position back to the anchored one. A
// separate test covers the rectangle type itself: edges, corner order, containment and overlap.
struct LayoutCase {
    const char* name;
    Rect parent;
    RectLayout layout;
    Vector2 anchored;
    Rect rect;          // expected local rectangle
    Vector2 local;      // expected local position of the pivot
};

// Makes failure messages show the row's name instead of its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class RectLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RectLayoutTest, RectAndPositionFollowFromAnchors) {
    const auto& c = GetParam();
    // The rectangle is measured from the element's own pivot, so the parent's size is enough here.
    // The position below also needs the parent's origin.
    Rect r = c.layout.LocalRect(c.parent.size());
    EXPECT_FLOAT_EQ(r.x, c.rect.x);
    EXPECT_FLOAT_EQ(r.y, c.rect.y);
    EXPECT_FLOAT_EQ(r.width, c.rect.width);
    EXPECT_FLOAT_EQ(r.height, c.rect.height);
    Vector2 p = c.layout.LocalPosition(c.parent, c.anchored);
    EXPECT_FLOAT_EQ(p.x, c.local.x);
    EXPECT_FLOAT_EQ(p.y, c.local.y);
    // The inverse has to lead back to the starting value, so a change to one conversion must be
    // matched in the other.
    Vector2 back = c.layout.AnchoredPosition(c.parent, p);
    EXPECT_FLOAT_EQ(back.x, c.anchored.x);
    EXPECT_FLOAT_EQ(back.y, c.anchored.y);
}

// Parent 400 x 300 with its pivot in the middle: x from -200 to 200, y from -150 to 150.
const Rect kParent{-200, -150, 400, 300};

// Size is the anchor span plus the size delta: stretchInset gives 400 - 20 = 380 by 300 - 10 =
// 290. Position is the anchor point plus the offset: topLeftPivot starts at -200,150 and adds 5,-7
// to reach -195,143. With an empty parent the delta is the whole size, and the pivot 0.25,0.75 of
// 40 x 80 puts the corner at -10,-60.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectLayoutTest,
    ::testing::Values(
        LayoutCase{"centred", kParent, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}}, {0, 0},
                   {-50, -25, 100, 50}, {0, 0}},
        LayoutCase{"centredOffset", kParent, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}}, {10, -20},
                   {-50, -25, 100, 50}, {10, -20}},
        LayoutCase{"stretchFull", kParent, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}}, {0, 0},
                   {-200, -150, 400, 300}, {0, 0}},
        LayoutCase{"stretchInset", kParent, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -10}}, {0, 0},
                   {-190, -145, 380, 290}, {0, 0}},
        LayoutCase{"topEdgeRow", kParent, {{0, 1}, {1, 1}, {0.5f, 1}, {0, 40}}, {0, 0},
                   {-200, -40, 400, 40}, {0, 150}},
        LayoutCase{"topLeftPivot", kParent, {{0, 1}, {0, 1}, {0, 1}, {80, 20}}, {5, -7},
                   {0, -20, 80, 20}, {-195, 143}},
        LayoutCase{"bottomRight", kParent, {{1, 0}, {1, 0}, {1, 0}, {60, 30}}, {0, 0},
                   {-60, 0, 60, 30}, {200, -150}},
        LayoutCase{"leftColumn", kParent, {{0, 0}, {0, 1}, {0, 0.5f}, {50, 0}}, {0, 0},
                   {0, -150, 50, 300}, {-200, 0}},
        LayoutCase{"noParent", Rect{}, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.25f, 0.75f}, {40, 80}}, {3, 4},
                   {-10, -60, 40, 80}, {3, 4}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

TEST(RectTest, EdgesCornersAndContainment) {
    // Built from edges, so the size is derived: 30 + 10 = 40 wide and 40 + 20 = 60 high.
    Rect r = Rect::MinMax(-10, -20, 30, 40);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.height, 60);
    EXPECT_EQ(r.center(), (Vector2{10, 10}));
    // The corners run clockwise from the bottom-left, so indices 0 and 2 are opposite ones.
    auto c = Corners(r);
    EXPECT_EQ(c[0], (Vector3{-10, -20, 0}));  // bottom-left
    EXPECT_EQ(c[1], (Vector3{-10, 40, 0}));   // top-left
    EXPECT_EQ(c[2], (Vector3{30, 40, 0}));    // top-right
    EXPECT_EQ(c[3], (Vector3{30, -20, 0}));   // bottom-right
    struct P { Vector2 p; bool in; } points[] = {
        {{0, 0}, true}, {{-10, -20}, true}, {{30, 40}, true}, {{30.01f, 0}, false}, {{0, -20.5f}, false}};
    // Points on any edge count as inside, the top-right corner 30,40 included; 0.01 beyond does
    // not.
    for (auto& p : points) EXPECT_EQ(r.Contains(p.p), p.in) << p.p.x << "," << p.p.y;
    // This one shares the area 25..30 by 35..40 with r.
    EXPECT_TRUE(r.Overlaps(Rect{25, 35, 10, 10}));
    EXPECT_FALSE(r.Overlaps(Rect{30, 0, 10, 10}));  // touching edges do not overlap
}

}  // namespace
