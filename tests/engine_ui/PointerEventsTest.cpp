// Pointer and navigation input: what reaches which object, in which order,
// and when.
#include <gtest/gtest.h>

#include <functional>

#include "engine/input/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "tests/engine_ui/UiWorld.h"

using namespace virel;
using namespace virel::test;

namespace {

// Screen 800 x 600. "back" covers x 0..400; "btn" 100..200 x 100..200 with a
// label child; "other" 500..600 x 100..200.
struct World {
    Ref<SceneObject> canvas, back, btn, label, other;
    // One list shared by the three recorders, so the order of events across different objects can
    // be checked and not just the order within one.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

    // Builds the tree from back to front: a child lies over its parent, so the label covers the
    // button and the button covers "back". Positions of children count from the parent's
    // lower-left corner, which for "back" is the screen's own.
    World() {
        canvas = MakeCanvas();
        back = MakeRect("back", &canvas->transform(), {{0, 0}, {0, 1}, {0, 0}, {400, 0}, {}});
        back->AddComponent<Image>();
        btn = MakeRect("btn", &back->transform(), {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {100, 100}});
        btn->AddComponent<Image>();
        // Stretched over the button and 20 smaller each way, so it spans 110..190 on both axes.
        // The point 150,150 used by the tests therefore hits the label, not the button's own
        // image.
        label = MakeRect("label", &btn->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -20}, {}});
        label->AddComponent<Text>()->setText("OK");
        other = MakeRect("other", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {500, 100}});
        other->AddComponent<Image>();
        // The label gets no recorder on purpose: events that hit it have to climb to the button to
        // be logged.
        for (auto& [obj, tag] : {std::pair{back, "back"}, std::pair{btn, "btn"}, std::pair{other, "other"}}) {
            auto r = obj->AddComponent<InputRecorder>();
            r->journal = journal;
            r->tag = tag;
        }
    }
};

class PointerEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting also drops the event system with its queued input, so nothing injected by one
        // test can arrive in the next.
        Runtime::Reset();
        Screen::SetResolution(800, 600);
    }
    void TearDown() override { Runtime::Reset(); }
};

struct GestureCase {
    const char* name;
    std::function<void(EventSystem&)> inject;  // times from 0.1 s on
    // The complete journal in order; an extra event fails the case just like a missing one.
    std::vector<std::string> expected;
};

void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }

class GestureTest : public PointerEventsTest, public ::testing::WithParamInterface<GestureCase> {};

// Queues the whole gesture first and then runs time past its end. The empty queue at the end shows
// that everything injected was taken, including input that produced no event.
TEST_P(GestureTest, DeliveryOrder) {
    World w;
    auto& es = EventSystem::current();
    GetParam().inject(es);
    RunUntil(2.0);
    EXPECT_EQ(*w.journal, GetParam().expected);
    EXPECT_EQ(es.pendingInputCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, GestureTest,
    ::testing::Values(
        GestureCase{"TapOnLabelReachesButton",
                    [](EventSystem& es) { es.InjectTap({150, 150}, 0.1); },
                    {"back.enter", "btn.enter", "btn.down", "btn.initDrag", "btn.up", "btn.click"}},
        GestureCase{"SmallWiggleIsStillAClick",
                    [](EventSystem& es) {
                        es.InjectPointerDown({150, 150}, InputButton::Left, 0.1);
                        // A move of 5 and 3 is about 5.8 pixels, which stays under the drag
                        // threshold, so no drag begins and the click survives.
                        es.InjectPointerMove({155, 153}, 0.15);
                        es.InjectPointerUp({155, 153}, InputButton::Left, 0.2);
                    },
                    {"back.enter", "btn.enter", "btn.down", "btn.initDrag", "btn.up", "btn.click"}},
        GestureCase{"DragOntoAnotherObjectDrops",
                    [](EventSystem& es) {
                        es.InjectPointerDown({150, 150}, InputButton::Left, 0.1);
                        // Fifteen pixels is enough to start the drag. The pointer is still over
                        // the button, so beginDrag and the first drag come before any exit.
                        es.InjectPointerMove({165, 150}, 0.2);
                        // Hover follows the pointer, with exits from child to parent and then the
                        // enter, while the drag event still goes to the object where the press
                        // began.
                        es.InjectPointerMove({550, 150}, 0.3);
                        // The release is split: up and endDrag go to the dragged button, drop to
                        // the object under the pointer, in the order up, drop, endDrag. No click
                        // follows a drag.
                        es.InjectPointerUp({550, 150}, InputButton::Left, 0.4);
                    },
                    {"back.enter", "btn.enter", "btn.down", "btn.initDrag", "btn.beginDrag", "btn.drag",
                     "btn.exit", "back.exit", "other.enter", "btn.drag", "btn.up", "other.drop", "btn.endDrag"}},
        GestureCase{"MovingAcrossEntersAndExits",
                    [](EventSystem& es) {
                        es.InjectPointerMove({50, 50}, 0.1);
                        // Going from a parent onto its child adds an enter for the child and no
                        // exit for the parent, which still counts as hovered.
                        es.InjectPointerMove({150, 150}, 0.2);
                        es.InjectPointerMove({550, 150}, 0.3);
                        // Empty screen: the last object is left and nothing is entered.
                        es.InjectPointerMove({700, 500}, 0.4);
                    },
                    {"back.enter", "btn.enter", "btn.exit", "back.exit", "other.enter", "other.exit"}},
        GestureCase{"ScrollGoesToTheObjectUnderThePointer",
                    [](EventSystem& es) { es.InjectScroll({550, 150}, {0, 3}, 0.1); },
                    {"other.enter", "other.scroll"}},
        GestureCase{"PressOnEmptyScreenDeliversNothing",
                    [](EventSystem& es) { es.InjectTap({700, 500}, 0.1); },
                    {}},
        GestureCase{"RightButtonClicksToo",
                    [](EventSystem& es) {
                        es.InjectPointerDown({550, 150}, InputButton::Right, 0.1);
                        es.InjectPointerUp({550, 150}, InputButton::Right, 0.2);
                    },
                    {"other.enter", "other.down", "other.initDrag", "other.up", "other.click"}}),
    [](const ::testing::TestParamInfo<GestureCase>& p) { return std::string(p.param.name); });

TEST_F(PointerEventsTest, ReleaseElsewhereDragsAndDropsInsteadOfClicking) {
    World w;
    auto& es = EventSystem::current();
    es.InjectPointerDown({150, 150}, InputButton::Left, 0.1);
    // No move comes before this release, which is 150 right and 250 up from the press. The
    // position change carried by the release itself must first update hover and drag, and only
    // then end the press.
    es.InjectPointerUp({300, 400}, InputButton::Left, 0.2);
    RunUntil(0.5);
    // The release lands on "back" (still hovered): the jump past the drag
    // threshold starts a drag, and the release drops on "back".
    std::vector<std::string> expected = {"back.enter", "btn.enter", "btn.down", "btn.initDrag",
                                         "btn.exit", "btn.beginDrag", "btn.drag",
                                         "btn.up", "back.drop", "btn.endDrag"};
    EXPECT_EQ(*w.journal, expected);
}

// The first move, 20 and -10, starts the drag; the second gives the record its values. Time stops
// at 0.35 with the button still held, so the record shows a drag in progress.
TEST_F(PointerEventsTest, PointerRecordCarriesPositionsAndTargets) {
    World w;
    auto& es = EventSystem::current();
    es.InjectPointerDown({150, 150}, InputButton::Left, 0.1);
    es.InjectPointerMove({170, 140}, 0.2);
    es.InjectPointerMove({180, 130}, 0.3);
    RunUntil(0.35);
    auto rec = w.btn->GetComponent<InputRecorder>();
    const PointerEventData& d = rec->last;  // the second drag
    EXPECT_EQ(d.button, InputButton::Left);
    EXPECT_EQ(d.position, (Vector2{180, 130}));
    EXPECT_EQ(d.pressPosition, (Vector2{150, 150}));
    // Measured from the previous position, 170,140, not from the press at 150,150.
    EXPECT_EQ(d.delta, (Vector2{10, -10}));
    EXPECT_TRUE(d.dragging);
    EXPECT_EQ(d.pointerDrag, w.btn);
    EXPECT_EQ(d.pointerPress, w.btn);
    // The raw target is the object that was hit, while pointerPress is the ancestor that handled
    // the press. The raycast results below keep the hit object too.
    EXPECT_EQ(d.rawPointerPress, w.label);
    EXPECT_EQ(d.pointerPressRaycast.sceneObject, w.label);
    EXPECT_EQ(d.pointerCurrentRaycast.sceneObject, w.label);
    // Starting a drag cancels the click, although pointerPress stays set.
    EXPECT_FALSE(d.eligibleForClick);
}

TEST_F(PointerEventsTest, InputWaitsForItsTime) {
    World w;
    auto& es = EventSystem::current();
    es.InjectPointerDown({550, 150}, InputButton::Left, 0.5);
    RunUntil(0.49);
    EXPECT_TRUE(w.journal->empty());
    EXPECT_EQ(es.pendingInputCount(), 1u);
    // Brings the clock from 0.49 to 0.5. Input due exactly at the frame's time is delivered in
    // that frame.
    Runtime::StepFor(0.01);
    EXPECT_EQ(*w.journal, (std::vector<std::string>{"other.enter", "other.down", "other.initDrag"}));
}

// The second tap starts 0.15 s after the first and counts as 2; the third starts 0.75 s after the
// second, and the count begins again at 1.
TEST_F(PointerEventsTest, QuickPressesCountClicks) {
    World w;
    auto& es = EventSystem::current();
    es.InjectTap({550, 150}, 0.1, 0.05);
    es.InjectTap({550, 150}, 0.25, 0.05);
    es.InjectTap({550, 150}, 1.0, 0.05);
    auto rec = w.other->GetComponent<InputRecorder>();
    // The recorder's last record is overwritten by later events, so each count is read before the
    // next tap is due.
    RunUntil(0.2);
    EXPECT_EQ(rec->last.clickCount, 1);
    RunUntil(0.35);
    EXPECT_EQ(rec->last.clickCount, 2);
    RunUntil(1.1);
    EXPECT_EQ(rec->last.clickCount, 1);
}

TEST_F(PointerEventsTest, TopmostGraphicWins) {
    World w;
    // A higher canvas over "other", and a clipped child of "back" spilling over x 450..550.
    auto top = MakeCanvas(5, "Top");
    // Covers 500..550 by 100..150, a quarter of "other". 520,120 therefore hits the cover and
    // 580,180 still hits "other".
    auto cover = MakeRect("cover", &top->transform(), {{0, 0}, {0, 0}, {0, 0}, {50, 50}, {500, 100}});
    cover->AddComponent<Image>();
    // Placed relative to "back", whose right edge is at 400, so this child lies wholly outside its
    // parent at 450..550 by 400..500. Without a mask it can still be hit there.
    auto spill = MakeRect("spill", &w.back->transform(), {{0, 0}, {0, 0}, {0, 0}, {100, 100}, {450, 400}});
    spill->AddComponent<Image>();
    auto& es = EventSystem::current();
    struct Case { Vector2 p; Ref<SceneObject> expect; } cases[] = {
        {{520, 120}, cover}, {{580, 180}, w.other}, {{150, 150}, w.label}, {{50, 50}, w.back},
        {{500, 450}, spill}, {{700, 500}, nullptr}};
    for (auto& c : cases) EXPECT_EQ(es.RaycastTop(c.p).sceneObject, c.expect) << c.p.x << "," << c.p.y;
    EXPECT_EQ(es.RaycastAll({150, 150}).size(), 3u);  // label, btn, back
    // Clipping: with a mask on back, the part of spill outside back is not hit.
    w.back->AddComponent<RectMask2D>();
    EXPECT_EQ(es.RaycastTop({500, 450}).sceneObject, nullptr);
    // This point lies in the gap between the edge of "back" at 400 and the start of "spill" at
    // 450.
    EXPECT_EQ(es.RaycastTop({420, 450}).sceneObject, nullptr);
    // Not a raycast target, disabled, or inactive: not hit.
    w.other->GetComponent<Image>()->raycastTarget = false;
    EXPECT_EQ(es.RaycastTop({580, 180}).sceneObject, nullptr);
    // Switching off the button takes its label out as well, so the ray at the same point falls
    // through to "back".
    w.btn->SetActive(false);
    EXPECT_EQ(es.RaycastTop({150, 150}).sceneObject, w.back);
}

TEST_F(PointerEventsTest, SelectionNavigationAndSubmit) {
    World w;
    auto& es = EventSystem::current();
    // updateSelected arrives on every frame for the selected object, so recording it is optional
    // and switched on just for the part that counts it.
    w.btn->GetComponent<InputRecorder>()->recordUpdateSelected = true;
    es.SetSelectedObject(w.btn);
    Runtime::StepFor(1.0 / 60);
    Runtime::StepFor(1.0 / 60);
    // The three inputs are queued and delivered in the next frame, in this order and ahead of that
    // frame's updateSelected. The journal writes the direction as a number, hence "move3" for
    // Down.
    es.InjectNavigate(MoveDirection::Down);
    es.InjectSubmit();
    es.InjectCancel();
    Runtime::StepFor(1.0 / 60);
    w.btn->GetComponent<InputRecorder>()->recordUpdateSelected = false;
    // Takes effect at once: the old object is deselected before the new one is selected.
    es.SetSelectedObject(w.other);
    // A press on nothing selectable clears the selection.
    es.InjectTap({700, 500}, Runtime::clock().Now());
    // The tap was queued for the current time; this leaves room for both its press and its
    // release.
    RunUntil(Runtime::clock().Now() + 0.2);
    std::vector<std::string> expected = {"btn.select", "btn.updateSelected", "btn.updateSelected",
                                         "btn.move3", "btn.submit", "btn.cancel", "btn.updateSelected",
                                         "btn.deselect", "other.select", "other.deselect"};
    EXPECT_EQ(*w.journal, expected);
    EXPECT_EQ(es.currentSelectedObject(), nullptr);
}

TEST_F(PointerEventsTest, ResetDropsTheEventSystem) {
    World w;
    EventSystem::current().InjectTap({550, 150}, 10.0);
    // A tap is queued as two inputs, a press and a release. At 10 s neither is due when the reset
    // comes.
    EXPECT_EQ(EventSystem::current().pendingInputCount(), 2u);
    Runtime::Reset();
    // Has to be asked before current(), which brings a new event system into being when there is
    // none.
    EXPECT_FALSE(EventSystem::exists());
    EXPECT_EQ(EventSystem::current().pendingInputCount(), 0u);
}

}  // namespace
