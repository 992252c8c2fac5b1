// The behaviour adaptor carrying script behaviours on scene objects.

#include "Fixture.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"
#include "scripting/runtime/ScriptContext.h"
#include "scripting/runtime/Stream.h"

#include <chrono>
#include <thread>

using namespace scripthost_test;
using Adaptor = VirelBehaviourAdapter::Adaptor;

namespace {

// Each test starts with the script assembly loaded and an empty event record. Tests attach script
// types by name, step the engine, then compare the comma-separated names the scripts recorded.
class Adaptors : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        LoadResource();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // script domain without checking it again.
        ASSERT_TRUE(InitQuillan::Success);
        // Drops what loading may have recorded, since several tests compare the whole record
        // exactly.
        ClearEvents();
    }
    // Binds a new script object of `type` onto `go` as the class binding does.
    virel::Ref<Adaptor> Attach(const virel::Ref<virel::SceneObject>& go, const std::string& type) {
        auto a = std::make_shared<Adaptor>();
        go->AddComponent(a);
        // The instance has to be in place before Awake is called by hand below, because Awake runs
        // the script's own callbacks. On an inactive object that call only starts a wait.
        a->SetInstance(InitQuillan::Appdomain, InitQuillan::Appdomain->GetType(type).New(false));
        a->Awake();
        return a;
    }
};

TEST_F(Adaptors, ScriptBehaviourReceivesTheEngineCallbacks) {
    auto go = virel::SceneObject::Create("actor");
    auto a = Attach(go, "HotUpdateScripts.Mover");
    EXPECT_EQ(Events(), "Awake,OnEnable");
    ClearEvents();
    virel::Runtime::StepFor(0.02);
    std::string frame = Events();
    // These are substring checks, so the order and the other events of the frame are left open
    // here.
    for (const char* e : {"Start", "FixedUpdate", "Update", "LateUpdate"})
        EXPECT_NE(frame.find(e), std::string::npos) << frame;
    // "Update" is also part of "FixedUpdate" and "LateUpdate", so this search stops at the first
    // of the three. Start must therefore come before all of them.
    EXPECT_LT(frame.find("Start"), frame.find("Update"));
    ClearEvents();
    // Both switches are forwarded at once: the record is read without a frame in between.
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(Events(), "OnDisable,OnEnable");
    ClearEvents();
    a->OnApplicationPause(true);
    EXPECT_EQ(Events(), "OnApplicationPause:True");
    ClearEvents();
    virel::Object::Destroy(go);
    // Destroy does not finish at the call. The frame step completes it, and only then are
    // OnDisable and OnDestroy looked for.
    virel::Runtime::StepFor(0.02);
    std::string end = Events();
    EXPECT_NE(end.find("OnDisable,OnDestroy"), std::string::npos) << end;
    EXPECT_TRUE(a->destoryed);
}

TEST_F(Adaptors, AnIteratorStartIsSteppedAsARoutine) {
    auto go = virel::SceneObject::Create("actor");
    Attach(go, "HotUpdateScripts.RoutineStart");
    virel::Runtime::Step();
    EXPECT_EQ(Events(), "Start0");
    virel::Runtime::Step();
    EXPECT_EQ(Events(), "Start0,Start1");
    // Three more steps add only Start2: the routine has ended by then, and stepping on neither
    // repeats it nor fails.
    for (int i = 0; i < 3; ++i) virel::Runtime::Step();
    EXPECT_EQ(Events(), "Start0,Start1,Start2");
    // A routine of its behaviour: destroying the object stops it (the frame
    // the destroy completes in still steps it once).
    ClearEvents();
    auto other = virel::SceneObject::Create("other");
    Attach(other, "HotUpdateScripts.RoutineStart");
    virel::Runtime::Step();
    virel::Object::Destroy(other);
    // The first of these steps still yields Start1. Three steps would have been enough to reach
    // Start2, so its absence shows that the routine was stopped.
    for (int i = 0; i < 3; ++i) virel::Runtime::Step();
    EXPECT_EQ(Events(), "Start0,Start1");
}

TEST_F(Adaptors, OneParameterFormsAreTheCallbacks) {
    auto go = virel::SceneObject::Create("actor");
    auto a = Attach(go, "HotUpdateScripts.Mover");
    ClearEvents();
    struct Case { const char* callback; const char* expected; };
    // The first two callbacks record the string they were sent. For OnTriggerExit, nothing may be
    // recorded and nothing may fail.
    for (const Case& c : {Case{"OnTriggerEnter", "OnTriggerEnter:hit"}, Case{"OnCollisionExit", "OnCollisionExit:hit"},
                          Case{"OnTriggerExit", ""}}) {
        ClearEvents();
        // std::any hands its content back only under the exact type it was stored with, so the
        // string is cast to MonoObject* before being wrapped.
        MonoObject* arg = reinterpret_cast<MonoObject*>(InitQuillan::Appdomain->NewString("hit"));
        go->SendMessage(c.callback, std::any(arg), virel::SendMessageOptions::DontRequireReceiver);
        EXPECT_EQ(Events(), c.expected) << c.callback;
    }
    ClearEvents();
    void* args[] = {InitQuillan::Appdomain->NewString("direct")};
    // Calls the adaptor directly, without SendMessage, with an argument array in place of a single
    // std::any. The script must see the same kind of call.
    a->Forward("OnTriggerEnter", args);
    EXPECT_EQ(Events(), "OnTriggerEnter:direct");
}

TEST_F(Adaptors, QBehaviourGetsNoCallbacks) {
    auto go = virel::SceneObject::Create("quiet");
    auto a = Attach(go, "HotUpdateScripts.Quiet");
    EXPECT_TRUE(a->isQBehaviour);
    // Several frames pass, so an Update that was forwarded would have had its chance to show up.
    for (int i = 0; i < 3; ++i) virel::Runtime::StepFor(0.02);
    // Awake is the adaptor's own activation, not a forwarded callback.
    std::string events = Events();
    EXPECT_EQ(events.find("Quiet.Update"), std::string::npos) << events;
}

TEST_F(Adaptors, AwakeWaitsForAnInactiveObject) {
    auto go = virel::SceneObject::Create("sleeper");
    go->SetActive(false);
    auto a = Attach(go, "HotUpdateScripts.Mover");
    // Attach has already called Awake, but on an inactive object that only starts the wait:
    // isAwaking is set while awaked stays false.
    EXPECT_TRUE(a->isAwaking);
    EXPECT_FALSE(a->awaked);
    for (int i = 0; i < 5; ++i) virel::Runtime::StepFor(0.05);
    EXPECT_EQ(Events(), "");
    // The count is static, shared by all adaptors, so it also shows a wait left behind by an
    // object that is gone.
    EXPECT_EQ(Adaptor::PendingAwakeCount(), 1u);
    go->SetActive(true);
    // Activation alone is not relied on here; a frame is stepped so that the waiting Awake can go
    // on.
    virel::Runtime::StepFor(0.05);
    std::string events = Events();
    // rfind with position 0 is a prefix test: Awake and OnEnable must come first, and other
    // callbacks of the same frame may follow.
    EXPECT_EQ(events.rfind("Awake,OnEnable", 0), 0u) << events;
    EXPECT_EQ(Adaptor::PendingAwakeCount(), 0u);
    EXPECT_TRUE(a->awaked);
}

TEST_F(Adaptors, DestroyingWhileWaitingEndsTheAwakeRoutine) {
    auto go = virel::SceneObject::Create("gone");
    go->SetActive(false);
    Attach(go, "HotUpdateScripts.Mover");
    virel::Object::Destroy(go);
    // The object never became active, so no callback may run, not even OnDestroy, and the wait
    // must not outlive it.
    for (int i = 0; i < 4; ++i) virel::Runtime::StepFor(0.05);
    EXPECT_EQ(Events(), "");
    EXPECT_EQ(Adaptor::PendingAwakeCount(), 0u);
}

TEST_F(Adaptors, InheritedCallbacksAndTheHostCounterpart) {
    auto go = virel::SceneObject::Create("heir");
    auto a = Attach(go, "HotUpdateScripts.Derived");
    virel::Runtime::StepFor(0.02);
    // Derived is the attached type, yet the recorded Update is the one of its base, so the method
    // lookup has to go up the class chain.
    EXPECT_NE(Events().find("Base.Update"), std::string::npos);
    // The script answers with the name of the scene object it sits on, which shows that the
    // instance can reach its host side.
    EXPECT_EQ(InitQuillan::Appdomain->Invoke(a->instance, "Where").As<std::string>(), "heir");
}

TEST_F(Adaptors, TextForm) {
    struct Case { const char* type; const char* text; };
    // Named supplies its own text, while Plain falls back to the full type name.
    for (const Case& c : {Case{"HotUpdateScripts.Named", "named!"}, Case{"HotUpdateScripts.Plain", "HotUpdateScripts.Plain"}}) {
        auto go = virel::SceneObject::Create("t");
        EXPECT_EQ(Attach(go, c.type)->ToString(), c.text);
    }
    // An adaptor without an instance must still give a text, here one that contains its own class
    // name.
    Adaptor empty;
    EXPECT_NE(empty.ToString().find("VirelBehaviourAdapter"), std::string::npos) << empty.ToString();
}

TEST_F(Adaptors, ResetLooksMethodsUpAgain) {
    auto go = virel::SceneObject::Create("r");
    auto a = Attach(go, "HotUpdateScripts.Mover");
    virel::Runtime::StepFor(0.02);
    // Replaces the instance on an adaptor that has already looked up and called Mover's methods.
    // Lookups kept from Mover would miss Base.Update or still call LateUpdate, which Mover records
    // and Derived does not.
    a->SetInstance(InitQuillan::Appdomain, InitQuillan::Appdomain->GetType("HotUpdateScripts.Derived").New(false));
    ClearEvents();
    virel::Runtime::StepFor(0.02);
    std::string events = Events();
    EXPECT_NE(events.find("Base.Update"), std::string::npos) << events;
    EXPECT_EQ(events.find("LateUpdate"), std::string::npos) << events;
}

}  // namespace

#include "engine/Routine.h"
#include "scripting/adaptors/FrameRoutineAdapter.h"

namespace {

// The shared pointer is taken by value, so the coroutine frame holds its own reference and the
// enumerator's adaptor stays alive across suspensions.
virel::Routine StepScript(std::shared_ptr<FrameRoutineAdapter::Adaptor> routine) { co_await routine; }

TEST_F(Adaptors, EngineRoutinesStepScriptEnumerators) {
    int three = 3;
    // Mono expects value-type arguments as pointers to the value, hence the address of the int.
    void* args[] = {&three};
    auto e = InitQuillan::Appdomain->InvokeStatic("HotUpdateScripts.Program", "Steps", args);
    auto* adaptor = InitQuillan::Appdomain->registrations().FindAdaptor(e.type());
    ASSERT_NE(adaptor, nullptr);
    EXPECT_EQ(adaptor->AdaptorTypeName(), "FrameRoutineAdapter::Adaptor");
    // The adaptor returns its host object in a std::any; the cast throws if the stored type is not
    // exactly this shared pointer.
    auto routine = std::any_cast<std::shared_ptr<FrameRoutineAdapter::Adaptor>>(
        adaptor->CreateCLRInstance(*InitQuillan::Appdomain, e));
    EXPECT_EQ(routine->ToString(), e.type().fullName());
    auto handle = virel::StartRoutine(StepScript(routine));
    for (int i = 0; i < 5; ++i) virel::Runtime::StepFor(0.02);
    std::string events = Events();
    // One step per frame, then the end.
    EXPECT_NE(events.find("step0@"), std::string::npos) << events;
    EXPECT_NE(events.find(",done"), std::string::npos) << events;
    // Skips the six characters of "step0@" and reads digits up to the next comma. With
    // "step0@12,step1@13" this gives 12 and 13, and the check below wants them exactly one apart.
    auto f0 = std::stoi(events.substr(events.find("step0@") + 6));
    auto f1 = std::stoi(events.substr(events.find("step1@") + 6));
    EXPECT_EQ(f1, f0 + 1) << events;
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(Adaptors, AwaitedScriptWorkContinuesOnTheMainThread) {
    InitQuillan::Appdomain->InvokeStatic("HotUpdateScripts.Program", "Later");
    InitQuillan::Appdomain->InvokeStatic("HotUpdateScripts.Program", "Delayed");
    // Both calls have returned, but only the part of Later before its await has run; Delayed has
    // recorded nothing yet.
    EXPECT_EQ(Events(), "before");
    virel::Runtime::StepFor(0.02);
    EXPECT_EQ(Events(), "before,after:True");
    // The timer completes on another thread; the continuation waits for a frame.
    for (int i = 0; i < 100 && Events().find("delayed") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        virel::Runtime::StepFor(0.02);
    }
    EXPECT_EQ(Events(), "before,after:True,delayed:True");
}

// The frame context is made current on a domain's fresh thread without a
// managed call, and through one when the thread already has an execution
// context: both ways give the same context, and the earlier context's data stays.
TEST_F(Adaptors, TheFrameContextIsCurrentWhetherOrNotTheThreadHadAContext) {
    // The three fields are the current context's type or "none", whether a continuation ran
    // "inline" or "later", and the held call data or "-".
    EXPECT_EQ(InitQuillan::Appdomain->InvokeStatic("HotUpdateScripts.Program", "ContextState").As<std::string>(),
              "Quillan.Core.FrameSynchronizationContext|inline|-");
    auto other = Quillan::Interp::Domain::Create("held");
    Quillan::Interp::MemoryInputStream image(ReadFile(kDir + "HotUpdateScripts.dll"));
    other->LoadAssembly(image);
    // Gives the thread an execution context before Attach, which is the second of the two cases.
    // Attach must then change the first two fields and leave "kept" alone.
    other->InvokeStatic("HotUpdateScripts.Program", "HoldCallData");
    EXPECT_EQ(other->InvokeStatic("HotUpdateScripts.Program", "ContextState").As<std::string>(), "none|later|kept");
    Quillan::Core::ScriptContext::Attach(*other);
    EXPECT_EQ(other->InvokeStatic("HotUpdateScripts.Program", "ContextState").As<std::string>(),
              "Quillan.Core.FrameSynchronizationContext|inline|kept");
    other.reset();
    Quillan::Interp::ScopeDomain back(*InitQuillan::Appdomain);
}

}  // namespace

#include "scripting/adaptors/ExceptionAdapter.h"

namespace {

TEST_F(Adaptors, ScriptExceptionsThroughTheExceptionAdaptor) {
    auto& d = *InitQuillan::Appdomain;
    auto error = d.GetType("HotUpdateScripts.GameError").New();
    auto* adaptor = d.registrations().FindAdaptor(error.type());
    // FindAdaptor returns null for a type without an adaptor, as Holder shows below, so the
    // pointer is checked before use.
    ASSERT_NE(adaptor, nullptr);
    EXPECT_EQ(adaptor->AdaptorTypeName(), "ExceptionAdapter::Adaptor");
    auto host = std::any_cast<std::shared_ptr<ExceptionAdapter::Adaptor>>(adaptor->CreateCLRInstance(d, error));
    // what() returns a C string, so the text has to be compared rather than the pointer.
    EXPECT_STREQ(host->what(), "game over");
    EXPECT_EQ(host->Message(), "game over");
    EXPECT_EQ(host->ToString(), "GameError 7");
    EXPECT_EQ(host->Call("GetType").ToString(), "HotUpdateScripts.GameError");
    EXPECT_TRUE(host->Call("get_InnerException").IsNull());
    // A name that is not forwarded gives a null value instead of throwing, the same result as a
    // getter that returned null.
    EXPECT_TRUE(host->Call("NotForwarded").IsNull());
    // Behaviours are not exceptions: each type finds its own adaptor.
    auto mover = d.GetType("HotUpdateScripts.Mover").New(false);
    EXPECT_EQ(d.registrations().FindAdaptor(mover.type())->AdaptorTypeName(), "VirelBehaviourAdapter::Adaptor");
    EXPECT_EQ(d.registrations().FindAdaptor(d.GetType("HotUpdateScripts.Holder").New().type()), nullptr);
}

}  // namespace

namespace {

TEST_F(Adaptors, FailuresInAwakeAreReportedAndLeaveTheObjectUnawoken) {
    auto go = virel::SceneObject::Create("breaker");
    auto a = Attach(go, "HotUpdateScripts.Breaker");
    EXPECT_FALSE(a->awaked);
    bool reported = false;
    // The failure must be logged at Exception level; searching the text alone would also accept it
    // at another level.
    for (const auto& l : log.Lines())
        reported = reported || (l.level == virel::LogLevel::Exception && l.text.find("awake failed") != std::string::npos);
    EXPECT_TRUE(reported);
    // Switching the object off and on would normally record OnDisable and OnEnable. After a failed
    // Awake neither may reach the script.
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(Events(), "");  // the enable callback waits for a completed Awake
}

TEST_F(Adaptors, AFailingCallbackReachesTheEngineAndTheFrameGoesOn) {
    auto bad = virel::SceneObject::Create("faulty");
    Attach(bad, "HotUpdateScripts.Faulty");
    auto good = virel::SceneObject::Create("good");
    Attach(good, "HotUpdateScripts.Mover");
    ClearEvents();
    // A single frame has to show both results: the error of the failing Update in the log, and the
    // callbacks of the other object in the record.
    virel::Runtime::StepFor(0.02);
    EXPECT_TRUE(log.Contains("update failed"));
    EXPECT_NE(Events().find("Update"), std::string::npos) << Events();
}

}  // namespace
