// The program's redirections of engine members, driven by script code
// compiled by mcs against real engine objects stepped frame by frame.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "core/Log.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "scripting/startup/LoadInterpreter.h"
#include "scripting/startup/ScriptRuntime.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"
#include "scripting/glue/redirections/Handlers.h"
#include "scripting/glue/redirections/Redirections.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/NamedInitializers.h"
#include "scripting/runtime/ScriptException.h"
#include "scripting/runtime/Stream.h"
#include "tests/support/ScriptDomain.h"

namespace {

using Quillan::Interp::Domain;
using Quillan::Interp::ScriptException;
using Quillan::Interp::ScriptObject;
using virel::Ref;
using virel::SceneObject;

// A layer above the script host that registers its own lookups and clones
// over the plain ones, as the class binding does; what it does is faked and
// unset (each test sets the parts it checks).
struct LayerAbove {
    std::function<bool(SceneObject&)> bindPendingOn;
    std::function<void(SceneObject&)> uncopied, beforeCopies;
    std::function<void(SceneObject&, SceneObject&)> afterCopies;
};
LayerAbove& Above() {
    static LayerAbove above;
    return above;
}
void ResetHooks() { Above() = {}; }

void RegisterLayerAbove(Domain& domain) {
    namespace Redirect = Quillan::Helper::Redirect;
    using Quillan::Interp::Handler;
    domain.redirections().Wrap(Redirect::kGetComponentT, [](Handler lookup) -> Handler {
        return [lookup](Quillan::Interp::CallFrame& f) {
            lookup(f);
            if (*static_cast<MonoObject**>(f.result) || !Above().bindPendingOn) return;
            auto request = Redirect::LookupRequestOf(f);
            if (request.object && Above().bindPendingOn(*request.object))
                f.Return<MonoObject*>(Redirect::DoGetComponent(request.type, *request.object, *f.domain));
        };
    });
    Redirect::CloneRecords records;
    records.uncopied = [](SceneObject& o) { if (Above().uncopied) Above().uncopied(o); };
    records.beforeCopies = [](SceneObject& o) { if (Above().beforeCopies) Above().beforeCopies(o); };
    records.afterCopies = [](SceneObject& s, SceneObject& c) { if (Above().afterCopies) Above().afterCopies(s, c); };
    Redirect::UseCloneRecords(domain, records);
}

// The test scripts in a fresh domain: with the whole registration, or with
// the generated host bindings alone.
std::shared_ptr<Domain> LoadScripts(bool fullRegistration) {
    auto domain = quillan_test::LoadScriptDomain("RedirectTests", QUILLAN_BINARY_DIR "/tests/redirections/RedirectTests.dll",
                                                 fullRegistration);
    if (!fullRegistration)
        if (auto init = Quillan::Interp::NamedInitializers::Find(Quillan::Core::LoadInterpreter::kGeneratedBindings))
            init(*domain);
    return domain;
}

class RedirectionTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef QUILLAN_HAVE_GENERATED_BINDINGS
        GTEST_SKIP() << "this build leaves the generated host bindings out";
#endif
        virel::Runtime::Reset();
        ResetHooks();
        domain = LoadScripts(true);
        RegisterLayerAbove(*domain);
    }
    void TearDown() override {
        ResetHooks();
        virel::Time::setTimeScale(1);
        virel::Runtime::Reset();
    }

    template <class... A>
    ScriptObject Call(const char* method, A... args) {
        void* list[] = {Arg(args)..., nullptr};
        return domain->InvokeStatic("RedirectTests.Program", method, std::span<void* const>(list, sizeof...(A)));
    }
    void* Arg(const Ref<SceneObject>& o) { return Quillan::Interp::WrapHost(*domain, o); }
    void* Arg(virel::Transform* t) {
        return t ? Quillan::Interp::WrapHost(*domain, std::static_pointer_cast<virel::Transform>(t->shared_from_this())) : nullptr;
    }
    void* Arg(const ScriptObject& o) { return o.get(); }
    void* Arg(const char* s) { return domain->NewString(s); }
    void* Arg(int* v) { return v; }
    void* Arg(float* v) { return v; }

    std::string Events() { return Call("Events").As<std::string>(); }
    void ClearEvents() { Call("ClearEvents"); }
    Ref<SceneObject> SceneOf(const ScriptObject& behaviour) {
        return std::dynamic_pointer_cast<SceneObject>(Quillan::Interp::HostObjects::Get(Call("SceneObjectOf", behaviour).get()));
    }
    // Steps frames of `dt` until `fragment` shows in the events or `limit` seconds have passed.
    double StepUntil(const std::string& fragment, double limit, double dt = 0.05) {
        double start = virel::Time::realtimeSinceStartup();
        while (Events().find(fragment) == std::string::npos) {
            if (virel::Time::realtimeSinceStartup() - start > limit) return -1;
            virel::Runtime::StepFor(dt);
        }
        return virel::Time::realtimeSinceStartup() - start;
    }
    void StepFor(double seconds, double dt = 0.05) {
        for (double t = 0; t < seconds; t += dt) virel::Runtime::StepFor(dt);
    }

    virel::LogCapture log;
    std::shared_ptr<Domain> domain;
};

std::string ExceptionType(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        return e.typeName();
    }
    return "none";
}

// ---- adding and finding components ------------------------------------------------------

TEST_F(RedirectionTest, AddingAScriptClassRunsAwakeAndEnableBeforeReturningTheScriptObject) {
    auto go = SceneObject::Create("A");
    ScriptObject m = Call("AddMover", go);
    // Awake and OnEnable ran inside the call (Awake before the constructor,
    // so before the field initialisers); the result is the script object.
    EXPECT_EQ(Events(), "Awake:A:0,OnEnable:A,returned:1");
    EXPECT_EQ(m.type().fullName(), "RedirectTests.Mover");
    EXPECT_EQ(Call("ValueOf", m).As<int>(), 7);
    auto adaptors = Quillan::Helper::AdaptorComponentsOf(*go);
    ASSERT_EQ(adaptors.size(), 1u);
    EXPECT_TRUE(adaptors[0].script() == m);
    EXPECT_EQ(SceneOf(m), go);

    // On an inactive object the script wakes when the object becomes active.
    ClearEvents();
    auto sleeping = SceneObject::Create("S");
    sleeping->SetActive(false);
    Call("AddMover", sleeping);
    EXPECT_EQ(Events(), "returned:0");
    sleeping->SetActive(true);
    virel::Runtime::StepFor(0.05);
    EXPECT_EQ(Events(), "returned:0,Awake:S:7,OnEnable:S");

    // The form taking a type; a QBehaviour class gets an adaptor that forwards nothing.
    ClearEvents();
    auto typed = SceneObject::Create("T");
    ScriptObject byType = Call("AddByType", typed, "RedirectTests.Mover");
    EXPECT_EQ(byType.type().fullName(), "RedirectTests.Mover");
    EXPECT_EQ(Events(), "Awake:T:0,OnEnable:T");
    ScriptObject marker = Call("AddMarker", typed);
    EXPECT_EQ(marker.type().fullName(), "RedirectTests.Marker");
    auto list = Quillan::Helper::AdaptorComponentsOf(*typed);
    ASSERT_EQ(list.size(), 2u);
    auto* q = dynamic_cast<VirelBehaviourAdapter::Adaptor*>(list[1].component.get());
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->isQBehaviour);

    // A null type is a null-reference failure in the script.
    EXPECT_EQ(ExceptionType([&] { Call("AddNullType", typed); }), "System.NullReferenceException");
}

TEST_F(RedirectionTest, FindingComponentsByScriptClassHostTypeAndName) {
    auto go = SceneObject::Create("F");
    ScriptObject m = Call("AddMover", go);
    EXPECT_TRUE(Call("GetMover", go) == m);
    EXPECT_TRUE(Call("GetTransform", go).get() == Arg(&go->transform()));
    EXPECT_TRUE(Call("GetByName", go, "Transform").get() == Arg(&go->transform()));
    // A name that is no engine type: the first script type ending with it.
    EXPECT_TRUE(Call("GetByName", go, "Mover") == m);
    EXPECT_TRUE(Call("GetByName", go, "Nothing").IsNull());
    EXPECT_TRUE(Call("GetThroughScript", m).IsNull());
    ScriptObject other = Call("AddByType", go, "RedirectTests.Other");
    EXPECT_TRUE(Call("GetThroughScript", m) == other);
    EXPECT_TRUE(Call("GetByNameThroughScript", m, "Other") == other);

    // A target of another kind is reported and finds nothing.
    log.Clear();
    EXPECT_TRUE(Call("GetFromOdd").IsNull());
    EXPECT_TRUE(log.Contains("[GetComponent错误] 不支持的参数类型：RedirectTests.Odd，请传参SceneObject或继承VirelBehaviour的对象"));

    // A derived class is found by its base class.
    auto d = SceneObject::Create("D");
    ScriptObject derived = Call("AddByType", d, "RedirectTests.Derived");
    EXPECT_TRUE(Call("GetDerivedAsMover", d) == derived);
}

TEST_F(RedirectionTest, AScriptClassPendingAsAClassRecordIsBoundOnLookup) {
    auto go = SceneObject::Create("P");
    // Without a layer above binding records nothing is found.
    EXPECT_TRUE(Call("GetMover", go).IsNull());
    int binds = 0;
    Above().bindPendingOn = [&](SceneObject& o) {
        ++binds;
        EXPECT_EQ(&o, go.get());
        // What the binding manager does for the record: a script object on the object.
        Quillan::Helper::Redirect::DoAddComponent(domain->GetType("RedirectTests.Mover"), o, *domain);
        return true;
    };
    ScriptObject found = Call("GetMover", go);
    EXPECT_EQ(binds, 1);
    ASSERT_FALSE(found.IsNull());
    EXPECT_EQ(found.type().fullName(), "RedirectTests.Mover");
    // Found directly from now on.
    EXPECT_TRUE(Call("GetMover", go) == found);
    EXPECT_EQ(binds, 1);
}

// ---- messages ---------------------------------------------------------------------------------

TEST_F(RedirectionTest, MessagesReachScriptMethodsWithAndWithoutTheArgument) {
    auto go = SceneObject::Create("M");
    Call("AddMover", go);
    ClearEvents();
    int five = 5;
    Call("Send", go, "Hit", &five);
    EXPECT_EQ(Events(), "Hit(5):M,Hit():M");
    EXPECT_TRUE(log.Contains("SendMessage方法被重定向了，会尝试调用热更+本地脚本的'Hit'方法，如果本地没对应，会报错，可忽略"));
    // A script took it, so the engine does not report it as having no receiver.
    EXPECT_FALSE(log.Contains("has no receiver")) << "a script behaviour received Hit";
    Call("Send", go, "NobodyHasThis", &five);
    EXPECT_TRUE(log.Contains("SendMessage NobodyHasThis has no receiver!"));
    // Through a script object's own message member.
    ClearEvents();
    Call("SendFromScript", Call("GetMover", go), "Ping");
    EXPECT_EQ(Events(), "Ping:M");
    // An inactive object's scripts receive nothing.
    ClearEvents();
    go->SetActive(false);
    Call("SendPlain", go, "Ping");
    EXPECT_EQ(Events(), "");
    // A value that does not fit the parameter fails in the caller.
    go->SetActive(true);
    EXPECT_EQ(ExceptionType([&] { Call("SendWrongValue", go); }), "System.ArgumentException");
}

TEST_F(RedirectionTest, UpwardAndDownwardMessagesWalkTheHierarchy) {
    auto grand = SceneObject::Create("G");
    auto parent = SceneObject::Create("P");
    auto child = SceneObject::Create("C");
    auto hidden = SceneObject::Create("H");
    parent->transform().SetParent(&grand->transform());
    child->transform().SetParent(&parent->transform());
    hidden->transform().SetParent(&parent->transform());
    for (auto& o : {grand, parent, child, hidden}) Call("AddMover", o);
    Call("AddByType", parent, "RedirectTests.Other");
    hidden->SetActive(false);
    ClearEvents();

    Call("Upwards", child, "Ping");
    EXPECT_EQ(Events(), "Ping:C,Ping:P,OtherPing:P,Ping:G");
    EXPECT_FALSE(log.Contains("has no receiver"));
    EXPECT_TRUE(log.Contains("SendMessageUpwards方法被重定向了，会尝试调用热更+本地脚本的'Ping'方法，如果本地没对应，会报错，可忽略"));

    ClearEvents();
    int three = 3;
    Call("Broadcast", grand, "Hit", &three);
    EXPECT_EQ(Events(), "Hit(3):G,Hit():G,Hit(3):P,Hit():P,Hit(3):C,Hit():C");
    EXPECT_TRUE(log.Contains("BroadcastMessage方法被重定向了，会尝试调用热更+本地脚本的'Hit'方法，如果本地没对应，会报错，可忽略"));

    // A failure on a descendant is logged and the walk goes on; on the
    // target itself it reaches the caller.
    log.Clear();
    EXPECT_EQ(ExceptionType([&] { Call("BroadcastWrongValue", grand); }), "System.ArgumentException");
    log.Clear();
    ClearEvents();
    Call("BroadcastWrongValue", std::static_pointer_cast<SceneObject>(SceneObject::Create("empty")));
    auto leaf = SceneObject::Create("L");
    auto deep = SceneObject::Create("L2");
    deep->transform().SetParent(&leaf->transform());
    auto deeper = SceneObject::Create("L3");
    deeper->transform().SetParent(&leaf->transform());
    Call("AddMover", deep);
    Call("AddMover", deeper);
    log.Clear();
    Call("BroadcastWrongValue", leaf);
    EXPECT_EQ(log.Count("does not fit the parameter of Hit"), 2u);
}

// ---- logs -------------------------------------------------------------------------------------

TEST_F(RedirectionTest, ScriptLogLinesEndWithTheBannerAndTheScriptStack) {
    log.Clear();
    Call("LogAll");
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 6u);
    const std::string banner = "\n\n==========Tendrel StackTrace==========\n";
    struct Want { virel::LogLevel level; std::string start; };
    const Want want[] = {
        {virel::LogLevel::Info, "engine info"},
        {virel::LogLevel::Warning, "engine warning"},
        {virel::LogLevel::Error, "engine error"},
        {virel::LogLevel::Info, "[Quillan] facade info"},
        {virel::LogLevel::Warning, "<color=#ffa673>[Quillan Warnning]</color> facade warning"},
        {virel::LogLevel::Error, "<color=#db4259>[Quillan Error]</color> "},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].level, want[i].level);
        EXPECT_EQ(lines[i].text.rfind(want[i].start + banner, 0), 0u) << lines[i].text;
        EXPECT_NE(lines[i].text.find("RedirectTests.Program.WriteLogs", want[i].start.size()), std::string::npos)
            << lines[i].text;
        // The stack is the script's: the frame that took it is left out.
        EXPECT_EQ(lines[i].text.find("System.Environment"), std::string::npos) << lines[i].text;
    }
}

TEST_F(RedirectionTest, TheLogVolumeSettingLeavesTheStackOutByLevel) {
    using Quillan::Helper::Redirect::ScriptLogStack;
    const std::string banner = "\n\n==========Tendrel StackTrace==========\n";
    struct Case {
        ScriptLogStack setting;
        std::vector<bool> stacked;  // per line of LogAll: info, warning, error, twice
    } cases[] = {
        {ScriptLogStack::Always, {true, true, true, true, true, true}},
        {ScriptLogStack::WarningsAndErrors, {false, true, true, false, true, true}},
        {ScriptLogStack::Never, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        Quillan::Helper::Redirect::ScriptLogStackSetting() = c.setting;
        log.Clear();
        Call("LogAll");
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(lines[i].text.find(banner) != std::string::npos, c.stacked[i])
                << static_cast<int>(c.setting) << " line " << i << ": " << lines[i].text;
    }
    Quillan::Helper::Redirect::ScriptLogStackSetting() = ScriptLogStack::Always;
}

// ---- clones -----------------------------------------------------------------------------------

TEST_F(RedirectionTest, ClonesGetTheirOwnScriptCopiesAwakenedAndReset) {
    auto root = SceneObject::Create("R");
    auto child = SceneObject::Create("C");
    child->transform().SetParent(&root->transform());
    ScriptObject m = Call("AddMover", child);
    int v = 42;
    Call("SetValue", m, &v);
    ScriptObject marker = Call("AddMarker", root);
    std::vector<std::string> calls;
    Above().uncopied = [&](SceneObject& o) { calls.push_back("uncopied:" + o.name()); };
    Above().beforeCopies = [&](SceneObject& o) { calls.push_back("before:" + o.name() + " " + Events()); };
    Above().afterCopies = [&](SceneObject& s, SceneObject& c) { calls.push_back("after:" + s.name() + ">" + c.name()); };
    ClearEvents();

    ScriptObject cloneObject = Call("CloneScene", root);
    auto clone = std::dynamic_pointer_cast<SceneObject>(Quillan::Interp::HostObjects::Get(cloneObject.get()));
    ASSERT_TRUE(clone);
    ASSERT_EQ(clone->transform().childCount(), 1u);
    auto cloneChild = clone->transform().GetChild(0)->sceneObjectRef();
    ScriptObject copy = Call("GetMover", cloneChild);
    ASSERT_FALSE(copy.IsNull());
    EXPECT_FALSE(copy == m);
    EXPECT_EQ(Call("ValueOf", copy).As<int>(), 42);
    EXPECT_EQ(SceneOf(copy), cloneChild);
    EXPECT_EQ(SceneOf(m), child);  // the original keeps its own scene object
    ScriptObject markerCopy = Call("MarkerOf", clone);
    EXPECT_FALSE(markerCopy == marker);
    EXPECT_EQ(Call("MarkerScene", markerCopy).As<std::string>(), "R(Clone)");
    // The copies woke up (the Mover copy with its copied value) and the QBehaviour was reset.
    EXPECT_EQ(Events(), "Reset:R(Clone),Awake:C:42,OnEnable:C");
    // The layer above had its turn before the copies woke and after.
    EXPECT_EQ(calls, (std::vector<std::string>{"before:R(Clone) ", "after:R>R(Clone)"}));

    // Cloning through a script object gives the clone's copy of it.
    ScriptObject viaScript = Call("CloneScript", m);
    EXPECT_EQ(viaScript.type().fullName(), "RedirectTests.Mover");
    EXPECT_FALSE(viaScript == m);
    EXPECT_EQ(SceneOf(viaScript)->name(), "C(Clone)");
    ScriptObject plain = Call("ClonePlainScript", m);
    EXPECT_EQ(plain.type().fullName(), "RedirectTests.Mover");
    EXPECT_EQ(SceneOf(plain)->transform().position().y, 5.0f);

    // Copies that are dropped and collected leave the original's engine object alone.
    EXPECT_EQ(Call("CloneAndDrop", m, &v).As<int>(), 42);
    EXPECT_EQ(SceneOf(m), child);

    // A clone without adaptors is left to the layer above as one with no copies.
    calls.clear();
    auto bare = SceneObject::Create("B");
    Call("ClonePlain", bare);
    EXPECT_EQ(calls, (std::vector<std::string>{"uncopied:B(Clone)"}));
}

TEST_F(RedirectionTest, EveryCloneFormPlacesTheClone) {
    auto source = SceneObject::Create("S");
    Call("AddMover", source);
    auto holder = SceneObject::Create("Holder");
    holder->transform().setPosition({10, 0, 0});
    struct Case {
        const char* method;
        bool underHolder;
        float x;
    };
    for (const Case& c : {Case{"CloneScene", false, 0}, Case{"CloneUnder", true, 10}, Case{"CloneUnderWorld", true, 0},
                          Case{"CloneAt", false, 1}, Case{"CloneAtUnder", true, 1}}) {
        SCOPED_TRACE(c.method);
        ScriptObject r = c.underHolder ? Call(c.method, source, &holder->transform()) : Call(c.method, source);
        auto clone = std::dynamic_pointer_cast<SceneObject>(Quillan::Interp::HostObjects::Get(r.get()));
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->transform().parent() == &holder->transform(), c.underHolder);
        EXPECT_NEAR(clone->transform().position().x, c.x, 1e-4);
        EXPECT_FALSE(Call("GetMover", clone).IsNull());
    }
    // A component clones to the clone's counterpart; null is refused.
    ScriptObject t = Call("CloneTransform", source);
    auto transform = std::dynamic_pointer_cast<virel::Transform>(Quillan::Interp::HostObjects::Get(t.get()));
    ASSERT_TRUE(transform);
    EXPECT_NE(&transform->sceneObject(), source.get());
    EXPECT_EQ(transform->sceneObject().name(), "S(Clone)");
    EXPECT_EQ(ExceptionType([&] { Call("CloneNull"); }), "System.NullReferenceException");
}

TEST(RedirectionForms, InstantiateMembersGetTheirHandlerByParameterList) {
    using namespace Quillan::Helper::Redirect;
    struct Case {
        std::vector<std::string> params;
        Quillan::Interp::HandlerFn handler;
    };
    const Case cases[] = {
        {{"Virel.Object"}, &Instantiate_12},
        {{"Virel.Object", "Virel.Transform"}, &Instantiate_13},
        {{"Virel.Object", "Virel.Transform", "bool"}, &Instantiate_14},
        {{"Virel.Object", "Virel.Vector3", "Virel.Quaternion"}, &Instantiate_15},
        {{"Virel.Object", "Virel.Vector3", "Virel.Quaternion", "Virel.Transform"}, &Instantiate_16},
        {{"Virel.Object", "Virel.Transform", "int"}, &Instantiate_17},
        {{"Virel.Object", "Virel.Vector3", "Virel.Quaternion", "bool"}, &Instantiate_17},
        {{}, &Instantiate_17},
    };
    for (const Case& c : cases) EXPECT_EQ(InstantiateHandlerFor(c.params), c.handler) << c.params.size();
    CallFrame f;
    try {
        Instantiate_17(f);
        ADD_FAILURE() << "no failure";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.typeName(), "System.NotSupportedException");
        EXPECT_EQ(e.message(), "Quillan不支持这种Instantiate");
    }
}

// ---- delayed calls ----------------------------------------------------------------------------

TEST_F(RedirectionTest, DelayedCallsRunInRealTimeScaledByTheTimeScale) {
    auto go = SceneObject::Create("D");
    ScriptObject m = Call("AddMover", go);
    virel::Time::setTimeScale(2);
    float two = 2;
    Call("Invoke", m, "Later", &two);
    EXPECT_TRUE(Call("IsInvoking", m, "Later").As<bool>());
    EXPECT_TRUE(Call("IsInvokingAny", m).As<bool>());
    double after = StepUntil("Later:D", 3.0);
    EXPECT_GE(after, 0.95);
    EXPECT_LE(after, 1.3);
    EXPECT_FALSE(Call("IsInvoking", m, "Later").As<bool>());
    EXPECT_EQ(Quillan::Helper::Redirect::InvokeState::InvokeEntries(), 0u);

    // Destroying the scene object first prevents the call.
    ClearEvents();
    Call("Invoke", m, "Later", &two);
    virel::Object::Destroy(go);
    StepFor(2.0);
    EXPECT_EQ(Events(), "");
    EXPECT_EQ(Quillan::Helper::Redirect::InvokeState::Routines(), 0u);
}

TEST_F(RedirectionTest, CancellingAndQueryingDelayedCalls) {
    auto go = SceneObject::Create("Q");
    ScriptObject m = Call("AddMover", go);
    ClearEvents();
    float one = 1, half = 0.5f, zero = 0;
    Call("Invoke", m, "Later", &one);
    Call("Cancel", m, "Later");
    EXPECT_FALSE(Call("IsInvoking", m, "Later").As<bool>());
    StepFor(1.5);
    EXPECT_EQ(Events(), "");

    // Repeating: every half second until cancelled, then its entry goes.
    Call("InvokeRepeating", m, "Tick", &half, &half);
    StepFor(1.62);
    EXPECT_EQ(Events(), "Tick,Tick,Tick");
    EXPECT_TRUE(Call("IsInvokingAny", m).As<bool>());
    Call("CancelAll", m);
    EXPECT_FALSE(Call("IsInvokingAny", m).As<bool>());
    StepFor(1.0);
    EXPECT_EQ(Events(), "Tick,Tick,Tick");
    EXPECT_EQ(Quillan::Helper::Redirect::InvokeState::InvokeRepeatingEntries(), 0u);

    // A rate of 0 is refused, as the engine refuses it.
    log.Clear();
    Call("InvokeRepeating", m, "Tick", &zero, &zero);
    EXPECT_TRUE(log.Contains("InvokeRepeating Tick of RedirectTests.Mover: the repeat rate must be greater than 0"));
    EXPECT_EQ(Quillan::Helper::Redirect::InvokeState::InvokeRepeatingEntries(), 0u);

    // A name the script class does not have goes to the engine's own delayed call.
    Call("Invoke", m, "NoSuchMethod", &one);
    EXPECT_TRUE(Call("IsInvoking", m, "NoSuchMethod").As<bool>());
    Call("Cancel", m, "NoSuchMethod");
    EXPECT_FALSE(Call("IsInvoking", m, "NoSuchMethod").As<bool>());

    // A failing script method is reported; later frames go on.
    log.Clear();
    Call("Invoke", m, "Boom", &zero);
    StepFor(0.2);
    EXPECT_TRUE(log.Contains("boom"));

    // Host behaviour components are not served.
    auto host = SceneObject::Create("H");
    host->AddComponent<virel::Behaviour>();
    EXPECT_EQ(ExceptionType([&] { Call("InvokeOnHost", host); }), "System.InvalidCastException");
}

// ---- deserialisation ---------------------------------------------------------------------------

TEST_F(RedirectionTest, DeserialisationAcceptsScriptTypes) {
    EXPECT_EQ(Call("DeserializeGeneric").As<std::string>(), "150:hi");
    EXPECT_EQ(Call("DeserializeByType").As<std::string>(), "150:hi");
}

// ---- registration order --------------------------------------------------------------------------

TEST_F(RedirectionTest, TheProgramsRedirectionsWinOverTheGeneratedBindings) {
    auto go = SceneObject::Create("O");
    Call("AddMover", go);
    // Both are registered for SendMessage; the program's (step 2) runs.
    log.Clear();
    Call("SendPlain", go, "Ping");
    EXPECT_TRUE(log.Contains("SendMessage方法被重定向了"));
    EXPECT_NE(Events().find("Ping:O"), std::string::npos);

    // A domain with the generated bindings alone does the engine's plain thing.
    domain = LoadScripts(false);
    ClearEvents();
    log.Clear();
    auto plain = SceneObject::Create("N");
    Call("SendPlain", plain, "Ping");
    EXPECT_FALSE(log.Contains("SendMessage方法被重定向了"));
    EXPECT_EQ(ExceptionType([&] { Call("AddMover", plain); }), "System.ArgumentException");
    EXPECT_TRUE(Call("GetTransform", plain).get() == Arg(&plain->transform()));
    EXPECT_EQ(Call("DeserializeGeneric").As<std::string>(), "150:hi");
}

}  // namespace
