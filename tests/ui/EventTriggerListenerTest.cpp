// Gestures derived by the pointer listener, as timed input sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/Time.h"
#include "tests/engine_ui/UiWorld.h"
#include "ui/EventTriggerListener.h"

using namespace virel;
using namespace virel::test;
using Quillan::UI::EventTriggerListener;
using Quillan::UI::UIEventHandle;

namespace {

// Holds a recorded call or an expected one; times are unscaled seconds.
struct Fired {
    std::string name;
    double time;
    Vector2 position;  // of the record; (-1, -1) for an empty record
};

class EventTriggerListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Reset();
        Screen::SetResolution(800, 600);
        canvas = MakeCanvas();
        // The target covers 100 to 300 on both axes, so the default point (150, 150) and the drag
        // point (180, 150) hit it, while (700, 500) misses.
        target = MakeRect("Target", &canvas->transform(), {{0, 0}, {0, 0}, {0, 0}, {200, 200}, {100, 100}});
        // The Image is the graphic that pointer hits are tested against.
        target->AddComponent<Image>();
        listener = EventTriggerListener::Get(target);
        // Makes a recorder for each event. It keeps only the name's pointer, which is enough
        // because the names are string literals.
        auto note = [this](const char* name) {
            return UIEventHandle<PointerEventData>([this, name](const Ref<SceneObject>& go, PointerEventData* d) {
                EXPECT_EQ(go, target);
                fired.push_back({name, Time::unscaledTime(), d ? d->position : Vector2{-1, -1}});
            });
        };
        listener->onDown.AddListener(note("down"));
        listener->onUp.AddListener(note("up"));
        listener->onClick.AddListener(note("click"));
        listener->onDoubleClick.AddListener(note("double"));
        listener->onPress.AddListener(note("press"));
        listener->onBeginDrag.AddListener(note("beginDrag"));
        listener->onEndDrag.AddListener(note("endDrag"));
    }
    void TearDown() override { Runtime::Reset(); }

    Ref<SceneObject> canvas, target;
    Ref<EventTriggerListener> listener;
    std::vector<Fired> fired;
};

struct Step {
    enum Kind { Down, Move, Up } kind;
    double at;
    Vector2 pos{150, 150};
};

struct GestureCase {
    const char* name;
    std::vector<Step> input;
    std::vector<Fired> expected;  // times within one frame
};
void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }

class GestureTest : public EventTriggerListenerTest, public ::testing::WithParamInterface<GestureCase> {};

TEST_P(GestureTest, Derivation) {
    auto& es = EventSystem::current();
    // The whole input is queued before the clock moves; each step is delivered when the run
    // reaches its time.
    for (const Step& s : GetParam().input) {
        switch (s.kind) {
            case Step::Down: es.InjectPointerDown(s.pos, InputButton::Left, s.at); break;
            case Step::Move: es.InjectPointerMove(s.pos, s.at); break;
            case Step::Up: es.InjectPointerUp(s.pos, InputButton::Left, s.at); break;
        }
    }
    // The last expected call comes at 0.80, so running on to 1.5 would also catch late calls that
    // should not happen.
    RunUntil(1.5, 0.01);
    const auto& expected = GetParam().expected;
    // This has to be an ASSERT, because the loop below indexes fired by the expected size. The
    // text listing the actual calls is built only on failure.
    ASSERT_EQ(fired.size(), expected.size()) << [&] {
        std::string s;
        for (auto& f : fired) s += f.name + "@" + std::to_string(f.time) + " ";
        return s;
    }();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].name, expected[i].name) << i;
        // One frame of 0.01 plus a little for rounding.
        EXPECT_NEAR(fired[i].time, expected[i].time, 0.011) << fired[i].name;
        EXPECT_EQ(fired[i].position, expected[i].position) << fired[i].name;
    }
}

// kQ differs from kP so that a row shows which event's record was handed on.
const Vector2 kP{150, 150}, kQ{155, 150}, kNone{-1, -1};

// In TwoSlowTaps the second press at 0.25 restarts the wait, so the first release is reported at
// 0.45 with kP, while the button is still down. The second release at 0.50 comes after that wait
// and is reported at once with kQ. In DoubleTap the release at 0.30 falls within it, so "double"
// replaces up and click. LongPress fires 0.5 s after the press and its release reports nothing; a
// drag drops the click but keeps the up.
INSTANTIATE_TEST_SUITE_P(
    Gestures, GestureTest,
    ::testing::Values(
        GestureCase{"Tap",
                    {{Step::Down, 0.10}, {Step::Up, 0.15, kQ}},
                    {{"down", 0.10, kP}, {"up", 0.30, kQ}, {"click", 0.30, kQ}}},
        GestureCase{"DragTap",
                    {{Step::Down, 0.10}, {Step::Move, 0.12, {180, 150}}, {Step::Up, 0.15, {180, 150}}},
                    {{"down", 0.10, kP},
                     {"beginDrag", 0.12, {180, 150}},
                     {"endDrag", 0.15, {180, 150}},
                     {"up", 0.30, {180, 150}}}},
        GestureCase{"LongPress",
                    {{Step::Down, 0.10}, {Step::Up, 0.80}},
                    {{"down", 0.10, kP}, {"press", 0.60, kNone}}},
        GestureCase{"DoubleTap",
                    {{Step::Down, 0.10}, {Step::Up, 0.15}, {Step::Down, 0.25}, {Step::Up, 0.30, kQ}},
                    {{"down", 0.10, kP}, {"down", 0.25, kP}, {"double", 0.30, kQ}}},
        GestureCase{"TwoSlowTaps",
                    {{Step::Down, 0.10}, {Step::Up, 0.15}, {Step::Down, 0.25}, {Step::Up, 0.50, kQ}},
                    {{"down", 0.10, kP},
                     {"down", 0.25, kP},
                     {"up", 0.45, kP},
                     {"click", 0.45, kP},
                     {"up", 0.50, kQ},
                     {"click", 0.50, kQ}}},
        GestureCase{"TwoTapsFarApart",
                    {{Step::Down, 0.10}, {Step::Up, 0.15}, {Step::Down, 0.60}, {Step::Up, 0.65}},
                    {{"down", 0.10, kP}, {"up", 0.30, kP}, {"click", 0.30, kP},
                     {"down", 0.60, kP}, {"up", 0.80, kP}, {"click", 0.80, kP}}}),
    [](const ::testing::TestParamInfo<GestureCase>& p) { return std::string(p.param.name); });

TEST_F(EventTriggerListenerTest, UnscaledTimeRulesTheGestures) {
    // At this scale the half second before "press" would take five real seconds if it were counted
    // in scaled time, far beyond this run.
    Time::setTimeScale(0.1f);
    EventSystem::current().InjectPointerDown({150, 150}, InputButton::Left, 0.1);
    RunUntil(0.65, 0.01);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].name, "press");
    // No release was injected, so the pressed state still holds.
    EXPECT_TRUE(listener->IsPress());
}

TEST_F(EventTriggerListenerTest, DirectForwardsAndListenerLists) {
    std::vector<std::string> seen;
    auto rec = [&](const char* n) {
        // The auto* parameter lets one recorder serve the pointer, axis and base event types.
        return [&seen, n](const Ref<SceneObject>&, auto*) { seen.push_back(n); };
    };
    listener->onEnter.AddListener(UIEventHandle<PointerEventData>(rec("enter")));
    listener->onExit.AddListener(UIEventHandle<PointerEventData>(rec("exit")));
    listener->onScroll.AddListener(UIEventHandle<PointerEventData>(rec("scroll")));
    listener->onSelect.AddListener(UIEventHandle<BaseEventData>(rec("select")));
    listener->onDeselect.AddListener(UIEventHandle<BaseEventData>(rec("deselect")));
    listener->onMove.AddListener(UIEventHandle<AxisEventData>(rec("move")));
    // Kept in a variable because RemoveListener needs this handle, or a copy of it, to find the
    // entry.
    UIEventHandle<BaseEventData> upd(rec("updateSelect"));
    listener->onUpdateSelect.AddListener(upd);
    auto& es = EventSystem::current();
    // No move comes first: the scroll itself brings the pointer onto the target, so "enter" is
    // expected before "scroll".
    es.InjectScroll({150, 150}, {0, 1}, 0.1);
    es.InjectPointerMove({700, 500}, 0.2);
    RunUntil(0.25);
    es.SetSelectedObject(target);
    Runtime::StepFor(0.01);
    // Removed after a single frame; otherwise the next step would add a second "updateSelect" to
    // the list.
    listener->onUpdateSelect.RemoveListener(upd);
    es.InjectNavigate(MoveDirection::Left);
    Runtime::StepFor(0.01);
    es.SetSelectedObject(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"enter", "scroll", "exit", "select", "updateSelect", "move",
                                              "deselect"}));
    listener->onEnter.RemoveAllListener();
    EXPECT_EQ(listener->onEnter.Count(), 0u);
}

TEST_F(EventTriggerListenerTest, GetReturnsTheSameListener) {
    // SetUp has already called Get on this target, so this call must find that listener and not
    // add another.
    EXPECT_EQ(EventTriggerListener::Get(target), listener);
    EXPECT_EQ(target->GetComponents<EventTriggerListener>().size(), 1u);
    // A null object gives null, with nothing created.
    EXPECT_EQ(EventTriggerListener::Get(Ref<SceneObject>()), nullptr);
    auto other = MakeRect("Other", &canvas->transform(), {});
    auto added = EventTriggerListener::Get(other);
    ASSERT_TRUE(added);
    EXPECT_EQ(other->GetComponent<EventTriggerListener>(), added);
}

TEST_F(EventTriggerListenerTest, RemovingAHandleCopyRemovesIt) {
    int calls = 0;
    UIEventHandle<PointerEventData> h([&](const Ref<SceneObject>&, PointerEventData*) { ++calls; });
    auto copy = h;
    listener->onClick.AddListener(h);
    listener->onClick.AddListener(h);
    // A copy counts as the same handle, and one removal takes out one entry: two were added, so
    // one call remains.
    listener->onClick.RemoveListener(copy);
    listener->onClick.Invoke(target, nullptr);
    EXPECT_EQ(calls, 1);
}

}  // namespace
