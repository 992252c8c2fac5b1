// Frame-stepped routines: every kind of wait, nesting, failures, stopping.

#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "tests/engine/Recorder.h"

namespace virel::test {
namespace {

// Members are public because the routines and stoppers below are lambdas that reach the fixture
// through a pointer or reference.
class RoutineTest : public ::testing::Test {
public:
    void SetUp() override {
        Runtime::Reset();
        obj = SceneObject::Create("Host");
        host = obj->AddComponent<Recorder>();
        host->logUpdates = false;
    }
    void TearDown() override { Runtime::Reset(); }
    // Frame numbers at which each step of a routine ran.
    std::vector<std::int64_t> at;
    // Frame 0 means that the step ran inside StartCoroutine, before any frame was stepped.
    void Mark() { at.push_back(Time::frameCount()); }
    Ref<SceneObject> obj;
    Ref<Recorder> host;
};

// Something a routine can wait on directly: co_await polls IsDone until it returns true.
struct Flag {
    bool done = false;
    bool IsDone() const { return done; }
};

TEST_F(RoutineTest, WaitsResumeOnTheRightFrame) {
    // Each step advances 0.1 s of clock time.
    struct Case {
        const char* name;
        std::function<Routine(RoutineTest*)> body;
        std::vector<std::int64_t> expected;
    };
    bool flag = false;
    auto flagObj = std::make_shared<Flag>();
    Flag plain;
    std::vector<Case> cases = {
        {"NextFrame",
         [](RoutineTest* t) -> Routine {
             t->Mark();
             co_await NextFrame{};
             t->Mark();
             co_await NextFrame{};
             t->Mark();
         },
         {0, 1, 2}},
        {"WaitForSeconds",
         [](RoutineTest* t) -> Routine {
             // Two steps make 0.2 s, which is short of 0.25 s; the third makes 0.3 s, so the wait
             // ends on frame 3.
             co_await WaitForSeconds{0.25f};
             t->Mark();
         },
         {3}},
        {"WaitForSecondsZeroStillYields",
         [](RoutineTest* t) -> Routine {
             // A wait of zero still gives up the current frame and resumes on the next.
             co_await WaitForSeconds{0};
             t->Mark();
         },
         {1}},
        {"WaitForSecondsRealtime",
         [](RoutineTest* t) -> Routine {
             // 0.1 s is too short and 0.2 s is enough, hence frame 2.
             co_await WaitForSecondsRealtime{0.15f};
             t->Mark();
         },
         {2}},
        {"WaitUntilTrueDoesNotSuspend",
         [](RoutineTest* t) -> Routine {
             // The predicate is tested before suspending, so the routine runs straight on in frame
             // 0.
             co_await WaitUntil{[] { return true; }};
             t->Mark();
         },
         {0}},
        {"WaitUntil",
         [&flag](RoutineTest* t) -> Routine {
             // The outer capture lives in the lambda object, not in the coroutine frame. It stays
             // valid because the table of cases outlives the routine.
             co_await WaitUntil{[&flag] { return flag; }};
             t->Mark();
         },
         {4}},
        {"WaitWhile",
         [&flag](RoutineTest* t) -> Routine {
             co_await WaitWhile{[&flag] { return !flag; }};
             t->Mark();
         },
         {4}},
        {"PollableByReference",
         [&plain](RoutineTest* t) -> Routine {
             // The awaited object is not copied: the loop below sets done on the original and the
             // routine sees it.
             co_await plain;
             t->Mark();
         },
         {4}},
        {"PollableBySharedPointer",
         [flagObj](RoutineTest* t) -> Routine {
             co_await flagObj;
             t->Mark();
         },
         {4}},
        {"NestedRoutine",
         [](RoutineTest* t) -> Routine {
             auto child = [](RoutineTest* tt) -> Routine {
                 tt->Mark();
                 co_await NextFrame{};
                 tt->Mark();
             };
             // The child marks frame 0 when it is started and frame 1 when it resumes and ends,
             // and the parent goes on at once within that frame.
             co_await child(t);
             t->Mark();  // the same frame the child finished
         },
         {0, 1, 1}},
        {"NestedRoutineThatNeverWaits",
         [](RoutineTest* t) -> Routine {
             auto child = [](RoutineTest* tt) -> Routine {
                 tt->Mark();
                 co_return;
             };
             co_await child(t);
             t->Mark();
         },
         {0, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own reset so that frame numbers count from 0 again, and the host has
        // to be made anew after it.
        Runtime::Reset();
        obj = SceneObject::Create("Host");
        host = obj->AddComponent<Recorder>();
        at.clear();
        flag = false;
        flagObj->done = false;
        plain.done = false;
        auto h = host->StartCoroutine(c.body(this));
        for (int frame = 1; frame <= 6; ++frame) {
            // Set before the fourth step, so routines waiting on a flag resume on frame 4.
            if (frame == 4) flag = flagObj->done = plain.done = true;
            Runtime::StepFor(0.1);
        }
        EXPECT_EQ(at, c.expected);
        EXPECT_FALSE(h.IsRunning());
    }
}

TEST_F(RoutineTest, PredicatesOwningTheirCapturesAreReleasedOnce) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weak = token;
    // The token goes in as a parameter, which the coroutine frame keeps. The lambda itself is a
    // temporary that dies with this statement, so a capture would dangle at the first resume.
    host->StartCoroutine([](std::shared_ptr<int> t) -> Routine {
        auto ready = [t] { return *t > 0; };
        co_await WaitUntil{ready};
        auto busy = [t] { return *t < 2; };
        co_await WaitWhile{busy};
    }(token));
    // With 0 the first wait holds. Setting 1 ends it, and the second wait then holds as 1 < 2.
    // Setting 2 ends the routine.
    Runtime::StepFor(0.1);
    *token = 1;
    Runtime::StepFor(0.1);
    *token = 2;
    Runtime::StepFor(0.1);
    // Only the test's own reference may remain: a leaked predicate would leave the count higher,
    // and one released twice would bring it lower.
    EXPECT_EQ(token.use_count(), 1);
    token.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(RoutineTest, TemporariesInTheAwaitExpressionAreReleasedOnce) {
    auto flag = std::make_shared<Flag>();
    std::weak_ptr<Flag> weak = flag;
    auto make = [&flag] { return std::shared_ptr<Flag>(flag); };
    std::string seen;
    host->StartCoroutine([](auto maker, std::string& out) -> Routine {
        co_await maker();  // a shared_ptr temporary
        auto child = [](std::string text, std::string& o) -> Routine {
            co_await NextFrame{};
            o += text;
        };
        // Forty characters are too many for the inline buffer of the common standard libraries, so
        // the string owns heap memory that must be freed exactly once.
        co_await child(std::string(40, 'x'), out);  // a Routine temporary with a string argument
    }(make, seen));
    Runtime::StepFor(0.1);
    flag->done = true;
    for (int i = 0; i < 3; ++i) Runtime::StepFor(0.1);
    EXPECT_EQ(seen, std::string(40, 'x'));
    flag.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(RoutineTest, GameTimeFollowsTimeScale) {
    Time::setTimeScale(0.5f);
    bool done = false;
    host->StartCoroutine([](bool& d) -> Routine {
        co_await WaitForSeconds{1.0f};
        d = true;
    }(done));
    // At half speed each step adds 0.05 s of game time: 19 steps make 0.95 s, and the twentieth
    // reaches the full second.
    for (int i = 0; i < 19; ++i) Runtime::StepFor(0.1);
    EXPECT_FALSE(done);
    Runtime::StepFor(0.1);
    EXPECT_TRUE(done);
    Time::setTimeScale(0);
    bool real = false;
    host->StartCoroutine([](bool& d) -> Routine {
        co_await WaitForSecondsRealtime{0.3f};
        d = true;
    }(real));
    for (int i = 0; i < 3; ++i) Runtime::StepFor(0.1);
    EXPECT_TRUE(real);  // unscaled time runs while the game is paused
}

// An exception passes from a nested routine to the one awaiting it and ends both, while an
// unrelated routine on the same host runs on.
TEST_F(RoutineTest, ExceptionEndsTheRoutineAndItsParentsOnly) {
    LogCapture log;
    bool parentContinued = false, otherRan = false;
    auto child = []() -> Routine {
        co_await NextFrame{};
        throw std::runtime_error("routine failed");
    };
    auto h = host->StartCoroutine([](auto childFn, bool& cont) -> Routine {
        co_await childFn();
        cont = true;
    }(child, parentContinued));
    host->StartCoroutine([](bool& ran) -> Routine {
        co_await NextFrame{};
        co_await NextFrame{};
        ran = true;
    }(otherRan));
    Runtime::StepFor(0.1);
    Runtime::StepFor(0.1);
    EXPECT_FALSE(h.IsRunning());
    EXPECT_FALSE(parentContinued);
    EXPECT_TRUE(otherRan);
    // Two routines ended, but the exception is logged only once.
    ASSERT_EQ(log.Count("routine failed"), 1u);
    EXPECT_EQ(log.Lines()[0].level, LogLevel::Exception);
}

TEST_F(RoutineTest, StoppingEndsRoutinesAndRunsTheirDestructors) {
    // A local of this type lives in the coroutine frame, so its count rises when the frame is
    // destroyed, even though the loop around it never ends.
    struct Guard {
        int* count;
        ~Guard() { ++*count; }
    };
    int destroyed = 0, steps = 0;
    auto forever = [](int& count, int& s) -> Routine {
        Guard g{&count};
        for (;;) {
            ++s;
            co_await NextFrame{};
        }
    };
    struct Stopper {
        const char* name;
        std::function<void(RoutineTest&, const RoutineHandle&)> stop;
        bool endsAtOnce;  // false: at the end of the frame
    };
    std::vector<Stopper> stoppers = {
        {"StopCoroutine", [](RoutineTest& t, const RoutineHandle& h) { t.host->StopCoroutine(h); }, true},
        {"StopAll", [](RoutineTest& t, const RoutineHandle&) { t.host->StopAllCoroutines(); }, true},
        {"Deactivate", [](RoutineTest& t, const RoutineHandle&) { t.obj->SetActive(false); }, true},
        {"DestroyImmediate", [](RoutineTest& t, const RoutineHandle&) { Object::DestroyImmediate(t.host); }, true},
        {"Destroy", [](RoutineTest& t, const RoutineHandle&) { Object::Destroy(t.obj); }, false},
    };
    for (auto& s : stoppers) {
        SCOPED_TRACE(s.name);
        // Called by hand because each way of stopping uses up the host. The counters are cleared
        // after it, so nothing that the reset tears down is counted.
        SetUp();
        destroyed = steps = 0;
        auto h = host->StartCoroutine(forever(destroyed, steps));
        Runtime::StepFor(0.1);
        // One step ran inside StartCoroutine and one in the first frame.
        EXPECT_EQ(steps, 2);
        s.stop(*this, h);
        EXPECT_EQ(h.IsRunning(), !s.endsAtOnce);
        Runtime::StepFor(0.1);
        Runtime::StepFor(0.1);
        EXPECT_FALSE(h.IsRunning());
        EXPECT_EQ(destroyed, 1);
        // Destroy takes effect at the end of the next frame, so the routine gets one more step
        // there, making 3.
        EXPECT_EQ(steps, s.endsAtOnce ? 2 : 3);
    }
}

TEST_F(RoutineTest, InactiveObjectCannotStartRoutines) {
    obj->SetActive(false);
    LogCapture log;
    auto h = host->StartCoroutine([]() -> Routine { co_return; }());
    EXPECT_FALSE(h.IsRunning());
    EXPECT_TRUE(log.Contains("Coroutine couldn't be started"));
}

TEST_F(RoutineTest, RoutineStoppingItselfAndAwaitingAStartedOne) {
    RoutineHandle self;
    int after = 0;
    // The handle is passed by reference because it is assigned only after StartCoroutine returns.
    // The routine first reads it a frame later; a copy taken now would be the empty handle.
    self = host->StartCoroutine([](Recorder* h, RoutineHandle& me, int& a) -> Routine {
        co_await NextFrame{};
        // A running coroutine can't be destroyed from within, so this call returns and the routine
        // ends at its next wait, before the increment.
        h->StopCoroutine(me);
        co_await NextFrame{};
        ++a;
    }(host.get(), self, after));
    auto worker = host->StartCoroutine([]() -> Routine {
        co_await WaitForSeconds{0.3f};
    }());
    bool waited = false;
    host->StartCoroutine([](RoutineHandle w, bool& d) -> Routine {
        // The worker's 0.3 s are up on the third frame, and the waiter must resume in that frame
        // and not in the one after.
        co_await w;
        d = true;
    }(worker, waited));
    for (int i = 0; i < 2; ++i) Runtime::StepFor(0.1);
    EXPECT_FALSE(waited);
    Runtime::StepFor(0.1);
    EXPECT_TRUE(waited);  // in the same pass in which the awaited one ended
    Runtime::StepFor(0.1);
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(self.IsRunning());
}

TEST_F(RoutineTest, EngineRoutinesAndEndOfFrame) {
    std::vector<std::string> order;
    host->journal = std::make_shared<Journal>();
    // Started without a host component, so it is tied to no object.
    StartRoutine([](std::vector<std::string>& o) -> Routine {
        co_await WaitForEndOfFrame{};
        o.push_back("end-of-frame");
        co_await NextFrame{};
        o.push_back("next");
    }(order));
    // The hook marks the late phase, to show that the end-of-frame wait resumes after it. It is
    // removed after one step so that it appears only once in the order.
    int hook = Runtime::AddHook(FramePhase::Late, [&] { order.push_back("late-hook"); });
    Runtime::StepFor(0.1);
    Runtime::RemoveHook(hook);
    Runtime::StepFor(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"late-hook", "end-of-frame", "next"}));
}

}  // namespace
}  // namespace virel::test
