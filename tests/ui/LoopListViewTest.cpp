// The loop list view in its four arrangements: filling, recycling, jumping,
// snapping, dragging, refreshing, counts and configuration problems.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/ui/ScrollPane.h"
#include "tests/engine_ui/UiWorld.h"
#include "ui/EventTriggerListener.h"
#include "ui/LoopListView.h"

using namespace virel;
using namespace virel::test;
using namespace Quillan::UI;

namespace {

const char* Name(ListItemArrangeType t) {
    switch (t) {
        case ListItemArrangeType::TopToBottom: return "TopToBottom";
        case ListItemArrangeType::BottomToTop: return "BottomToTop";
        case ListItemArrangeType::LeftToRight: return "LeftToRight";
        case ListItemArrangeType::RightToLeft: return "RightToLeft";
    }
    return "?";
}

bool Vertical(ListItemArrangeType t) {
    return t == ListItemArrangeType::TopToBottom || t == ListItemArrangeType::BottomToTop;
}
float Dir(ListItemArrangeType t) {
    return (t == ListItemArrangeType::TopToBottom || t == ListItemArrangeType::RightToLeft) ? -1.0f : 1.0f;
}

// A list whose viewport is 400 units along its axis and 200 across, at (100, 100) on an 800 x 800 screen.
class ListWorld {
public:
    explicit ListWorld(ListItemArrangeType type, bool addPane = true) : type_(type) {
        Screen::SetResolution(800, 800);
        canvas = MakeCanvas();
        Vector2 size = Vertical(type) ? Vector2{200, 400} : Vector2{400, 200};
        root = MakeRect("List", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, size, {100, 100}});
        root->AddComponent<Image>();
        viewport = MakeRect("Viewport", &root->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
        viewport->AddComponent<RectMask2D>();
        content = MakeRect("Content", &viewport->transform(), {{0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}});
        if (addPane) {
            pane = root->AddComponent<ScrollPane>();
            pane->viewport = std::static_pointer_cast<RectTransform>(RT(viewport).shared_from_this());
            pane->content = std::static_pointer_cast<RectTransform>(RT(content).shared_from_this());
        }
        list = root->AddComponent<LoopListView>();
        list->mArrangeType = type;
        templ = MakeTemplate("item", 20);
    }

    Ref<SceneObject> MakeTemplate(const std::string& name, float size) {
        auto t = MakeRect(name, &canvas->transform(), {{0, 0}, {0, 0}, {0.5f, 0.5f}, {}, {}});
        RT(t).setSizeDelta(Vertical(type_) ? Vector2{200, size} : Vector2{size, 200});
        t->AddComponent<Text>();
        return t;
    }

    void AddTemplate(const Ref<SceneObject>& t, float padding = 0, int create = 0) {
        ItemPrefabConfData d;
        d.mItemPrefab = t;
        d.mPadding = padding;
        d.mInitCreateCount = create;
        list->mItemPrefabDataList.push_back(d);
    }

    // Items sized by `sizeOf(index)`; count < 0 gives an unbounded list.
    void Init(int count, std::function<float(int)> sizeOf = [](int) { return 20.0f; },
              const LoopListViewInitParam* param = nullptr) {
        if (list->mItemPrefabDataList.empty()) AddTemplate(templ);
        sizeOf_ = std::move(sizeOf);
        list->InitListView(count, [this](LoopListView* lv, int index) -> Ref<LoopListItem> {
            ++requests;
            auto item = lv->NewListViewItem("item");
            if (!item) return nullptr;
            float s = sizeOf_(index);
            auto& rt = *item->CachedRectFrame();
            rt.setSizeDelta(Vertical(type_) ? Vector2{200, s} : Vector2{s, 200});
            item->sceneObject().GetComponent<Text>()->setText("item " + std::to_string(index));
            return item;
        }, param);
    }

    struct Span {
        float start, end;
    };
    // An item's extent along the direction items advance, in viewport units from its start edge.
    Span ItemSpan(LoopListItem* item) {
        Vector3 lb = list->GetItemCornerPosInViewPort(item, ItemCornerEnum::LeftBottom);
        Vector3 lt = list->GetItemCornerPosInViewPort(item, ItemCornerEnum::LeftTop);
        Vector3 rt = list->GetItemCornerPosInViewPort(item, ItemCornerEnum::RightTop);
        switch (type_) {
            case ListItemArrangeType::TopToBottom: return {-lt.y, -lb.y};
            case ListItemArrangeType::BottomToTop: return {lb.y, lt.y};
            case ListItemArrangeType::LeftToRight: return {lt.x, rt.x};
            case ListItemArrangeType::RightToLeft: return {-rt.x, -lt.x};
        }
        return {};
    }

    // Scrolls towards later items by `delta` units.
    void Scroll(float delta) {
        auto& c = RT(content);
        Vector2 p = c.anchoredPosition();
        if (Vertical(type_)) p.y += -Dir(type_) * delta;
        else p.x += -Dir(type_) * delta;
        c.setAnchoredPosition(p);
    }
    // How far the content is scrolled from its start.
    float Scrolled() {
        Vector2 p = RT(content).anchoredPosition();
        return -Dir(type_) * (Vertical(type_) ? p.y : p.x);
    }
    float ContentLength() {
        Rect r = RT(content).rect();
        return Vertical(type_) ? r.height : r.width;
    }
    std::vector<int> ShownIndexes() {
        std::vector<int> out;
        for (int i = 0; i < list->ShownItemCount(); ++i) out.push_back(list->GetShownItemByIndex(i)->ItemIndex());
        return out;
    }
    // Presses at 350 units from the viewport's start and moves 30 units
    // towards it every `stepTime` seconds, ten times, from time `t` (the
    // content follows: later items come in).
    void PressAndDrag(double t, double stepTime) {
        auto& es = EventSystem::current();
        es.InjectPointerDown(ScreenPoint(350), InputButton::Left, t);
        for (int i = 1; i <= 10; ++i) es.InjectPointerMove(ScreenPoint(350 - 30.0f * i), t + stepTime * i);
    }
    // The point `u` units from the viewport's start edge, on the screen.
    Vector2 ScreenPoint(float u) {
        switch (type_) {
            case ListItemArrangeType::TopToBottom: return {200, 500 - u};
            case ListItemArrangeType::BottomToTop: return {200, 100 + u};
            case ListItemArrangeType::LeftToRight: return {100 + u, 200};
            case ListItemArrangeType::RightToLeft: return {500 - u, 200};
        }
        return {};
    }

    ListItemArrangeType type_;
    Ref<SceneObject> canvas, root, viewport, content, templ;
    Ref<ScrollPane> pane;
    Ref<LoopListView> list;
    int requests = 0;

private:
    std::function<float(int)> sizeOf_;
};

void Frame() { Runtime::StepFor(1.0 / 60); }

class LoopListTest : public ::testing::TestWithParam<ListItemArrangeType> {
protected:
    void SetUp() override { Runtime::Reset(); }
    void TearDown() override { Runtime::Reset(); }
};

std::string ParamName(const ::testing::TestParamInfo<ListItemArrangeType>& p) { return Name(p.param); }
}  // namespace
namespace Quillan::UI {
void PrintTo(ListItemArrangeType t, std::ostream* os) { *os << Name(t); }
}  // namespace Quillan::UI
namespace {

TEST_P(LoopListTest, FillsTheViewportThenTrimsToTheFrameDistances) {
    ListWorld w(GetParam());
    w.Init(100);
    // The viewport's pivot follows the arrangement, its place on screen stays.
    auto vc = RT(w.viewport).GetWorldCorners();
    Vector2 far = Vertical(GetParam()) ? Vector2{300, 500} : Vector2{500, 300};
    EXPECT_NEAR(vc[0].x, 100, 1e-3);
    EXPECT_NEAR(vc[0].y, 100, 1e-3);
    EXPECT_NEAR(vc[2].x, far.x, 1e-3);
    EXPECT_NEAR(vc[2].y, far.y, 1e-3);
    // The jump fills to twice the viewport: 40 items of 20.
    EXPECT_EQ(w.list->ShownItemCount(), 40);
    EXPECT_EQ(w.ShownIndexes().front(), 0);
    EXPECT_FLOAT_EQ(w.ItemSpan(w.list->GetShownItemByIndex(0)).start, 0);
    EXPECT_FLOAT_EQ(w.ContentLength(), 2000);
    // A frame recycles what starts more than 300 past the viewport's end.
    Frame();
    EXPECT_EQ(w.list->ShownItemCount(), 36);
    EXPECT_EQ(w.ShownIndexes().back(), 35);
    for (int i = 0; i < w.list->ShownItemCount(); ++i) {
        auto s = w.ItemSpan(w.list->GetShownItemByIndex(i));
        EXPECT_NEAR(s.start, 20.0f * i, 1e-3);
        EXPECT_NEAR(s.end, 20.0f * (i + 1), 1e-3);
    }
    // Recycled items are inactive after the frame; shown ones active.
    int active = 0;
    for (Transform* c : RT(w.content).children()) active += c->sceneObject().activeSelf() ? 1 : 0;
    EXPECT_EQ(active, 36);
}

TEST_P(LoopListTest, ScrollThroughTenThousandItemsKeepsTheViewportCovered) {
    ListWorld w(GetParam());
    auto sizeOf = [](int i) { return 20.0f + static_cast<float>((i * 7) % 31); };
    w.Init(10000, sizeOf);
    Frame();
    const float R0 = w.list->mDistanceForRecycle0, R1 = w.list->mDistanceForRecycle1;
    int frames = 0;
    int maxShown = 0;
    auto check = [&] {
        auto idx = w.ShownIndexes();
        ASSERT_FALSE(idx.empty());
        maxShown = std::max(maxShown, static_cast<int>(idx.size()));
        for (size_t i = 1; i < idx.size(); ++i) ASSERT_EQ(idx[i], idx[i - 1] + 1) << "frame " << frames;
        auto first = w.ItemSpan(w.list->GetShownItemByIndex(0));
        auto last = w.ItemSpan(w.list->GetShownItemByIndex(static_cast<int>(idx.size()) - 1));
        ASSERT_LE(first.start, 0.01f) << "gap at the start, frame " << frames;
        ASSERT_GE(last.end, 399.99f) << "gap at the end, frame " << frames;
        ASSERT_GE(first.end, -R0 - 0.01f) << "first item too far out, frame " << frames;
        ASSERT_LE(last.start, 400 + R1 + 0.01f) << "last item too far out, frame " << frames;
        for (size_t i = 0; i + 1 < idx.size(); ++i) {
            auto* a = w.list->GetShownItemByIndex(static_cast<int>(i));
            auto* b = w.list->GetShownItemByIndex(static_cast<int>(i + 1));
            ASSERT_NEAR(w.ItemSpan(a).end, w.ItemSpan(b).start, 0.05f);
            ASSERT_NEAR(w.ItemSpan(a).end - w.ItemSpan(a).start, sizeOf(a->ItemIndex()), 0.01f);
        }
    };
    // Forward to the end, then back to the start, 150 units a frame.
    for (;;) {
        float end = w.list->GetContentPanelSize() - 400;
        float step = std::min(150.0f, end - w.Scrolled());
        if (step <= 0.001f) break;
        w.Scroll(step);
        Frame();
        ++frames;
        check();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(w.ShownIndexes().back(), 9999);
    auto total = 0.0f;
    for (int i = 0; i < 10000; ++i) total += sizeOf(i);
    EXPECT_NEAR(w.list->GetContentPanelSize(), total, 1.0f);
    while (w.Scrolled() > 0.001f) {
        w.Scroll(-std::min(150.0f, w.Scrolled()));
        Frame();
        ++frames;
        check();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(w.ShownIndexes().front(), 0);
    EXPECT_LT(maxShown, 60);
    // Pools reuse instances: far fewer exist than were requested.
    EXPECT_LT(RT(w.content).childCount(), 80u);
    EXPECT_GT(w.requests, 10000);
}

TEST_P(LoopListTest, CountZeroEmptiesTheList) {
    ListWorld w(GetParam());
    w.Init(100);
    Frame();
    w.list->SetListItemCount(0, false);
    EXPECT_EQ(w.list->ShownItemCount(), 0);
    EXPECT_FLOAT_EQ(w.ContentLength(), 0);
    Frame();
    EXPECT_EQ(w.list->ShownItemCount(), 0);
    int active = 0;
    for (Transform* c : RT(w.content).children()) active += c->sceneObject().activeSelf() ? 1 : 0;
    EXPECT_EQ(active, 0);
}

TEST_P(LoopListTest, NegativeCountGrowsBothWays) {
    ListWorld w(GetParam());
    w.Init(-1);
    EXPECT_FALSE(w.list->SupportScrollBar());
    Frame();
    // Items before 0 exist too, up to the recycle distance.
    EXPECT_EQ(w.ShownIndexes().front(), -16);
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(0)).start, 0, 1e-3);
    w.Scroll(-300);
    Frame();
    auto idx = w.ShownIndexes();
    EXPECT_LE(idx.front(), -25);
    auto first = w.ItemSpan(w.list->GetShownItemByIndex(0));
    EXPECT_LE(first.start, 0);
    for (int i = 0; i < 100; ++i) {
        w.Scroll(-150);
        Frame();
    }
    EXPECT_LT(w.ShownIndexes().front(), -750);
    EXPECT_EQ(w.list->ShownItemCount(), static_cast<int>(w.ShownIndexes().size()));
}

TEST_P(LoopListTest, ShrinkingPastTheLastShownItemJumpsToTheNewEnd) {
    ListWorld w(GetParam());
    w.Init(100);
    Frame();
    w.list->MovePanelToItemIndex(90, 0);
    Frame();
    EXPECT_EQ(w.ShownIndexes().back(), 99);
    w.list->SetListItemCount(50, false);
    Frame();
    EXPECT_EQ(w.ShownIndexes().back(), 49);
    auto last = w.ItemSpan(w.list->GetShownItemByItemIndex(49));
    EXPECT_NEAR(last.end, 400, 1e-3);  // the content's end meets the viewport's end
    EXPECT_FLOAT_EQ(w.list->GetContentPanelSize(), 1000);
}

TEST_P(LoopListTest, JumpClampsTheOffsetToTheViewport) {
    ListWorld w(GetParam());
    w.Init(100, [](int) { return 100.0f; });
    Frame();
    w.list->MovePanelToItemIndex(5, 1000);
    auto s = w.ItemSpan(w.list->GetShownItemByItemIndex(5));
    EXPECT_NEAR(s.start, 400, 1e-3);
    EXPECT_EQ(w.ShownIndexes().front(), 0);
    // Within range: the item lands at the offset; past the end: the last item, content end at the viewport end.
    w.list->MovePanelToItemIndex(40, 150);
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(40)).start, 150, 1e-3);
    w.list->MovePanelToItemIndex(5000, 0);
    EXPECT_EQ(w.ShownIndexes().back(), 99);
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(99)).end, 400, 1e-3);
    // Negative index: nothing moves.
    float before = w.Scrolled();
    w.list->MovePanelToItemIndex(-1, 0);
    EXPECT_FLOAT_EQ(w.Scrolled(), before);
}

TEST_P(LoopListTest, SnapsTheNearestItemToTheSnapPoint) {
    ListWorld w(GetParam());
    w.list->mItemSnapEnable = true;
    w.list->mViewPortSnapPivot = {0.5f, 0.5f};
    w.list->mItemSnapPivot = {0.5f, 0.5f};
    std::vector<int> finished, nearest;
    w.list->mOnSnapItemFinished = [&](LoopListView*, LoopListItem* item) { finished.push_back(item->ItemIndex()); };
    w.list->mOnSnapNearestChanged = [&](LoopListView*, LoopListItem* item) { nearest.push_back(item->ItemIndex()); };
    w.Init(100, [](int) { return 50.0f; });
    for (int i = 0; i < 120; ++i) Frame();
    // At rest item 3 (centre 175) is nearest; the content cannot move before its start, so the
    // snap ends where it is.
    EXPECT_EQ(finished, (std::vector<int>{3}));
    EXPECT_EQ(w.list->CurSnapNearestItemIndex(), 3);
    EXPECT_NEAR(w.Scrolled(), 0, 1e-3);
    // Scroll by 130: item 6 is nearest (centre 195 after the move) and snaps to 200.
    finished.clear();
    w.Scroll(130);
    for (int i = 0; i < 120; ++i) Frame();
    ASSERT_EQ(finished, (std::vector<int>{6}));
    auto s = w.ItemSpan(w.list->GetShownItemByItemIndex(6));
    EXPECT_NEAR((s.start + s.end) / 2, 200, 0.11);
    EXPECT_EQ(w.list->CurSnapData().mSnapStatus, SnapStatus::SnapMoveFinish);
    EXPECT_FALSE(nearest.empty());
    // A forced target snaps there; finishing at once jumps.
    w.list->SetSnapTargetItemIndex(8);
    Frame();
    w.list->FinishSnapImmediately();
    s = w.ItemSpan(w.list->GetShownItemByItemIndex(8));
    EXPECT_NEAR((s.start + s.end) / 2, 200, 0.11);
}

TEST_P(LoopListTest, DraggingMovesTheContentAndHoldsRecycling) {
    ListWorld w(GetParam());
    int begins = 0, drags = 0, ends = 0;
    w.list->mOnBeginDragAction = [&] { ++begins; };
    w.list->mOnDragingAction = [&] { ++drags; };
    w.list->mOnEndDragAction = [&] { ++ends; };
    w.Init(1000);
    Frame();
    auto& es = EventSystem::current();
    double t = Runtime::clock().Now() + 0.01;
    // Drag from 350 to 50 units along the axis: the content follows the pointer backwards... forwards in the list.
    w.PressAndDrag(t, 0.02);
    RunUntil(t + 0.15);
    EXPECT_TRUE(w.list->IsDraging());
    es.InjectPointerUp(w.ScreenPoint(50), InputButton::Left, t + 0.21);
    RunUntil(t + 0.25);
    EXPECT_FALSE(w.list->IsDraging());
    EXPECT_EQ(begins, 1);
    EXPECT_GE(drags, 9);
    EXPECT_EQ(ends, 1);
    EXPECT_GT(w.Scrolled(), 250);  // 300 dragged, less the drag threshold
    // After release, inertia carries on; shown items still cover the viewport.
    for (int i = 0; i < 120; ++i) Frame();
    auto first = w.ItemSpan(w.list->GetShownItemByIndex(0));
    auto last = w.ItemSpan(w.list->GetShownItemByIndex(w.list->ShownItemCount() - 1));
    EXPECT_LE(first.start, 0.01f);
    EXPECT_GE(last.end, 399.99f);
}

// Items that are clickable (a pointer listener on each) still scroll the
// list by dragging, and a slow drag is no long press; a tap still clicks.
TEST_P(LoopListTest, ClickableItemsStillScrollTheList) {
    ListWorld w(GetParam());
    w.Init(1000);
    Frame();
    int clicks = 0, presses = 0;
    std::set<SceneObject*> armed;
    // Every shown item (pooled ones keep theirs) gets one listener.
    auto arm = [&] {
        for (int i = 0; i < w.list->ShownItemCount(); ++i) {
            auto object = w.list->GetShownItemByIndex(i)->sceneObjectRef();
            if (!armed.insert(object.get()).second) continue;
            auto listener = EventTriggerListener::Get(object);
            listener->onClick.AddListener([&](const Ref<SceneObject>&, PointerEventData*) { ++clicks; });
            listener->onPress.AddListener([&](const Ref<SceneObject>&, PointerEventData*) { ++presses; });
        }
    };
    arm();
    auto& es = EventSystem::current();
    double t = Runtime::clock().Now() + 0.01;
    // A slow drag of 300 units over 0.8 s (longer than the long-press time).
    w.PressAndDrag(t, 0.08);
    RunUntil(t + 0.7);
    EXPECT_TRUE(w.list->IsDraging());
    es.InjectPointerUp(w.ScreenPoint(50), InputButton::Left, t + 0.85);
    RunUntil(t + 1.2);
    EXPECT_FALSE(w.list->IsDraging());
    EXPECT_GT(w.Scrolled(), 250);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(clicks, 0);
    for (int i = 0; i < 120; ++i) Frame();  // let inertia end
    // A tap on a shown item clicks it and leaves the list in place.
    LoopListItem* item = w.list->GetShownItemByIndex(w.list->ShownItemCount() / 2);
    auto span = w.ItemSpan(item);
    ASSERT_GT(span.start, 0);
    ASSERT_LT(span.end, 400);
    arm();
    const float before = w.Scrolled();
    t = Runtime::clock().Now() + 0.01;
    es.InjectTap(w.ScreenPoint((span.start + span.end) / 2), t, 0.05);
    RunUntil(t + 0.5);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(presses, 0);
    EXPECT_NEAR(w.Scrolled(), before, 1e-3);
}

// Items that measure nothing never cover the viewport: the list stops after
// a run of them, says so once, and frames stay short.
TEST_P(LoopListTest, ItemsWithoutSizeStopTheFill) {
    ListWorld w(GetParam());
    LogCapture log;
    w.Init(1000000, [](int) { return 0.0f; });
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_LE(w.requests, 110);
    EXPECT_LE(w.list->ShownItemCount(), 100);
    int reports = 0;
    for (const auto& line : log.Lines())
        if (line.text.find("LoopListView List: item 99 and the 99 before it have no size") != std::string::npos)
            ++reports;
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(log.Contains("while loop"));
    // Once sizes come, the list fills again.
    const int before = w.requests;
    for (int i = 0; i < 5; ++i) {
        auto* item = w.list->GetShownItemByIndex(i);
        item->CachedRectFrame()->setSizeDelta(Vertical(GetParam()) ? Vector2{200, 20} : Vector2{20, 200});
    }
    w.list->OnItemSizeChanged(w.list->GetShownItemByIndex(0)->ItemIndex());
    Frame();
    EXPECT_GT(w.requests, before);
}

// Near-zero sizes: each frame adds a bounded number of items, the shown
// items are bounded (said once), and a list of small but real sizes still
// covers its view after a few frames.
TEST_P(LoopListTest, TinyItemsFillInBoundedSteps) {
    {
        ListWorld w(GetParam());
        LogCapture log;
        w.Init(1000000, [](int) { return 0.01f; });
        EXPECT_LE(w.requests, 510) << "the fill of InitListView";
        int before = w.requests;
        for (int i = 0; i < 15; ++i) {
            Frame();
            EXPECT_LE(w.requests - before, 510) << "frame " << i;
            before = w.requests;
        }
        EXPECT_EQ(w.list->ShownItemCount(), 5000);
        int reports = 0;
        for (const auto& line : log.Lines())
            if (line.text.find("5000 items shown and the view is still not covered") != std::string::npos) ++reports;
        EXPECT_EQ(reports, 1);
        EXPECT_FALSE(log.Contains("while loop"));
    }
    {
        ListWorld w(GetParam());
        LogCapture log;
        w.Init(1000000, [](int) { return 0.2f; });
        for (int i = 0; i < 10; ++i) Frame();
        const int shown = w.list->ShownItemCount();
        ASSERT_GT(shown, 2000);
        EXPECT_GE(w.ItemSpan(w.list->GetShownItemByIndex(shown - 1)).end, 400.0f);
        EXPECT_FALSE(log.Contains("too small"));
    }
}

// Long lists keep every shown item at its exact place and size, far down
// the list too: sizes whole, neighbours abutting, the screen agreeing with
// the exact sum of the sizes before, the end reachable by jump and by drag.
struct LongListCase {
    int count;
    ListItemArrangeType type;
};
void PrintTo(const LongListCase& c, std::ostream* os) { *os << c.count << " items " << Name(c.type); }
class LongListTest : public ::testing::TestWithParam<LongListCase> {
protected:
    void SetUp() override { Runtime::Reset(); }
    void TearDown() override { Runtime::Reset(); }
};

TEST_P(LongListTest, PositionsStayExact) {
    // Plain names: the lambdas below capture them, which clang before 16
    // refuses for a structured binding.
    const int count = GetParam().count;
    const ListItemArrangeType type = GetParam().type;
    ListWorld w(type);
    // The last 10 items (all shown at the end) have sizes of their own; the rest keep the default.
    auto sizeOf = [count](int i) { return i >= count - 10 ? 20.0f + 7.0f * static_cast<float>(i % 3) : 20.0f; };
    w.Init(count, sizeOf);
    Frame();
    ItemPosMgr& index = w.list->PositionIndex();
    constexpr float kTolerance = 0.1f;  // of a unit: exact to the pixel
    auto checkShown = [&](const char* where) {
        SCOPED_TRACE(where);
        ASSERT_GT(w.list->ShownItemCount(), 0);
        const double scrolled = w.list->PositionOrigin() + w.Scrolled();
        for (int k = 0; k < w.list->ShownItemCount(); ++k) {
            LoopListItem* item = w.list->GetShownItemByIndex(k);
            const int i = item->ItemIndex();
            auto span = w.ItemSpan(item);
            ASSERT_NEAR(span.end - span.start, sizeOf(i), kTolerance) << "item " << i;
            // Exact arithmetic: 20 per item before the sized tail.
            double exact = 20.0 * std::min(i, count - 10);
            for (int j = count - 10; j < i; ++j) exact += sizeOf(j);
            ASSERT_EQ(index.GetItemPos(i), exact) << "item " << i;
            ASSERT_NEAR(span.start, exact - scrolled, kTolerance) << "item " << i;
            if (k > 0) {
                ASSERT_NEAR(span.start, w.ItemSpan(w.list->GetShownItemByIndex(k - 1)).end, kTolerance);
            }
        }
        auto first = w.ItemSpan(w.list->GetShownItemByIndex(0));
        auto last = w.ItemSpan(w.list->GetShownItemByIndex(w.list->ShownItemCount() - 1));
        EXPECT_LE(first.start, kTolerance);
        EXPECT_GE(last.end, 400 - kTolerance);
    };

    w.list->MovePanelToItemIndex(count / 2, 0);
    Frame();
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(count / 2)).start, 0, kTolerance);
    checkShown("middle");

    // Scrolling on by 700,000 units moves the origin along.
    const double originBefore = w.list->PositionOrigin();
    for (int f = 0; f < 700; ++f) {
        w.Scroll(1000);
        Frame();
    }
    EXPECT_GT(w.list->PositionOrigin(), originBefore);
    checkShown("after scrolling");

    w.list->MovePanelToItemIndex(count - 1, 0);
    Frame();
    ASSERT_EQ(w.list->GetShownItemByIndex(w.list->ShownItemCount() - 1)->ItemIndex(), count - 1);
    checkShown("at the end");
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(count - 1)).end, 400, kTolerance);

    // A drag past the end springs back to the end, not short of it.
    auto& es = EventSystem::current();
    double t = Runtime::clock().Now() + 0.01;
    w.PressAndDrag(t, 0.02);
    es.InjectPointerUp(w.ScreenPoint(50), InputButton::Left, t + 0.21);
    RunUntil(t + 3);
    checkShown("after a drag past the end");
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(count - 1)).end, 400, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LongListTest,
    ::testing::Values(LongListCase{1000000, ListItemArrangeType::TopToBottom},
                      LongListCase{10000000, ListItemArrangeType::TopToBottom},
                      LongListCase{100000000, ListItemArrangeType::TopToBottom},
                      LongListCase{100000000, ListItemArrangeType::BottomToTop},
                      LongListCase{100000000, ListItemArrangeType::LeftToRight},
                      LongListCase{100000000, ListItemArrangeType::RightToLeft}),
    [](const ::testing::TestParamInfo<LongListCase>& p) {
        return std::string(Name(p.param.type)) + "_" + std::to_string(p.param.count);
    });

TEST_P(LoopListTest, SizeChangesRefreshesAndTemplateChanges) {
    ListWorld w(GetParam());
    float sizes[100];
    for (float& s : sizes) s = 20;
    w.Init(100, [&](int i) { return sizes[i]; });
    Frame();
    // A shown item grows: the following items move, the content grows.
    sizes[2] = 60;
    auto* item2 = w.list->GetShownItemByItemIndex(2);
    auto& rt = *item2->CachedRectFrame();
    rt.setSizeDelta(Vertical(GetParam()) ? Vector2{200, 60} : Vector2{60, 200});
    w.list->OnItemSizeChanged(2);
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(3)).start, 100, 1e-3);
    EXPECT_FLOAT_EQ(w.list->GetContentPanelSize(), 2040);
    // Re-requesting one item keeps its slot and asks the callback once.
    int before = w.requests;
    int oldId = w.list->GetShownItemByItemIndex(5)->ItemId();
    w.list->RefreshItemByItemIndex(5);
    EXPECT_EQ(w.requests, before + 1);
    EXPECT_NE(w.list->GetShownItemByItemIndex(5)->ItemId(), oldId);
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(5)).start, 140, 1e-3);
    // Re-requesting all shown items asks once per item.
    int shown = w.list->ShownItemCount();
    before = w.requests;
    w.list->RefreshAllShownItem();
    EXPECT_EQ(w.requests, before + shown);
    EXPECT_EQ(w.list->ShownItemCount(), shown);
    // A rebuilt template pool: instances are made anew, the same items show.
    auto indexes = w.ShownIndexes();
    w.list->OnItemPrefabChanged("item");
    Frame();
    EXPECT_EQ(w.ShownIndexes().front(), indexes.front());
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByItemIndex(3)).start, 100, 1e-3);
    // Shown-item queries.
    auto* first = w.list->GetShownItemByIndex(0);
    EXPECT_EQ(w.list->GetIndexInShownItemList(first), 0);
    EXPECT_EQ(w.list->GetShownItemByIndex(-1), nullptr);
    EXPECT_EQ(w.list->GetShownItemByItemIndex(99), nullptr);
    int visited = 0;
    w.list->DoActionForEachShownItem([&](LoopListItem*, const std::any& p) { visited += std::any_cast<int>(p); }, 2);
    EXPECT_EQ(visited, 2 * w.list->ShownItemCount());
}

INSTANTIATE_TEST_SUITE_P(Arrangements, LoopListTest,
                         ::testing::Values(ListItemArrangeType::TopToBottom, ListItemArrangeType::BottomToTop,
                                           ListItemArrangeType::LeftToRight, ListItemArrangeType::RightToLeft),
                         ParamName);

class LoopListSetupTest : public ::testing::Test {
protected:
    void SetUp() override { Runtime::Reset(); }
    void TearDown() override { Runtime::Reset(); }
};

TEST_F(LoopListSetupTest, PositionIndexInGroupsOfAHundred) {
    ListWorld w(ListItemArrangeType::TopToBottom);
    w.Init(250);
    ItemPosMgr& index = w.list->PositionIndex();
    ASSERT_EQ(index.mItemSizeGroupList.size(), 3u);
    EXPECT_EQ(index.mItemSizeGroupList[0].mItemCount, 100);
    EXPECT_EQ(index.mItemSizeGroupList[1].mItemCount, 100);
    EXPECT_EQ(index.mItemSizeGroupList[2].mItemCount, 50);
    EXPECT_FLOAT_EQ(index.mTotalSize, 5000);
    EXPECT_FLOAT_EQ(index.GetItemPos(249), 4980);
    int i = -1;
    double pos = -1;
    EXPECT_TRUE(index.GetItemIndexAndPosAtGivenPos(4990, i, pos));
    EXPECT_EQ(i, 249);
    EXPECT_FLOAT_EQ(pos, 4980);
    EXPECT_FALSE(index.GetItemIndexAndPosAtGivenPos(6000, i, pos));
    EXPECT_EQ(i, 0);
    EXPECT_FLOAT_EQ(pos, 0);
}

TEST(ItemPosMgrTest, SizesCountsAndDirtyGroups) {
    ItemPosMgr index(20);
    struct Step { int count; int setIndex; float size; float total; int probe; float probePos; } steps[] = {
        {250, -1, 0, 5000, 249, 4980},
        {250, 150, 50, 5030, 151, 3050},   // one size in the middle group moves everything after it
        {250, 0, 10, 5020, 151, 3040},
        {120, -1, 0, 2390, 119, 2370},     // fewer items: the last group shrinks (item 0 is 10)
        {300, -1, 0, 6020, 299, 6000},     // more again: item 150's 50 is back, a new group of defaults
        {0, -1, 0, 0, 0, 0},
    };
    for (auto& s : steps) {
        if (index.ItemCount() != s.count || s.setIndex < 0) index.SetItemMaxCount(s.count);
        if (s.setIndex >= 0) index.SetItemSize(s.setIndex, s.size);
        EXPECT_FLOAT_EQ(index.mTotalSize, s.total) << s.count << "/" << s.setIndex;
        EXPECT_FLOAT_EQ(index.GetItemPos(s.probe), s.probePos) << s.count << "/" << s.setIndex;
    }
    // Update without updateAll advances at most two groups.
    index.SetItemMaxCount(1000);
    index.SetItemSize(5, 30);
    index.Update(false);
    EXPECT_EQ(index.mDirtyBeginIndex, 2);
    index.Update(true);
    EXPECT_EQ(index.mDirtyBeginIndex, INT_MAX);
    EXPECT_FLOAT_EQ(index.mItemSizeGroupList[9].mGroupEndPos, 20010);
}

TEST_F(LoopListSetupTest, InitTwiceAndDuplicateTemplates) {
    ListWorld w(ListItemArrangeType::TopToBottom);
    auto twin = w.MakeTemplate("item", 50);  // same name, another size: only the first counts
    w.AddTemplate(w.templ);
    w.AddTemplate(twin);
    LogCapture log;
    w.list->InitListView(100, [&](LoopListView* lv, int) { return lv->NewListViewItem("item"); });
    EXPECT_EQ(log.Count("A item prefab with name item has existed!"), 1u);
    EXPECT_NEAR(w.ItemSpan(w.list->GetShownItemByIndex(0)).end, 20, 1e-3);
    log.Clear();
    w.list->InitListView(100, [&](LoopListView* lv, int) { return lv->NewListViewItem("item"); });
    EXPECT_TRUE(log.Contains("LoopListView2.InitListView method can be called only once."));
    EXPECT_EQ(log.Count("A item prefab with name item has existed!"), 2u);
    Frame();
    EXPECT_GT(w.list->ShownItemCount(), 0);
}

TEST_F(LoopListSetupTest, ACallbackReturningNothingLeavesTheListEmpty) {
    ListWorld w(ListItemArrangeType::LeftToRight);
    w.AddTemplate(w.templ);
    LogCapture log;
    int calls = 0;
    w.list->InitListView(100, [&](LoopListView*, int) -> Ref<LoopListItem> {
        ++calls;
        return nullptr;
    });
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(w.list->ShownItemCount(), 0);
    EXPECT_FALSE(log.Contains("while loop"));
    EXPECT_LE(calls, 12);  // one probe per frame at most
}

TEST_F(LoopListSetupTest, ConfigurationProblemsAreLogged) {
    {
        ListWorld w(ListItemArrangeType::TopToBottom, /*addPane=*/false);
        LogCapture log;
        w.Init(10);
        EXPECT_TRUE(log.Contains("ListView Init Failed! ScrollPane component not found!"));
        Frame();
        EXPECT_EQ(w.list->ShownItemCount(), 0);
    }
    Runtime::Reset();
    ListWorld w(ListItemArrangeType::BottomToTop);
    auto plain = SceneObject::Create("plain");
    ItemPrefabConfData empty;
    w.list->mItemPrefabDataList.push_back(empty);
    w.AddTemplate(plain);
    w.AddTemplate(w.templ);
    LoopListViewInitParam p = LoopListViewInitParam::CopyDefaultInitParam();
    p.mDistanceForRecycle0 = 100;
    p.mDistanceForRecycle1 = 200;
    w.pane->verticalScrollbarVisibility = ScrollPane::ScrollbarVisibility::AutoHideAndExpandViewport;
    auto bar = MakeRect("Bar", &w.root->transform(), {});
    w.pane->verticalScrollbar = bar->AddComponent<Scrollbar>();
    LogCapture log;
    w.Init(10, [](int) { return 20.0f; }, &p);
    for (const char* m : {"A item prefab is null ", "RectFrame component is not found in the prefab plain",
                          "mDistanceForRecycle0 should be bigger than mDistanceForNew0",
                          "mDistanceForRecycle1 should be bigger than mDistanceForNew1",
                          "ScrollPane.verticalBarMode cannot be set to HideAndGrowViewport"})
        EXPECT_TRUE(log.Contains(m)) << m;
    EXPECT_EQ(w.list->ShownItemCount(), 10);  // the warnings do not stop it
    // The scroll bar of the list's axis got a pointer listener.
    EXPECT_TRUE(bar->GetComponent<EventTriggerListener>());
}

TEST_F(LoopListSetupTest, DefaultParameters) {
    LoopListViewInitParam p = LoopListViewInitParam::CopyDefaultInitParam();
    EXPECT_EQ(p.mDistanceForRecycle0, 300);
    EXPECT_EQ(p.mDistanceForNew0, 200);
    EXPECT_EQ(p.mDistanceForRecycle1, 300);
    EXPECT_EQ(p.mDistanceForNew1, 200);
    EXPECT_FLOAT_EQ(p.mSmoothDumpRate, 0.3f);
    EXPECT_FLOAT_EQ(p.mSnapFinishThreshold, 0.01f);
    EXPECT_EQ(p.mSnapVecThreshold, 145);
    EXPECT_EQ(p.mItemDefaultWithPaddingSize, 20);
    LoopListView lv;
    EXPECT_FLOAT_EQ(lv.mSnapFinishThreshold, 0.1f);
    EXPECT_TRUE(lv.mSupportScrollBar);
    EXPECT_EQ(lv.CurSnapNearestItemIndex(), -1);
}

}  // namespace

namespace {

TEST(LoopListScrollBarTest, ALongPressOnTheBarHoldsSnappingUntilReleased) {
    Runtime::Reset();
    ListWorld w(ListItemArrangeType::TopToBottom);
    auto barObj = MakeRect("Bar", &w.canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {20, 400}, {320, 100}});
    barObj->AddComponent<Image>();
    auto bar = barObj->AddComponent<Scrollbar>();
    bar->direction = Scrollbar::Direction::TopToBottom;
    w.pane->verticalScrollbar = bar;
    w.list->mItemSnapEnable = true;
    w.list->mViewPortSnapPivot = {0.5f, 0.5f};
    w.list->mItemSnapPivot = {0.5f, 0.5f};
    w.Init(100, [](int) { return 50.0f; });
    for (int i = 0; i < 60; ++i) Frame();
    // Hold the bar (not moving) past the long-press time, then move the content off the snap point.
    auto& es = EventSystem::current();
    double t = Runtime::clock().Now();
    es.InjectPointerDown({330, 110}, InputButton::Left, t + 0.01);
    RunUntil(t + 0.7);
    ASSERT_TRUE(EventTriggerListener::Get(barObj)->IsPress());
    float scrolledBefore = w.Scrolled();
    w.Scroll(130);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_NEAR(w.Scrolled(), scrolledBefore + 130, 1e-3);  // held: no snapping
    es.InjectPointerUp({330, 110}, InputButton::Left, Runtime::clock().Now());
    for (int i = 0; i < 120; ++i) Frame();
    auto s = w.ItemSpan(w.list->GetShownItemByItemIndex(w.list->CurSnapNearestItemIndex()));
    EXPECT_NEAR((s.start + s.end) / 2, 200, 0.11) << "scrolled " << w.Scrolled() << " nearest "
                                                  << w.list->CurSnapNearestItemIndex() << " status "
                                                  << static_cast<int>(w.list->CurSnapData().mSnapStatus);
    Runtime::Reset();
}

}  // namespace
