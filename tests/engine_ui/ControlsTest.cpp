// Buttons, sliders, scroll bars and the scroll pane, driven by injected input.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/ui/ModalDialog.h"
#include "engine/input/EventSystem.h"
#include "engine/ui/ScrollPane.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "tests/engine_ui/UiWorld.h"

using namespace virel;
using namespace virel::test;

namespace {

// Each test starts with a reset runtime and one canvas. The fixed 800 x 600 screen lets the tests
// give pointer positions in the same units as the rects.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 600);
        canvas = MakeCanvas();
    }
    void TearDown() override { Runtime::Reset(); }
    Ref<SceneObject> canvas;
};

TEST_F(ControlsTest, ButtonClicksByPointerAndByCall) {
    // Covers x 100 to 200 and y 100 to 140, so the taps at (150, 120) hit its middle.
    auto obj = MakeRect("Button", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {100, 40}, {100, 100}});
    obj->AddComponent<Image>();
    auto label = MakeRect("Text", &obj->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
    label->AddComponent<Text>()->setText("确定");
    auto button = obj->AddComponent<Button>();
    int clicks = 0;
    int id = button->onClick.AddListener([&] { ++clicks; });
    // Injected input carries a time on the runtime's clock and takes effect when RunUntil passes
    // it. The times in a test therefore have to rise: this tap is at 0.1, the run ends at 0.3, and
    // the next tap comes at 0.4.
    EventSystem::current().InjectTap({150, 120}, 0.1);
    RunUntil(0.3);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(EventSystem::current().currentSelectedObject(), obj);  // a press selects it
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(button->Caption(), "确定");
    // Switches off both ways in: Click() returns false, and the tap that follows does not reach
    // the listener.
    button->setInteractable(false);
    EXPECT_FALSE(button->Click());
    EventSystem::current().InjectTap({150, 120}, 0.4);
    RunUntil(0.6);
    EXPECT_EQ(clicks, 2);
    button->setInteractable(true);
    button->onClick.RemoveListener(id);
    // Click() reports whether the button took the click, not whether anyone listened: with the
    // listener gone it still returns true.
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, SliderValueMovesTheFill) {
    auto obj = MakeRect("Slider", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {200, 20}, {100, 100}});
    obj->AddComponent<Image>();
    auto area = MakeRect("Fill Area", &obj->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
    // Anchored to the left edge with no width of its own, so the width measured below comes from
    // the slider.
    auto fill = MakeRect("Fill", &area->transform(), {{0, 0}, {0, 1}, {0.5f, 0.5f}, {}, {}});
    auto slider = obj->AddComponent<Slider>();
    // RT gives a reference, while the field holds a shared pointer. shared_from_this yields one
    // that shares ownership with the existing component.
    slider->fillRect = std::static_pointer_cast<RectTransform>(RT(fill).shared_from_this());
    std::vector<float> seen;
    slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    // The track is 200 wide, so 0.25 gives a fill of 50. Values outside 0 to 1 are clamped, and
    // NAN counts as 0. As the value is already 0 by then, the NAN row causes no call, which leaves
    // four calls for five rows.
    struct Case { float set; float value; float fillWidth; } cases[] = {
        {0.25f, 0.25f, 50}, {1.5f, 1.0f, 200}, {-3, 0, 0}, {NAN, 0, 0}, {0.5f, 0.5f, 100}};
    for (auto& c : cases) {
        slider->setValue(c.set);
        EXPECT_FLOAT_EQ(slider->value(), c.value);
        EXPECT_NEAR(RT(fill).rect().width, c.fillWidth, 1e-3);
    }
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 1.0f, 0.0f, 0.5f}));  // no call when the value stays
    slider->SetValueWithoutNotify(0.75f);
    EXPECT_EQ(seen.size(), 4u);
    // A press at 80% of the track sets the value there.
    EventSystem::current().InjectTap({260, 110}, 0.1);
    RunUntil(0.3);
    // The track starts at x 100 and is 200 wide: (260 - 100) / 200 = 0.8.
    EXPECT_NEAR(slider->value(), 0.8f, 1e-4);
}

TEST_F(ControlsTest, ScrollbarHandleFollowsValueAndSize) {
    auto obj = MakeRect("Bar", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {20, 200}, {700, 100}});
    auto area = MakeRect("Sliding Area", &obj->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
    auto handle = MakeRect("Handle", &area->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
    handle->AddComponent<Image>();
    auto bar = obj->AddComponent<Scrollbar>();
    bar->direction = Scrollbar::Direction::BottomToTop;
    bar->handleRect = std::static_pointer_cast<RectTransform>(RT(handle).shared_from_this());
    bar->setSize(0.25f);
    // The bar spans y 100 to 300. A size of 0.25 makes the handle 50 high and leaves 150 to
    // travel, so value 1 puts it at 250 to 300 and value 0 at 100 to 150.
    bar->setValue(1);
    auto c = RT(handle).GetWorldCorners();
    EXPECT_NEAR(c[0].y, 250, 1e-3);
    EXPECT_NEAR(c[1].y, 300, 1e-3);
    bar->setValue(0);
    c = RT(handle).GetWorldCorners();
    EXPECT_NEAR(c[0].y, 100, 1e-3);
    // Dragging the handle from its middle by 75 units moves the value by half.
    EventSystem::current().InjectDrag({710, 125}, {710, 200}, 0.1, 0.2, 5);
    RunUntil(0.5);
    // The share is taken of the handle's travel and not of the whole bar: 75 / 150 = 0.5, where 75
    // / 200 would give 0.375.
    EXPECT_NEAR(bar->value(), 0.5f, 1e-3);
}

// A vertical pane: viewport 200 x 300 at (100, 100), content 200 x 1000 anchored at the top.
struct Pane {
    Ref<SceneObject> root, viewport, content;
    Ref<ScrollPane> pane;
    // Builds the nesting the pane needs: the root takes the pointer, the viewport fills the root
    // and masks, and the content is stretched to the viewport's width. The content is 1000 high in
    // a view of 300, so it can scroll by 700.
    explicit Pane(Transform* parent) {
        root = MakeRect("Scroll", parent, {{0, 0}, {0, 0}, {0, 0}, {200, 300}, {100, 100}});
        root->AddComponent<Image>();
        viewport = MakeRect("Viewport", &root->transform(), {{0, 0}, {1, 1}, {0, 1}, {}, {}});
        viewport->AddComponent<RectMask2D>();
        content = MakeRect("Content", &viewport->transform(), {{0, 1}, {1, 1}, {0, 1}, {0, 1000}, {}});
        pane = root->AddComponent<ScrollPane>();
        pane->viewport = std::static_pointer_cast<RectTransform>(RT(viewport).shared_from_this());
        pane->content = std::static_pointer_cast<RectTransform>(RT(content).shared_from_this());
        pane->horizontal = false;
    }
    // 0 with the top of the content in view, rising to 700 at the bottom; negative when pulled
    // past the top.
    float y() const { return RT(content).anchoredPosition().y; }
};

TEST_F(ControlsTest, ScrollPaneDragFollowsThePointer) {
    Pane p(&canvas->transform());
    // Without inertia the content stays where the pointer leaves it, so the position can be
    // compared again after the release.
    p.pane->inertia = false;
    EventSystem::current().InjectPointerDown({200, 200}, InputButton::Left, 0.1);
    EventSystem::current().InjectPointerMove({200, 230}, 0.2);
    EventSystem::current().InjectPointerMove({205, 350}, 0.3);
    RunUntil(0.35);
    EXPECT_TRUE(p.pane->isDragging());
    // The drag starts where the pointer passed the drag threshold (230).
    EXPECT_FLOAT_EQ(p.y(), 120);
    EXPECT_FLOAT_EQ(RT(p.content).anchoredPosition().x, 0);  // horizontal off
    EventSystem::current().InjectPointerUp({205, 350}, InputButton::Left, 0.4);
    RunUntil(1.0);
    EXPECT_FALSE(p.pane->isDragging());
    EXPECT_FLOAT_EQ(p.y(), 120);
    // Runs from 1 at the top to 0 at the bottom: 120 of the 700 scrolled gives about 0.829.
    EXPECT_NEAR(p.pane->verticalNormalizedPosition(), 1 - 120.0f / 700, 1e-4);
}

TEST_F(ControlsTest, ScrollPaneInertiaDecaysAndStops) {
    Pane p(&canvas->transform());
    // Sets the speed directly, with no drag, so the motion that follows comes from inertia alone.
    p.pane->setVelocity({0, 500});
    Runtime::StepFor(0.1);
    float after1 = p.y();
    EXPECT_GT(after1, 0);
    RunUntil(1.0);
    float after2 = p.y();
    EXPECT_GT(after2, after1);
    p.pane->StopMovement();
    EXPECT_EQ(p.pane->velocity(), (Vector2{0, 0}));
    RunUntil(1.5);
    EXPECT_FLOAT_EQ(p.y(), after2);
    // Decay over one second follows decelerationRate.
    p.pane->setVelocity({0, 100});
    // Ten steps of 0.1 make one second. A rate of 0.135 per second leaves 13.5 of the 100; the
    // tolerance of 1 allows for the decay being worked out in steps.
    for (int i = 0; i < 10; ++i) Runtime::StepFor(0.1);
    EXPECT_NEAR(p.pane->velocity().y, 100 * 0.135f, 1.0f);
}

TEST_F(ControlsTest, ScrollPaneElasticAndClampedEdges) {
    Pane p(&canvas->transform());
    // Dragged 100 past the top: the rubber band gives less than 100, then it springs back.
    p.pane->inertia = false;
    EventSystem::current().InjectDrag({200, 300}, {200, 200}, 0.1, 0.1, 4);
    // Stops just before the drag ends at 0.2, while the pointer still holds the content. Later the
    // spring would already be pulling it back.
    RunUntil(0.19);
    float pulled = p.y();
    EXPECT_LT(pulled, 0);
    EXPECT_GT(pulled, -100);
    RunUntil(2.0);
    EXPECT_NEAR(p.y(), 0, 0.5);
    // Clamped: never outside the range.
    p.pane->movementType = ScrollPane::MovementType::Clamped;
    EventSystem::current().InjectDrag({200, 300}, {200, 150}, 2.1, 0.1, 4);
    RunUntil(2.3);
    EXPECT_NEAR(p.y(), 0, 1e-3);
    // Moves up by 1250, far more than the content can follow, so it has to stop at the end of the
    // range: 1000 - 300 = 700.
    EventSystem::current().InjectDrag({200, 150}, {200, 1400}, 2.4, 0.1, 4);
    RunUntil(2.6);
    EXPECT_NEAR(p.y(), 700, 1e-3);
}

TEST_F(ControlsTest, ScrollPaneBarsAndVisibility) {
    Pane p(&canvas->transform());
    auto barObj = MakeRect("Bar", &p.root->transform(), {{1, 0}, {1, 1}, {1, 1}, {20, 0}, {}});
    auto area = MakeRect("Area", &barObj->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
    auto handle = MakeRect("Handle", &area->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
    auto bar = barObj->AddComponent<Scrollbar>();
    bar->direction = Scrollbar::Direction::BottomToTop;
    bar->handleRect = std::static_pointer_cast<RectTransform>(RT(handle).shared_from_this());
    p.pane->verticalScrollbar = bar;
    p.pane->verticalScrollbarVisibility = ScrollPane::ScrollbarVisibility::AutoHideAndExpandViewport;
    // Lays the pane out at once, so the checks need no frame in between.
    p.pane->Rebuild();
    // The handle's size is the part of the content in view: 300 / 1000 = 0.3.
    EXPECT_NEAR(bar->size(), 0.3f, 1e-4);
    EXPECT_NEAR(bar->value(), 1.0f, 1e-4);
    EXPECT_TRUE(barObj->activeSelf());
    // 200 less the bar's 20. Only this visibility mode is under test here, and it is expected to
    // resize the viewport as well as show or hide the bar.
    EXPECT_FLOAT_EQ(RT(p.viewport).rect().width, 180);  // the bar takes its width
    // The bar moves the content.
    bar->setValue(0);
    EXPECT_FLOAT_EQ(p.y(), 700);
    // Content that fits: the bar hides and the viewport grows back.
    RT(p.content).setSizeDelta({0, 200});
    // The content is now 200 high in a view of 300, so there is nothing to scroll.
    p.pane->Rebuild();
    EXPECT_FALSE(barObj->activeSelf());
    EXPECT_FLOAT_EQ(RT(p.viewport).rect().width, 200);
}

TEST_F(ControlsTest, ScrollWheelMovesTheContent) {
    Pane p(&canvas->transform());
    p.pane->scrollSensitivity = 10;
    EventSystem::current().InjectScroll({200, 200}, {0, -3}, 0.1);
    RunUntil(0.15);
    // Three notches down at a sensitivity of 10: the scroll of -3 raises the content by 30, which
    // brings lower parts into view.
    EXPECT_FLOAT_EQ(p.y(), 30);
}

TEST(SmoothDampTest, ReachesTheTargetWithoutOvershoot) {
    float v = 0, x = 0;
    float prev = x;
    for (int i = 0; i < 200; ++i) {
        // v carries the speed from one call to the next and is updated in place, so the loop has
        // to pass the same variable. 200 steps of 1/60 make about 3.3 seconds, eleven times the
        // smoothing time of 0.3, which is enough to come within 0.01.
        x = SmoothDamp(x, 100, v, 0.3f, 1.0f / 60);
        EXPECT_LE(x, 100.0f);
        EXPECT_GE(x, prev);
        prev = x;
    }
    EXPECT_NEAR(x, 100, 0.01);
    float v2 = 0;
    EXPECT_FLOAT_EQ(SmoothDamp(5, 10, v2, 0.3f, 0), 5);  // no time, no motion
}

}  // namespace

namespace {

// A dialog prefab as a scene file would hold it: a root canvas, a progress
// bar with its fill found by path, a scroll pane with its content and
// viewport found by path, and the dialog's parts.
const char* kPrefab = R"({"format": "virel-prefab", "version": 1, "object": {
  "name": "Box",
  "transform": {"type": "RectTransform"},
  "components": [{"type": "Canvas", "fields": {"sortingOrder": 10}}, {"type": "ModalDialog"}],
  "children": [
    {"name": "Title", "transform": {"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1],
                                     "pivot": [0.5, 1], "sizeDelta": [0, 40], "anchoredPosition": [0, -10]},
     "components": [{"type": "Text", "fields": {"text": "T"}}]},
    {"name": "Progress", "transform": {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0],
                                        "pivot": [0, 0], "sizeDelta": [200, 20], "anchoredPosition": [100, 100]},
     "components": [{"type": "Slider", "fields": {"fillRect": "Area/Fill", "value": 0.25}}],
     "children": [{"name": "Area", "transform": {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                                 "sizeDelta": [0, 0]},
                   "children": [{"name": "Fill", "transform": {"type": "RectTransform", "anchorMin": [0, 0],
                                                               "anchorMax": [0, 1], "sizeDelta": [0, 0]}}]}]},
    {"name": "Scroll", "transform": {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0],
                                      "pivot": [0, 0], "sizeDelta": [200, 100], "anchoredPosition": [400, 100]},
     "components": [{"type": "Image"},
                    {"type": "ScrollPane", "fields": {"content": "View/Content", "viewport": "View",
                                                      "horizontal": false, "movementType": "Clamped"}}],
     "children": [{"name": "View", "transform": {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                                 "sizeDelta": [0, 0]},
                   "children": [{"name": "Content", "transform": {"type": "RectTransform", "anchorMin": [0, 1],
                                                                  "anchorMax": [1, 1], "pivot": [0, 1],
                                                                  "sizeDelta": [0, 500]}}]}]},
    {"name": "Buttons", "transform": {"type": "RectTransform"}, "children": [
      {"name": "Ok", "transform": {"type": "RectTransform"}, "components": [{"type": "Button"}],
       "children": [{"name": "Text", "transform": {"type": "RectTransform"},
                     "components": [{"type": "Text", "fields": {"text": "确定"}}]}]}]}
  ]}})";

// Two clones of one prefab show whether the paths in its fields are looked up in each clone's own
// subtree. Were they shared, the second box's slider or pane would point into the first.
TEST_F(ControlsTest, PrefabFieldsAndClonesReferenceTheirOwnSubtree) {
    auto prefab = Prefab::FromText("Box", kPrefab);
    ASSERT_TRUE(prefab);
    auto a = prefab->Instantiate();
    auto b = prefab->Instantiate();
    // One frame has to pass so that the layout and the slider's fill are worked out before they
    // are measured.
    Runtime::StepFor(1.0 / 60);
    for (auto& box : {a, b}) {
        auto& title = RT(box->transform().Find("Title")->sceneObject().self());
        // The title hangs from the top edge of the 600 high screen: its top is at 600 - 10 = 590,
        // and with a height of 40 its bottom is at 550.
        auto tc = title.GetWorldCorners();
        EXPECT_NEAR(tc[1].y, 590, 1e-3);  // 10 below the screen's top
        EXPECT_NEAR(tc[0].y, 550, 1e-3);
        auto slider = box->transform().Find("Progress")->sceneObject().GetComponent<Slider>();
        ASSERT_TRUE(slider->fillRect);
        EXPECT_TRUE(slider->fillRect->IsChildOf(&box->transform()));
        // The value 0.25 from the prefab's fields, applied to a track 200 wide.
        EXPECT_NEAR(slider->fillRect->rect().width, 50, 1e-3);
        auto pane = box->transform().Find("Scroll")->sceneObject().GetComponent<ScrollPane>();
        ASSERT_TRUE(pane->content);
        EXPECT_TRUE(pane->content->IsChildOf(&box->transform()));
        EXPECT_EQ(pane->viewRect()->sceneObject().name(), "View");
        auto dialog = box->GetComponent<ModalDialog>();
        EXPECT_EQ(dialog->Title(), "T");
        EXPECT_EQ(dialog->ButtonCaption(0), "确定");
    }
    // Each clone's pane moves its own content.
    auto& es = EventSystem::current();
    // Counted from the present clock, since a frame has already run and an event's time should not
    // lie in the past.
    double t = Runtime::clock().Now() + 0.01;
    // Both panes lie at x 400 to 600 and y 100 to 200, one over the other, so the press at (500,
    // 120) is inside both. The upward drag of 70 stays within the 500 - 100 = 400 the content can
    // scroll.
    es.InjectDrag({500, 120}, {500, 190}, t, 0.1, 4);
    RunUntil(t + 0.3);
    auto contentOf = [](const Ref<SceneObject>& box) {
        return box->transform().Find("Scroll")->sceneObject().GetComponent<ScrollPane>()->content->anchoredPosition().y;
    };
    // The later clone is on top (same sorting order, later in the scene), so it took the drag.
    EXPECT_GT(contentOf(b), 0);
    EXPECT_FLOAT_EQ(contentOf(a), 0);
    // A reference field that is not a path is an error.
    EXPECT_THROW(Prefab::FromText("Bad", R"({"object": {"name": "X", "components": [
        {"type": "Slider", "fields": {"fillRect": 3}}]}})"), std::exception);
}

}  // namespace
