// The redirections with the real binding manager behind the class-binding
// hooks: a lookup binds a pending record, a clone binds the clone's records.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "scripting/classbind/ClassBind.h"
#include "program/ProgramServices.h"
#include "scripting/classbind/ClassBinding.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "scripting/startup/InitQuillan.h"
#include "scripting/startup/LoadInterpreter.h"
#include "scripting/startup/ScriptRuntime.h"
#include "scripting/adaptors/AdaptorComponents.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/Stream.h"
#include "tests/support/ScriptDomain.h"

namespace {

using Quillan::Core::ClassBind;
using Quillan::Core::ClassData;
using Quillan::Interp::Domain;
using Quillan::Interp::ScriptObject;
using virel::SceneObject;

// Runs script methods of RedirectTests.Program on scene objects that carry ClassBind records, and
// checks which script objects exist afterwards and on which object. One domain is loaded for the
// whole suite and shared by its tests, so SetUp resets the engine and the InitQuillan statics,
// hands the domain over again and clears the script's events before a test body runs. A test then
// adds pending records, triggers a lookup or clone from the script, and inspects the adaptors and
// the log.
class WithBindingManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        domain = quillan_test::LoadScriptDomain("RedirectTests", QUILLAN_BINARY_DIR "/tests/redirections/RedirectTests.dll");
    }
    static void TearDownTestSuite() { domain.reset(); }
    void SetUp() override {
#ifndef QUILLAN_HAVE_GENERATED_BINDINGS
        // Skipping here returns from SetUp at once and the test body does not run; TearDown still
        // does, so it must cope with a fixture that was never set up.
        GTEST_SKIP() << "the test scripts reach the engine through the generated host bindings";
#endif
        virel::Runtime::Reset();
        InitQuillan::ResetStatics();
        // Assigned after ResetStatics, so that the reset cannot undo it.
        InitQuillan::Appdomain = domain;
        Quillan::Program::InstallProgramServices(Quillan::Program::ProgramServices::Standard());
        // The events are script state in the shared domain and would otherwise carry over from the
        // previous test.
        domain->InvokeStatic("RedirectTests.Program", "ClearEvents");
    }
    void TearDown() override {
        InitQuillan::ResetStatics();
        virel::Runtime::Reset();
    }

    // The class is given by name only and nothing is looked up here, so a record may name a class
    // that does not exist. A call adds a new ClassBind component holding one record.
    static void AddRecord(SceneObject& go, const char* className) {
        auto cb = go.AddComponent<ClassBind>();
        auto d = std::make_shared<ClassData>();
        d->classNamespace = "RedirectTests";
        d->className = className;
        d->activeAfter = true;
        cb->scriptsToBind.push_back(d);
    }
    ScriptObject Call(const char* method, const virel::Ref<SceneObject>& go) {
        // The argument array holds the wrapped script object itself, not the host pointer.
        void* args[] = {Quillan::Interp::WrapHost(*domain, go)};
        return domain->InvokeStatic("RedirectTests.Program", method, args);
    }
    std::string Events() { return domain->InvokeStatic("RedirectTests.Program", "Events").As<std::string>(); }

    static inline std::shared_ptr<Domain> domain;
};

TEST_F(WithBindingManager, LookingUpAClassPendingAsARecordBindsIt) {
    auto go = SceneObject::Create("Pending");
    AddRecord(*go, "Mover");
    EXPECT_TRUE(Quillan::Helper::AdaptorComponentsOf(*go).empty());
    ScriptObject found = Call("GetMover", go);
    ASSERT_FALSE(found.IsNull());
    EXPECT_EQ(found.type().fullName(), "RedirectTests.Mover");
    auto adaptors = Quillan::Helper::AdaptorComponentsOf(*go);
    ASSERT_EQ(adaptors.size(), 1u);
    // The lookup must return the very object the adaptor holds, not a second instance of the
    // class.
    EXPECT_TRUE(adaptors[0].script() == found);
    EXPECT_NE(Events().find("Awake:Pending"), std::string::npos) << Events();
    // Found again without binding anything more.
    EXPECT_TRUE(Call("GetMover", go) == found);
    EXPECT_EQ(Quillan::Helper::AdaptorComponentsOf(*go).size(), 1u);
}

TEST_F(WithBindingManager, AClonesOwnRecordsAreBound) {
    // No script object yet: the clone's copy of the record is bound, the
    // source's stays pending.
    auto source = SceneObject::Create("Src");
    AddRecord(*source, "Mover");
    ScriptObject cloneObject = Call("ClonePlain", source);
    // The cast gives null if the returned script object does not stand for a SceneObject, which
    // the assertion catches before the dereference below.
    auto clone = std::dynamic_pointer_cast<SceneObject>(Quillan::Interp::HostObjects::Get(cloneObject.get()));
    ASSERT_TRUE(clone);
    EXPECT_EQ(Quillan::Helper::AdaptorComponentsOf(*clone).size(), 1u);
    EXPECT_TRUE(Quillan::Helper::AdaptorComponentsOf(*source).empty());

    // With a script object on the source: the copied record beside the
    // adaptor is dropped, the copy is the clone's only script object.
    auto carrier = SceneObject::Create("Carrier");
    Call("AddMover", carrier);
    AddRecord(*carrier, "Other");
    virel::Runtime::StepFor(0.02);
    ScriptObject second = Call("CloneScene", carrier);
    auto clone2 = std::dynamic_pointer_cast<SceneObject>(Quillan::Interp::HostObjects::Get(second.get()));
    ASSERT_TRUE(clone2);
    auto list = Quillan::Helper::AdaptorComponentsOf(*clone2);
    std::string classes;
    // The names are joined in adaptor order, so a match at position 0 means Mover comes first; an
    // empty list gives npos and fails.
    for (const auto& a : list) classes += a.script().type().fullName() + ";";
    EXPECT_EQ(classes.find("RedirectTests.Mover;"), 0u) << classes;
    // A removed component may be gone from the list or still be listed as destroyed, and both are
    // accepted. Testing for empty first keeps front() off an empty list.
    EXPECT_TRUE(clone2->GetComponents<ClassBind>().empty() ||
                clone2->GetComponents<ClassBind>().front()->IsDestroyed());
}

TEST_F(WithBindingManager, AMissingClassOfClonesMadeInOneFrameIsReportedOnce) {
    virel::LogCapture log;
    auto source = SceneObject::Create("Src");
    AddRecord(*source, "NoSuchClass");
    // No frame is stepped inside the loop, so the five failed bindings fall in one frame and share
    // one message.
    for (int i = 0; i < 5; ++i) Call("ClonePlain", source);
    EXPECT_EQ(log.Count("RedirectTests.NoSuchClass不存在，已跳过"), 1u);
    // The next frame's clones say it again.
    virel::Runtime::Step();
    Call("ClonePlain", source);
    Call("ClonePlain", source);
    // The count runs from the start of the capture: one message from the first frame plus one for
    // these two clones.
    EXPECT_EQ(log.Count("RedirectTests.NoSuchClass不存在，已跳过"), 2u);
}

}  // namespace
