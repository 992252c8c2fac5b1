// quillan-listdemo: a long virtualised list scrolled by injected drags, shown
// by the terminal front end and, where there is a display, in a window that
// then stays open for the mouse and the wheel. The status line tells which
// items exist as objects (shown and near the viewport) and how many instances
// the pool holds.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/cli/CommandLine.h"
#include "app/frontend/TerminalFrontEnd.h"
#include "app/listdemo/RowSize.h"
#include "app/window/WindowChoice.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/input/EventSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ScrollPane.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Screen.h"
#include "ui/LoopListView.h"

using namespace virel;
using namespace Quillan::UI;
using Quillan::Frontend::FrontEndOptions;
using Quillan::Frontend::TerminalFrontEnd;

namespace {

// With a null parent the object stays a root. Where amin and amax are equal, `size` is the
// rectangle's own size, as in the 400x300 list. Where they differ, it is added to the span between
// the anchors, so {-4, -2} makes a child 4 narrower and 2 lower than its parent.
Ref<SceneObject> MakeRect(const char* name, Transform* parent, Vector2 amin, Vector2 amax, Vector2 pivot, Vector2 size,
                      Vector2 pos) {
    auto o = SceneObject::CreateWithTransform<RectTransform>(name);
    auto& rt = static_cast<RectTransform&>(o->transform());
    if (parent) rt.SetParent(parent, false);
    rt.setAnchorMin(amin);
    rt.setAnchorMax(amax);
    rt.setPivot(pivot);
    rt.setSizeDelta(size);
    rt.setAnchoredPosition(pos);
    return o;
}

constexpr const char* kProgram = "quillan-listdemo";

// The default and the upper limit of --count are written here as text and again as numbers in
// main, so a change to one needs the other.
std::string Usage() {
    return std::string("usage: quillan-listdemo [--count N] [--fast] [--yes] [--plain | --tty] [--frontend window|terminal]\n"
                       "Scrolls a list of N items (default 100000) by injected drags and shows it in the\n"
                       "terminal: the visible items, and a status line with the items that exist as objects.\n"
                       "In a window the list then follows mouse drags, touch and the wheel until the window\n"
                       "is closed (with --fast the demo ends after the drags).\n"
                       "  --count N   number of items (1 to 100000000)\n"
                       "  --fast      run on a virtual clock, without waiting for real time\n") +
           TerminalFrontEnd::FlagsHelp() + Quillan::Frontend::WindowFlagsHelp() +
           "  --version   print the program's version\n"
           "  -h, --help  show this text\n"
           "exit codes: 0 done, 1 failed (one line says why), 2 usage error\n";
}

}  // namespace

int main(int argc, char** argv) {
    Quillan::Frontend::WindowChoice windowChoice;
    // The flag parsers run before the loop below, which refuses every option it does not know
    // itself. The window error is held back until that loop is done, so that --help and --version
    // still answer beside a bad window flag.
    std::string windowFlagsError = Quillan::Frontend::ParseWindowFlags(argc, argv, windowChoice);
    FrontEndOptions options;
    TerminalFrontEnd::ParseFlags(argc, argv, options);
    long count = 100000;
    bool fast = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (auto code = Quillan::Cli::StandardOption(a, kProgram, Usage())) {
            return *code;
        } else if (a == "--fast") {
            fast = true;
        } else if (a == "--count") {
            char* end = nullptr;
            // A missing value leaves `end` null and is refused by the first test below. "12x"
            // stops at the x, so *end is not zero. An empty value gives 0, and a number too large
            // for long comes back as the largest long, so the range test refuses both. The upper
            // limit also lets `count` be cast to int further down.
            count = i + 1 < argc ? std::strtol(argv[++i], &end, 10) : 0;
            if (!end || *end || count < 1 || count > 100000000)
                return Quillan::Cli::UsageError(kProgram, "--count needs a number from 1 to 100000000");
        } else if (Quillan::Cli::IsOption(a)) {
            return Quillan::Cli::UsageError(kProgram, "unknown option " + a);
        } else {
            return Quillan::Cli::UsageError(kProgram, "unexpected argument " + a);
        }
    }
    if (!windowFlagsError.empty()) return Quillan::Cli::UsageError(kProgram, windowFlagsError);

    if (fast) Runtime::Reset();
    else Runtime::Reset(std::make_unique<RealClock>());
    // Information lines are dropped and the others go to standard error, so standard output
    // carries only the demo's own text.
    Debug::SetSink([](const LogLine& l) {
        if (l.level != LogLevel::Info) std::fprintf(stderr, "%s\n", l.text.c_str());
    });
    Screen::SetResolution(800, 600);

    auto canvas = SceneObject::CreateWithTransform<RectTransform>("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<CanvasScaler>();  // laid out for 800x600, scaled to the window
    Transform* root = &canvas->transform();
    auto title = MakeRect("Title", root, {0, 1}, {1, 1}, {0.5f, 1}, {0, 30}, {0, -10})->AddComponent<Text>();
    title->setText("Quillan list demo: " + std::to_string(count) + " items");
    title->alignment = TextAnchor::MiddleCenter;
    auto status = MakeRect("Status", root, {0, 0}, {1, 0}, {0.5f, 0}, {0, 30}, {0, 10})->AddComponent<Text>();
    status->alignment = TextAnchor::MiddleCenter;

    // The list: 300 units tall, items 24 to 48 tall.
    auto listObj = MakeRect("List", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {400, 300}, {0, 0});
    listObj->AddComponent<Image>()->color = {0.1f, 0.11f, 0.14f, 1};
    auto viewport = MakeRect("Viewport", &listObj->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {});
    viewport->AddComponent<RectMask2D>();
    auto content = MakeRect("Content", &viewport->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {});
    auto pane = listObj->AddComponent<ScrollPane>();
    // The cast holds because MakeRect creates its objects with a RectTransform. The same goes for
    // the content and the handle below.
    pane->viewport = std::static_pointer_cast<RectTransform>(viewport->transform().shared_from_this());
    pane->content = std::static_pointer_cast<RectTransform>(content->transform().shared_from_this());
    // A scroll bar along the list's right edge: its handle shows where the view is.
    auto barObj = MakeRect("Scrollbar", &listObj->transform(), {1, 0}, {1, 1}, {0, 0.5f}, {12, 0}, {6, 0});
    barObj->AddComponent<Image>()->color = {0.14f, 0.16f, 0.2f, 1};
    auto slidingArea = MakeRect("Sliding Area", &barObj->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {});
    auto handle = MakeRect("Handle", &slidingArea->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {});
    handle->AddComponent<Image>()->color = {0.55f, 0.6f, 0.7f, 1};
    auto bar = barObj->AddComponent<Scrollbar>();
    bar->direction = Scrollbar::Direction::BottomToTop;
    bar->handleRect = std::static_pointer_cast<RectTransform>(handle->transform().shared_from_this());
    pane->verticalScrollbar = bar;
    // The name "row" is the key by which the item callback asks for an instance, so the two must
    // change together. The anchors stretch the row across its parent and hang it from the top
    // edge.
    auto templ = MakeRect("row", root, {0, 1}, {1, 1}, {0.5f, 1}, {0, 30}, {});
    // A row's band leaves a line of the list's colour between rows.
    MakeRect("Band", &templ->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {-4, -2}, {})
        ->AddComponent<Image>()->color = {0.2f, 0.23f, 0.3f, 1};
    // The callback finds this child by the name "Text" and uses the result without a check, so
    // renaming the child breaks each row.
    auto rowText = MakeRect("Text", &templ->transform(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {-8, 0}, {})->AddComponent<Text>();
    rowText->alignment = TextAnchor::MiddleLeft;
    rowText->fontSize = 16;
    auto list = listObj->AddComponent<LoopListView>();
    list->mItemPrefabDataList.push_back({templ, 0, 0, 4});
    // Called with an item index to fill one row. An instance may have shown another item before,
    // so both the height and the text are set on each call. Item 3, for example, gets 3 * 37 =
    // 111, 111 % 25 = 11, and so 35 units.
    list->InitListView(static_cast<int>(count), [](LoopListView* lv, int index) -> Ref<LoopListItem> {
        auto item = lv->NewListViewItem("row");
        if (!item) return nullptr;
        const float size = Quillan::ListDemo::RowSize(index);
        // The width of 0 adds nothing to the stretched anchors, so the row stays as wide as its
        // parent; only the height differs from item to item.
        item->CachedRectFrame()->setSizeDelta({0, size});
        auto text = item->transform().Find("Text")->sceneObject().GetComponent<Text>();
        // The longest text has an eight-digit index (99999999) and a two-digit height, 33
        // characters in all, so it fits with room to spare.
        char buf[64];
        std::snprintf(buf, sizeof buf, "  item %6d   (%2.0f units tall)", index, size);
        text->setText(buf);
        return item;
    });

    // The gestures: (from y, to y, seconds). Dragging upwards shows later items.
    struct Drag { float from, to, seconds; const char* what; };
    // The distance over the time sets the speed: 220 units in 0.6 s is about 367 units a second,
    // while the last flick covers 300 in 0.1 s, or 3000 a second.
    const Drag drags[] = {
        {200, 420, 0.6f, "drag up slowly"},
        {200, 420, 0.6f, "drag up again"},
        {150, 450, 0.15f, "flick up (inertia carries on)"},
        {420, 250, 0.5f, "drag down"},
        {150, 450, 0.1f, "flick up hard"},
    };
    // Pooled instances are counted as the content's children that are not shown: 12 children with
    // 9 shown give "3 pooled". GetShownItemByIndex takes a place among the shown items, not an
    // item index, so the first and last places give the range. With none shown, the last place
    // would be -1, hence the test.
    auto describe = [&] {
        int shown = list->ShownItemCount();
        int objects = static_cast<int>(content->transform().childCount());
        std::string s = "exist: ";
        if (shown > 0) {
            s += "items " + std::to_string(list->GetShownItemByIndex(0)->ItemIndex()) + ".." +
                 std::to_string(list->GetShownItemByIndex(shown - 1)->ItemIndex());
        } else {
            s += "none";
        }
        s += " (" + std::to_string(shown) + " shown, " + std::to_string(objects - shown) + " pooled)";
        return s;
    };

    options.inputFd = -1;  // nothing to answer here; keys stay with the terminal
    TerminalFrontEnd fe(options);
    bool live = fe.terminalMode();
    if (live) fe.Attach();
    std::string windowError, windowWarning;
    auto window = Quillan::Frontend::OpenWindow(windowChoice, windowError, windowWarning);
    if (!windowError.empty()) return Quillan::Cli::UsageError(kProgram, windowError);
    if (!windowWarning.empty()) Quillan::Cli::Warning(kProgram, windowWarning);
    bool closed = false;
    if (window) {
        // With onClose set, closing the window just raises this flag; otherwise the front end
        // would ask the application to quit. The flag is read after the drags and the jump, so
        // closing early does not cut them short.
        window->onClose = [&closed] { closed = true; };
        window->Attach();
    }

    auto& es = EventSystem::current();
    const double frame = 1.0 / 30;
    // Steps the engine until its clock has moved on by `seconds`. With --fast each step advances
    // the virtual clock by a thirtieth of a second and nothing waits; otherwise the sleep paces
    // the loop against the real clock. The status is set before each step and once more at the
    // end, so a snapshot taken next shows the final state.
    auto runFor = [&](double seconds) {
        double until = Runtime::clock().Now() + seconds;
        while (Runtime::clock().Now() < until) {
            status->setText(describe());
            if (fast) Runtime::StepFor(frame);
            else {
                Runtime::Step();
                std::this_thread::sleep_for(std::chrono::duration<double>(frame));
            }
        }
        status->setText(describe());
    };
    // Prints the terminal front end's lines under a heading. In live mode the front end draws on
    // the terminal itself, so printing here would disturb its picture.
    auto snapshot = [&](const char* what) {
        if (live) return;
        std::printf("== %s ==\n", what);
        for (auto& line : fe.ScreenLines()) std::printf("%s\n", line.c_str());
        // Setting the variable, even to an empty value, adds the vertical extent of each text in
        // world units.
        if (std::getenv("LISTDEMO_DEBUG"))
            for (auto& t : canvas->GetComponentsInChildren<Text>(false)) {
                auto c = static_cast<RectTransform&>(t->transform()).GetWorldCorners();
                std::printf("  [%s] %.1f..%.1f\n", t->text().c_str(), c[0].y, c[1].y);
            }
        std::printf("\n");
        // Output to a pipe or file is buffered, so without this the snapshot would appear late.
        std::fflush(stdout);
    };

    // Gives the list a few frames to lay itself out before it is first printed.
    runFor(0.3);
    snapshot("start");
    for (const Drag& d : drags) {
        // The gesture starts slightly in the future. The run below lasts 1.5 s longer than the
        // gesture, which leaves 1.45 s after its end for the list to coast: a 0.15 s flick ends at
        // 0.2 s of a 1.65 s run.
        double t = Runtime::clock().Now() + 0.05;
        // The gestures are written for an 800x600 screen; the window may be larger.
        Canvas::UpdateAll();
        Rect listRect = listObj->GetComponent<Image>()->screenRect();
        float scale = canvas->GetComponent<Canvas>()->effectiveScaleFactor();
        // Maps a design height to the screen, measured from the list's centre, as 300 is the
        // middle of the 600-unit layout. At a scale of 2, y = 420 lies 240 pixels above the
        // centre. The rectangle and scale are read anew for each drag, since the window can be
        // resized between them.
        auto at = [&](float y) { return Vector2{listRect.center().x, listRect.center().y + (y - 300) * scale}; };
        es.InjectDrag(at(d.from), at(d.to), t, d.seconds, 12);
        runFor(d.seconds + 1.5);
        snapshot(d.what);
    }
    list->MovePanelToItemIndex(static_cast<int>(count / 2), 0);
    runFor(0.5);
    snapshot("jump to the middle");
    // The window stays for the user's own drags and wheel until it is closed.
    if (window && window->window() && !fast) {
        status->setText(describe());
        while (!closed) runFor(0.1);
    }
    if (window) {
        // Finish needs the renderer, so it comes before the reset. A screenshot that fails is
        // reported as a warning and leaves the exit code at 0.
        if (std::string e = window->Finish(); !e.empty()) Quillan::Cli::Warning(kProgram, e);
        window.reset();
    }
    // Detaching first leaves the terminal free for the closing line, which is printed in live mode
    // too, where the snapshots print nothing.
    if (live) fe.Detach();
    std::printf("%s\n", describe().c_str());
    Runtime::Reset();
    return 0;
}
