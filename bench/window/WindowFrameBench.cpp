// The window's cost per frame at 1280x720 with the software renderer: the
// update screen (its message changing every frame, as during a download) and
// a 1,000,000-item list scrolling at constant speed, each frame stepped and
// drawn in the window, against the same frames stepped headless. Without a
// display the benchmark runs itself on a virtual one.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/window/WindowFrontEnd.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollPane.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Slider.h"
#include "ui/LoopListView.h"
#include "update/UpdateScene.h"
#include "update/UpdateScreen.h"

using namespace virel;
using WallClock = std::chrono::steady_clock;
using Quillan::Frontend::WindowFrontEnd;

namespace {

constexpr int kWidth = 1280, kHeight = 720;

// Creates an object with a RectTransform, which is what makes the static_cast valid, and places it
// by its anchors. A null parent leaves it unparented, as the canvas is.
Ref<SceneObject> Rect(const char* name, Transform* parent, Vector2 amin, Vector2 amax, Vector2 size) {
    auto o = SceneObject::CreateWithTransform<RectTransform>(name);
    auto& rt = static_cast<RectTransform&>(o->transform());
    if (parent) rt.SetParent(parent, false);
    rt.setAnchorMin(amin);
    rt.setAnchorMax(amax);
    rt.setSizeDelta(size);
    rt.setAnchoredPosition({0, 0});
    return o;
}

// A scene and its per-frame change.
using Scene = std::function<std::function<void(int)>()>;

// Builds the update screen and returns the step that changes it. The step holds its own copy of
// the screen handle, since the local scene ends with this function.
std::function<void(int)> UpdateScreenScene() {
    auto scene = pravel::BuildUpdateScene();
    scene.driver->SetActive(false);  // the screen alone: no update runs
    auto screen = scene.screen;
    screen->OnVersion("资源版本号: v1.0res2");
    return [screen](int f) {
        // At frame 100 the text shows 97KB (100000 / 1024) at 1202KB/s and the bar stands at 0.2.
        // The speed term differs between neighbouring frames, so the message changes even when the
        // KB count does not, as at frames 0 and 1, which both show 0KB.
        long done = 1000L * f;
        screen->OnMessage("下载中..." + std::to_string(done / 1024) + "KB/48.0MB, 速度：" +
                          std::to_string(1200 + f % 7) + "KB/s");
        screen->OnProgress(static_cast<float>(f % 500) / 500.0f);
    };
}

// Builds the scrolling list and returns the step that moves it. The step keeps only a raw pointer
// to the content transform, so it may run only while the scene keeps that object alive.
std::function<void(int)> ListScene() {
    auto canvas = Rect("Canvas", nullptr, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 100});
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<CanvasScaler>();
    auto root = Rect("List", &canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 420});
    root->AddComponent<Image>()->color = {0.1f, 0.11f, 0.14f, 1};
    auto viewport = Rect("Viewport", &root->transform(), {0, 0}, {1, 1}, {});
    viewport->AddComponent<RectMask2D>();
    auto contentObj = Rect("Content", &viewport->transform(), {0, 0}, {1, 1}, {});
    auto* content = static_cast<RectTransform*>(&contentObj->transform());
    auto pane = root->AddComponent<ScrollPane>();
    // shared_from_this joins the ownership the transform already has; a new shared pointer made
    // from the raw address would become a second, independent owner and delete it twice.
    pane->viewport = std::static_pointer_cast<RectTransform>(viewport->transform().shared_from_this());
    pane->content = std::static_pointer_cast<RectTransform>(content->shared_from_this());
    auto templ = Rect("row", &canvas->transform(), {0, 1}, {1, 1}, {0, 30});
    Rect("Band", &templ->transform(), {0, 0}, {1, 1}, {-4, -2})->AddComponent<Image>()->color = {0.2f, 0.23f, 0.3f, 1};
    auto text = Rect("Text", &templ->transform(), {0, 0}, {1, 1}, {-8, 0})->AddComponent<Text>();
    text->alignment = TextAnchor::MiddleLeft;
    text->fontSize = 16;
    auto view = root->AddComponent<Quillan::UI::LoopListView>();
    view->mItemPrefabDataList.push_back({templ, 0, 0, 4});
    view->InitListView(1000000, [](Quillan::UI::LoopListView* lv, int index) -> Ref<Quillan::UI::LoopListItem> {
        // The name asked for is the one given to the template object above.
        auto item = lv->NewListViewItem("row");
        if (!item) return nullptr;
        // Row heights run from 24 to 48: index 1 gives 24 + 12 = 36, index 2 gives 24 + 24 = 48.
        // As 37 and 25 share no factor, any 25 rows in sequence cover every height, so the list
        // cannot rely on equal rows.
        item->CachedRectFrame()->setSizeDelta({0, 24.0f + static_cast<float>((index * 37) % 25)});
        item->transform().Find("Text")->sceneObject().GetComponent<Text>()->setText("第 " + std::to_string(index) +
                                                                                   " 项");
        return item;
    });
    float pos = 0, speed = 40;
    // pos and speed live inside the closure, so each scene built starts again from 0. The
    // direction would turn after 750 steps, at 30000; a run of 630 steps ends at 25200 and so
    // scrolls one way throughout.
    return [content, pos, speed](int) mutable {
        if (pos + speed > 30000 || pos + speed < 0) speed = -speed;
        pos += speed;
        // The step adds to the current position instead of assigning pos, so a shift made to the
        // content between frames is kept.
        Vector2 p = content->anchoredPosition();
        p.y += speed;
        content->setAnchoredPosition(p);
    };
}

// Median milliseconds a frame over `frames` frames, with or without the window.
double FrameMs(std::function<void(int)> (*make)(), bool window, int frames) {
    // Both kinds of run start from a reset runtime with the resolution set before the scene is
    // built, so they measure the same scene.
    Runtime::Reset();
    Screen::SetResolution(kWidth, kHeight);
    auto change = make();
    std::unique_ptr<WindowFrontEnd> w;
    if (window) {
        Quillan::Frontend::WindowOptions options;
        options.width = kWidth;
        options.height = kHeight;
        w = std::make_unique<WindowFrontEnd>(options);
        // Open returns an empty string on success and the error text otherwise.
        if (std::string e = w->Open(); !e.empty()) {
            std::fprintf(stderr, "bench_window_frame: %s\n", e.c_str());
            std::exit(1);
        }
    }
    std::vector<double> times;
    for (int f = 0; f < frames + 30; ++f) {
        auto t0 = WallClock::now();
        change(f);
        Runtime::StepFor(1.0 / 60);
        if (w) {
            w->PumpEvents();
            w->Draw();
        } else {
            Canvas::UpdateAll();
        }
        double ms = std::chrono::duration<double, std::milli>(WallClock::now() - t0).count();
        if (f >= 30) times.push_back(ms);  // the first frames fill the caches
    }
    // The window is destroyed before the runtime whose scene it draws is reset.
    w.reset();
    Runtime::Reset();
    // Only the middle element has to be in place, so a full sort is not needed. With 600 samples
    // this takes index 300, the upper of the two middle values.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// Takes the scene's builder and not a built scene, because each FrameMs call resets the runtime
// and builds afresh. The goal concerns the difference: 1.0 ms headless and 2.5 ms in the window
// print ratio 2.5 and 1.5 ms added.
void Report(const char* name, std::function<void(int)> (*make)()) {
    const int frames = 600;
    double headless = FrameMs(make, false, frames);
    double window = FrameMs(make, true, frames);
    std::printf("window_%s_frame_1280x720: %.3f ms; anchor headless_%s_frame: %.3f ms; ratio %.1f "
                "(goal: the window adds <= 2 ms; it adds %.3f ms)\n",
                name, window, name, headless, window / headless, window - headless);
}

}  // namespace

int main(int argc, char** argv) {
    if (!WindowFrontEnd::DisplayAvailable() && !std::getenv("QUILLAN_BENCH_NO_REEXEC")) {
        // The variable survives execv, so the second start does not launch a display again even if
        // none is found; it goes on and lets Open report the error.
        setenv("QUILLAN_BENCH_NO_REEXEC", "1", 1);
        std::vector<char*> args = {const_cast<char*>(QUILLAN_VIRTUAL_DISPLAY), argv[0], nullptr};
        (void)argc;
        // execv returns only on failure, so the lines after it need no check.
        execv(args[0], args.data());
        std::perror("bench_window_frame: cannot start a virtual display");
        return 1;
    }
    Debug::SetSink([](const LogLine& l) {
        if (l.level != LogLevel::Info) std::fprintf(stderr, "%s\n", l.text.c_str());
    });
    Report("update_screen", UpdateScreenScene);
    Report("list_1m_items", ListScene);
    return 0;
}
