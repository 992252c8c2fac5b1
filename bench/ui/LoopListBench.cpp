// Loop list view: the per-frame cost of scrolling at constant speed through
// 1,000,000 items of varying sizes against the same motion through 1,000
// items (the cost should follow the shown items, not the count), the same in
// the middle of a 100,000,000-item list, a frame after a size change in
// the middle of the 1,000,000-item list against a frame without it, and the
// slowest of the first frames of lists of tiny items (0.2 and 0.01 units),
// which fill over several frames, against the first frame of ordinary items.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollPane.h"
#include "engine/ui/Screen.h"
#include "ui/LoopListView.h"

using namespace virel;
using namespace Quillan::UI;
using WallClock = std::chrono::steady_clock;

namespace {

// Every item's size when positive, else the varying sizes.
float gFixedSize = 0;
float SizeOf(int i) { return gFixedSize > 0 ? gFixedSize : 20.0f + static_cast<float>((i * 7) % 31); }

Ref<SceneObject> Rect(const char* name, Transform* parent, Vector2 amin, Vector2 amax, Vector2 size, Vector2 pos) {
    auto o = SceneObject::CreateWithTransform<RectTransform>(name);
    auto& rt = static_cast<RectTransform&>(o->transform());
    if (parent) rt.SetParent(parent, false);
    rt.setAnchorMin(amin);
    rt.setAnchorMax(amax);
    rt.setSizeDelta(size);
    rt.setAnchoredPosition(pos);
    return o;
}

struct List {
    Ref<LoopListView> view;
    RectTransform* content = nullptr;
    // `startItem`: jump there first (the sweep then runs around it).
    explicit List(int count, int startItem = 0) {
        Runtime::Reset();
        Screen::SetResolution(800, 800);
        auto canvas = SceneObject::CreateWithTransform<RectTransform>("Canvas");
        canvas->AddComponent<Canvas>();
        auto root = Rect("List", &canvas->transform(), {0, 0}, {0, 0}, {200, 400}, {200, 300});
        auto viewport = Rect("Viewport", &root->transform(), {0, 0}, {1, 1}, {}, {});
        auto contentObj = Rect("Content", &viewport->transform(), {0, 0}, {1, 1}, {}, {});
        content = static_cast<RectTransform*>(&contentObj->transform());
        auto pane = root->AddComponent<ScrollPane>();
        pane->viewport = std::static_pointer_cast<RectTransform>(viewport->transform().shared_from_this());
        pane->content = std::static_pointer_cast<RectTransform>(content->shared_from_this());
        auto templ = Rect("item", &canvas->transform(), {0, 0}, {1, 0}, {0, 20}, {});
        templ->AddComponent<Text>();
        view = root->AddComponent<LoopListView>();
        view->mItemPrefabDataList.push_back({templ, 0, 0, 0});
        view->InitListView(count, [](LoopListView* lv, int index) -> Ref<LoopListItem> {
            auto item = lv->NewListViewItem("item");
            item->CachedRectFrame()->setSizeDelta({0, SizeOf(index)});
            return item;
        });
        Runtime::StepFor(1.0 / 60);
        if (startItem > 0) {
            view->MovePanelToItemIndex(startItem, 0);
            Runtime::StepFor(1.0 / 60);
        }
    }
    void Scroll(float dy) {
        Vector2 p = content->anchoredPosition();
        p.y += dy;
        content->setAnchoredPosition(p);
    }
};

// Sweeps the first 30,000 units up and down at 150 units a frame; returns microseconds per frame.
double ScrollFrames(List& list, int frames) {
    float pos = 0, speed = 150;
    auto t0 = WallClock::now();
    for (int f = 0; f < frames; ++f) {
        if (pos + speed > 30000 || pos + speed < 0) speed = -speed;
        pos += speed;
        list.Scroll(speed);
        Runtime::StepFor(1.0 / 60);
    }
    return std::chrono::duration<double, std::micro>(WallClock::now() - t0).count() / frames;
}

double Best(int repeats, double (*run)(List&, int), List& list, int frames) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) best = std::min(best, run(list, frames));
    return best;
}

// Frames while scrolling, each after a size change of an item in the middle of the list.
double SizeChangeFrames(List& list, int frames) {
    float pos = 0, speed = 150;
    auto t0 = WallClock::now();
    for (int f = 0; f < frames; ++f) {
        if (pos + speed > 30000 || pos + speed < 0) speed = -speed;
        pos += speed;
        list.Scroll(speed);
        list.view->PositionIndex().SetItemSize(500000 + (f % 100), (f & 1) ? 33.0f : 44.0f);
        Runtime::StepFor(1.0 / 60);
    }
    return std::chrono::duration<double, std::micro>(WallClock::now() - t0).count() / frames;
}

// The slowest of the first `frames` frames (the list's set-up counted in the
// first), in microseconds, with items of `size` units.
double SlowestFirstFrame(float size, int frames) {
    gFixedSize = size;
    auto t0 = WallClock::now();
    List list(1000000);  // sets up and steps the first frame
    double slowest = std::chrono::duration<double, std::micro>(WallClock::now() - t0).count();
    for (int f = 1; f < frames; ++f) {
        t0 = WallClock::now();
        Runtime::StepFor(1.0 / 60);
        slowest = std::max(slowest, std::chrono::duration<double, std::micro>(WallClock::now() - t0).count());
    }
    gFixedSize = 0;
    return slowest;
}

}  // namespace

int main() {
    Debug::SetSink([](const LogLine& l) {
        if (l.level != LogLevel::Info) std::fprintf(stderr, "%s\n", l.text.c_str());
    });
    const int frames = 2000;
    List small(1000);
    ScrollFrames(small, 200);  // warm the pools
    double smallUs = Best(5, ScrollFrames, small, frames);
    List big(1000000);
    ScrollFrames(big, 200);
    double bigUs = Best(5, ScrollFrames, big, frames);
    std::printf("looplist_scroll_frame_1m_items: %.2f us; anchor looplist_scroll_frame_1k_items: %.2f us; "
                "ratio %.2f (goal <= 2)\n", bigUs, smallUs, bigUs / smallUs);
    double plainUs = Best(5, ScrollFrames, big, frames);
    double changedUs = Best(5, SizeChangeFrames, big, frames);
    std::printf("looplist_frame_after_mid_size_change_1m_items: %.2f us; anchor looplist_scroll_frame_1m_items: "
                "%.2f us; ratio %.2f (goal < 2)\n", changedUs, plainUs, changedUs / plainUs);
    const double ordinaryUs = SlowestFirstFrame(20.0f, 1);
    for (float tiny : {0.2f, 0.01f}) {
        const double tinyUs = SlowestFirstFrame(tiny, 30);
        std::printf("looplist_slowest_first_frame_%g_unit_items: %.0f us; anchor looplist_first_frame_20_unit_items: "
                    "%.0f us; ratio %.1f (goal: every frame <= 16667 us)\n", tiny, tinyUs, ordinaryUs,
                    tinyUs / ordinaryUs);
    }
    // Each List starts a fresh engine world, so this one comes last.
    List huge(100000000, 50000000);
    ScrollFrames(huge, 200);
    double hugeUs = Best(5, ScrollFrames, huge, frames);
    std::printf("looplist_scroll_frame_100m_items: %.2f us; anchor looplist_scroll_frame_1k_items: %.2f us; "
                "ratio %.2f (goal <= 1.2)\n", hugeUs, smallUs, hugeUs / smallUs);
    Runtime::Reset();
    return 0;
}
