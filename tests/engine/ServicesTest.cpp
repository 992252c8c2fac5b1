// Time, delayed calls, frame hooks, reset, application services and stored
// preferences.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "tests/engine/Recorder.h"

namespace fs = std::filesystem;

namespace virel::test {
namespace {

// Drives the engine's process-wide services one frame at a time and checks what each frame leaves
// behind. Runtime::StepFor moves a virtual clock by a given number of seconds and runs one frame,
// so time, delayed calls and hooks can be checked without waiting. Results are read from counters,
// from the Journal a Recorder fills and from captured log text. The runtime, clock, hooks,
// application settings and preference cache are global, so the fixture resets the runtime before
// and after each test, and tests about persistence reset it again midway.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { Runtime::Reset(); }
    void TearDown() override { Runtime::Reset(); }
};

TEST_F(ServicesTest, TimeValuesFollowTheClockAndScale) {
    EXPECT_EQ(Time::frameCount(), 0);
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 0.02f);
    Runtime::StepFor(0.1);
    EXPECT_EQ(Time::frameCount(), 1);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.1f);
    EXPECT_FLOAT_EQ(Time::time(), 0.1f);
    // At scale 2 a real step of 0.1 counts as 0.2 of game time: time goes from 0.1 to 0.3, while
    // unscaledTime only reaches 0.2.
    Time::setTimeScale(2);
    Runtime::StepFor(0.1);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.2f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.1f);
    EXPECT_FLOAT_EQ(Time::time(), 0.3f);
    EXPECT_FLOAT_EQ(Time::unscaledTime(), 0.2f);
    // At scale 0 game time stays at 0.3, but real time keeps counting: three steps of 0.1 give 0.3
    // since startup.
    Time::setTimeScale(0);
    Runtime::StepFor(0.1);
    EXPECT_FLOAT_EQ(Time::time(), 0.3f);
    EXPECT_FLOAT_EQ(Time::realtimeSinceStartup(), 0.3f);
    // Moves the clock without running a frame, so only a value read straight from the clock can
    // change.
    Runtime::virtualClock()->Advance(0.05);
    EXPECT_FLOAT_EQ(Time::realtimeSinceStartup(), 0.35f);  // read live, mid-frame
    Time::setTimeScale(1);
    Runtime::StepFor(5.0);  // a long hitch is capped for game time
    EXPECT_NEAR(Time::deltaTime(), Time::maximumDeltaTime(), 1e-6);
}

TEST_F(ServicesTest, FixedStepsAccumulate) {
    auto obj = SceneObject::Create("F");
    auto r = obj->AddComponent<Recorder>();
    r->logUpdates = false;
    struct Step {
        double dt;
        // Running total since the start of the test, not the steps of this frame.
        int fixedTotal;
    };
    // 0.01 + 0.01 = one step; 0.05 -> 0.07 total, three steps; then paused.
    for (auto [dt, expected] : std::vector<Step>{{0.01, 0}, {0.01, 1}, {0.05, 3}, {0.1, 8}}) {
        // With a fixed step of 0.02 the remainder carries over between frames. The last row brings
        // the sum to 0.17, which holds eight whole steps and leaves 0.01.
        Runtime::StepFor(dt);
        EXPECT_EQ(r->fixedUpdates, expected) << "after dt " << dt;
    }
    // A paused game adds nothing to the accumulator, so the 0.01 left over never grows into a
    // ninth step.
    Time::setTimeScale(0);
    Runtime::StepFor(0.1);
    EXPECT_EQ(r->fixedUpdates, 8);
}

// Registers its handler under the name "Tick", the name Invoke is given. invokingInside starts out
// true, so finding it false later proves both that the handler ran and that a one-shot call no
// longer counts as pending while it runs.
class Counter : public Behaviour {
public:
    int ticks = 0;
    bool invokingInside = true;
    Counter() {
        RegisterMessage("Tick", [this] {
            ++ticks;
            invokingInside = IsInvoking("Tick");
        });
    }
};

TEST_F(ServicesTest, DelayedCallsInGameTime) {
    auto obj = SceneObject::Create("I");
    auto c = obj->AddComponent<Counter>();
    // Due at 0.25, so steps of 0.1 reach it only in the third frame, at 0.3.
    c->Invoke("Tick", 0.25f);
    EXPECT_TRUE(c->IsInvoking());
    EXPECT_TRUE(c->IsInvoking("Tick"));
    EXPECT_FALSE(c->IsInvoking("Other"));
    Runtime::StepFor(0.1);
    Runtime::StepFor(0.1);
    EXPECT_EQ(c->ticks, 0);
    Runtime::StepFor(0.1);
    EXPECT_EQ(c->ticks, 1);
    EXPECT_FALSE(c->invokingInside);
    EXPECT_FALSE(c->IsInvoking());

    // Counted from now, the calls fall due at 0.1, 0.3, 0.5, 0.7 and 0.9. Five steps of 0.2 game
    // seconds reach 1.0, one call in each step.
    c->InvokeRepeating("Tick", 0.1f, 0.2f);
    Time::setTimeScale(2);  // 0.2 game seconds per step
    for (int i = 0; i < 5; ++i) Runtime::StepFor(0.1);
    EXPECT_EQ(c->ticks, 1 + 5);
    // The next call would be due at 1.1 and the following step reaches 1.2, so without the cancel
    // there would be a seventh tick.
    c->CancelInvoke("Tick");
    Runtime::StepFor(0.1);
    EXPECT_EQ(c->ticks, 6);

    c->Invoke("Tick", 0.1f);
    c->Invoke("Missing", 0.1f);
    // Without a name it drops every pending call of this behaviour, including the one whose name
    // has no handler.
    c->CancelInvoke();
    EXPECT_FALSE(c->IsInvoking());
    // An unknown name is accepted when scheduled and reported only when the call falls due, which
    // is why a log capture opened after this line still sees the message.
    c->Invoke("Missing", 0.0f);
    LogCapture log;
    Runtime::StepFor(0.1);
    EXPECT_EQ(c->ticks, 6);
    EXPECT_TRUE(log.Contains("'Missing' couldn't be called"));

    // A repeat rate of zero is refused at once: the message is there without a frame having run,
    // and nothing is left pending.
    c->InvokeRepeating("Tick", 0, 0);
    EXPECT_TRUE(log.Contains("repeat rate"));
    EXPECT_FALSE(c->IsInvoking());

    c->Invoke("Tick", 0.1f);
    Object::Destroy(obj);
    // A frame of zero length gives the destruction a frame to take effect in before the call at
    // 0.1 can fall due.
    Runtime::StepFor(0.0);
    Runtime::StepFor(0.2);
    EXPECT_EQ(c->ticks, 6);  // destroyed first: never called
}

TEST_F(ServicesTest, FrameOrderOfHooksAndCallbacks) {
    auto order = std::make_shared<Journal>();
    auto obj = SceneObject::Create("H");
    auto r = obj->AddComponent<Recorder>();
    r->journal = order;
    // Gets the start-up callbacks out of the way, so that the journal cleared next holds one
    // ordinary frame.
    Runtime::StepFor(0.0);
    order->clear();
    std::vector<int> ids;
    // The hooks are added in the reverse of the order they must run in, so the expected order can
    // only come from their phases.
    for (auto [phase, name] : std::vector<std::pair<FramePhase, std::string>>{
             {FramePhase::EndOfFrame, "hook.End"},
             {FramePhase::Late, "hook.Late"},
             {FramePhase::AfterUpdate, "hook.AfterUpdate"},
             {FramePhase::Early, "hook.Early"}})
        ids.push_back(Runtime::AddHook(phase, [order, name = name] { order->push_back(name); }));
    // Exactly one fixed step long, so FixedUpdate appears once.
    Runtime::StepFor(0.02);
    EXPECT_EQ(*order, (Journal{"hook.Early", "r.FixedUpdate", "r.Update", "hook.AfterUpdate", "r.LateUpdate",
                               "hook.Late", "hook.End"}));
    for (int id : ids) Runtime::RemoveHook(id);
    order->clear();
    Runtime::StepFor(0.0);
    // A frame of zero length runs no fixed step, but Update and LateUpdate still run.
    EXPECT_EQ(*order, (Journal{"r.Update", "r.LateUpdate"}));
}

// A service's hook, installed on each use: once per world, again after a Reset.
int g_serviceRuns = 0;
void ServiceHook() { ++g_serviceRuns; }

TEST_F(ServicesTest, AServiceHookRunsOncePerFrameAndIsAddedAgainAfterAReset) {
    g_serviceRuns = 0;
    int id = Runtime::EnsureHook(FramePhase::Early, ServiceHook);
    // Function and phase together identify the hook, so asking again returns the id already given.
    EXPECT_EQ(Runtime::EnsureHook(FramePhase::Early, ServiceHook), id);
    Runtime::StepFor(0);
    EXPECT_EQ(g_serviceRuns, 1);
    // The same function in another phase is another hook.
    Runtime::EnsureHook(FramePhase::Late, ServiceHook);
    Runtime::StepFor(0);
    // One run from the first frame, then two in the second, Early and Late.
    EXPECT_EQ(g_serviceRuns, 3);

    // Reset removes it; the service's next use adds it once more, once.
    Runtime::Reset();
    g_serviceRuns = 0;
    Runtime::StepFor(0);
    EXPECT_EQ(g_serviceRuns, 0);
    Runtime::EnsureHook(FramePhase::Early, ServiceHook);
    Runtime::EnsureHook(FramePhase::Early, ServiceHook);
    Runtime::StepFor(0);
    EXPECT_EQ(g_serviceRuns, 1);

    // Removed, it is added again by the next use.
    Runtime::RemoveHook(Runtime::EnsureHook(FramePhase::Early, ServiceHook));
    Runtime::StepFor(0);
    EXPECT_EQ(g_serviceRuns, 1);
    Runtime::EnsureHook(FramePhase::Early, ServiceHook);
    Runtime::StepFor(0);
    EXPECT_EQ(g_serviceRuns, 2);
}

TEST_F(ServicesTest, HookMayRemoveItselfAndAddAnother) {
    int a = 0, b = 0;
    int idA = 0;
    // idA is captured by reference because the id is known only once AddHook has returned. The
    // hook added from inside already runs in the same frame, so b is 1 after the first frame and 2
    // after the second.
    idA = Runtime::AddHook(FramePhase::Early, [&] {
        ++a;
        Runtime::RemoveHook(idA);
        Runtime::AddHook(FramePhase::Early, [&] { ++b; });
    });
    Runtime::StepFor(0);
    Runtime::StepFor(0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST_F(ServicesTest, FramesDoNotNest) {
    int frames = 0;
    Runtime::AddHook(FramePhase::Early, [&] {
        ++frames;
        // The nested Step only logs a message and returns. If it ran a frame, this hook would be
        // entered again from within itself.
        Runtime::Step();
        EXPECT_THROW(Runtime::Reset(), std::logic_error);
    });
    LogCapture log;
    Runtime::StepFor(0.1);
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(log.Contains("from inside a frame"));
    EXPECT_EQ(Time::frameCount(), 1);
}

TEST_F(ServicesTest, ResetGivesACleanWorld) {
    static int resets = 0;
    static bool registered = false;
    // Listeners stay registered across Reset. The static flag keeps a repeated run in the same
    // process from adding a second one, which would count each Reset twice.
    if (!registered) {
        registered = true;
        Runtime::AddResetListener([] { ++resets; });
    }
    // The fixture's own resets are counted too, so the test compares against the count at this
    // point.
    int before = resets;
    auto obj = SceneObject::Create("Old");
    auto r = obj->AddComponent<Recorder>();
    int hookRuns = 0;
    Runtime::AddHook(FramePhase::Early, [&] { ++hookRuns; });
    Time::setTimeScale(3);
    Application::setVersion("9.9");
    Runtime::StepFor(1);
    Runtime::Reset();
    EXPECT_EQ(resets, before + 1);
    // The references held here keep the component and its journal readable after the world is
    // gone.
    EXPECT_EQ(r->journal->back(), "r.OnDestroy");
    EXPECT_TRUE(obj->IsDestroyed());
    EXPECT_EQ(SceneObject::Find("Old"), nullptr);
    EXPECT_EQ(Time::frameCount(), 0);
    EXPECT_FLOAT_EQ(Time::time(), 0);
    EXPECT_FLOAT_EQ(Time::timeScale(), 1);
    EXPECT_NE(Application::version(), "9.9");
    ASSERT_NE(Runtime::virtualClock(), nullptr);
    Runtime::StepFor(1);
    // The one run is from the frame before the Reset; the frame after it no longer calls the hook.
    EXPECT_EQ(hookRuns, 1);
    EXPECT_TRUE(Runtime::IsMainThread());
}

TEST_F(ServicesTest, ApplicationServices) {
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
    for (auto value : {NetworkReachability::NotReachable, NetworkReachability::ReachableViaCarrierDataNetwork,
                       NetworkReachability::ReachableViaLocalAreaNetwork}) {
        Application::setReachabilityProvider([value] { return value; });
        EXPECT_EQ(Application::internetReachability(), value);
    }
    Application::setPersistentDataPath("/tmp/x-data");
    Application::setStreamingAssetsPath("/tmp/x-packaged");
    EXPECT_EQ(Application::persistentDataPath(), "/tmp/x-data");
    EXPECT_EQ(Application::streamingAssetsPath(), "/tmp/x-packaged");
    Application::setPlatform(RuntimePlatform::Android);
    EXPECT_EQ(Application::platform(), RuntimePlatform::Android);

    auto obj = SceneObject::Create("Q");
    auto r = obj->AddComponent<Recorder>();
    r->logUpdates = false;
    // Focus and pause reach the component at once, before any frame: the journal below has them
    // ahead of Start, which waits for the first frame.
    Application::SetFocus(false);
    Application::SetPause(true);
    int frames = 0;
    Runtime::AddHook(FramePhase::Early, [&] {
        // Quitting in the third frame ends Run after it, with no fourth. The pause set above does
        // not keep frames from running.
        if (++frames == 3) Application::Quit(4);
    });
    Runtime::Run(0);  // the virtual clock does not sleep
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(Application::quitRequested());
    EXPECT_EQ(Application::exitCode(), 4);
    EXPECT_FALSE(Application::isPlaying());
    EXPECT_EQ(*r->journal, (Journal{"r.Awake", "r.OnEnable", "r.Focus:0", "r.Pause:1", "r.Start",
                                    "r.OnApplicationQuit"}));
}

TEST_F(ServicesTest, PreferencesPersistInOneFile) {
    // Seed and process id keep the directories of test processes running side by side apart.
    auto dir = fs::temp_directory_path() / ("virel-prefs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    Application::setPersistentDataPath(dir.string());
    PlayerPrefs::SetString("name", "玩家");
    PlayerPrefs::SetInt("level", 42);
    PlayerPrefs::SetFloat("volume", 0.3f);
    PlayerPrefs::SetInt("gone", 1);
    PlayerPrefs::DeleteKey("gone");
    // Nothing asked for a save: setting a value is enough to write the file.
    ASSERT_TRUE(fs::exists(dir / "prefs.json"));

    Runtime::Reset();  // drops the cache: everything below comes from the file
    Application::setPersistentDataPath(dir.string());
    EXPECT_EQ(PlayerPrefs::GetString("name"), "玩家");
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 42);
    // Compared exactly, so the float must come back from its text form bit for bit.
    EXPECT_EQ(PlayerPrefs::GetFloat("volume"), 0.3f);
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));
    EXPECT_EQ(PlayerPrefs::GetInt("name", -1), -1);  // another type's key gives the fallback
    EXPECT_EQ(PlayerPrefs::GetString("missing", "dflt"), "dflt");
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("level"));

    // A damaged file starts empty with a warning and is replaced on the next write.
    { std::ofstream(dir / "prefs.json") << "{\"entries\": {\"a\": "; }
    Runtime::Reset();
    Application::setPersistentDataPath(dir.string());
    // Opened before the first read, because the file is loaded, and the warning logged, only then.
    LogCapture log;
    EXPECT_EQ(PlayerPrefs::GetInt("a", 5), 5);
    EXPECT_TRUE(log.Contains("unreadable"));
    PlayerPrefs::SetInt("a", 6);
    // Drops the cache once more, so the 6 must come from the rewritten file.
    Runtime::Reset();
    Application::setPersistentDataPath(dir.string());
    EXPECT_EQ(PlayerPrefs::GetInt("a"), 6);
    for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "prefs.json");  // no temporaries left
    fs::remove_all(dir);
}

}  // namespace
}  // namespace virel::test
