// The class binding against the real Mono runtime: script classes compiled
// by mcs, scene files with ClassBind records loaded through the scene
// manager, the binding manager's passes and the script-facing members.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "assets/Assets.h"
#include "assets/SourceTreeLoader.h"
#include "program/Registration.h"
#include "scripting/classbind/ClassBind.h"
#include "scripting/classbind/ClassBindMgr.h"
#include "program/ProgramServices.h"
#include "scripting/classbind/ClassBinding.h"
#include "scripting/classbind/Tools.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "program/GameSceneHandOver.h"
#include "scripting/startup/InitQuillan.h"
#include "scripting/startup/LoadInterpreter.h"
#include "scripting/startup/ScriptRuntime.h"
#include "scripting/adaptors/VirelBehaviourAdapter.h"
#include "scripting/runtime/Domain.h"
#include "scripting/runtime/HostObjects.h"
#include "scripting/runtime/ScriptException.h"
#include "scripting/runtime/Stream.h"
#include "tests/support/ScriptDomain.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Quillan::Core::ClassBind;
using Quillan::Core::ClassBindMgr;
using Quillan::Core::ClassData;
using Quillan::Core::Tools;
using Quillan::Interp::Domain;
using Quillan::Interp::ScriptObject;
using virel::Ref;
using virel::SceneObject;

// Builds scenes as JSON text, lets the binding manager process their ClassBind records and
// compares what the script objects report about themselves. The small JSON helpers make the
// scenes, Load hands them to the scene manager, and ClassBindMgr creates the script objects, fills
// their fields and activates them. Results come back through Dump for an object's state, Events
// for the order of script calls, and the captured log for errors. One script domain serves the
// whole suite, so Fresh must clear engine state, static state, events and log between scenes.
const std::string kDll = QUILLAN_BINARY_DIR "/tests/binding/BindingTests.dll";

std::shared_ptr<Domain> LoadScripts() {
    return quillan_test::LoadScriptDomain("BindingTests", kDll);
}

// ---- scene-file pieces ---------------------------------------------------------------

json Field(const std::string& type, const std::string& name, const std::string& value) {
    // The value is text for every field kind; turning it into a number, flag or object is the work
    // of the binding.
    return {{"fieldType", type}, {"fieldName", name}, {"value", value}};
}
// Sets requireBindFields, which is off in a plain ClassData, because most tests here want their
// fields filled. Keys in extra replace those set before, so a test can switch it off again or
// change the namespace.
json Record(const std::string& cls, json fields = json::array(), json extra = json::object()) {
    json r = {{"className", cls}, {"requireBindFields", true}, {"fields", std::move(fields)}};
    r.update(extra);
    return r;
}
json Bind(json records) { return {{"type", "ClassBind"}, {"fields", {{"scriptsToBind", std::move(records)}}}}; }
// An empty pair of braces passed for a json parameter arrives as null, not as an empty array, so
// null is turned into an array before it reaches the scene file.
json Obj(const std::string& name, json components = json::array(), json children = json::array(), bool active = true) {
    if (components.is_null()) components = json::array();
    if (children.is_null()) children = json::array();
    return {{"name", name}, {"active", active}, {"components", std::move(components)}, {"children", std::move(children)}};
}
std::string SceneText(json objects) { return json{{"format", "virel-scene"}, {"objects", std::move(objects)}}.dump(); }

class Binding : public ::testing::Test {
protected:
    // The script assembly is loaded once and kept in the static domain for all the tests of this
    // fixture.
    static void SetUpTestSuite() {
        Quillan::RegisterAll();
        if (!domain) domain = LoadScripts();
    }
    void SetUp() override {
#ifndef QUILLAN_HAVE_GENERATED_BINDINGS
        // Skipping in SetUp keeps the test body from running, so no scene is bound without the
        // generated bindings.
        GTEST_SKIP() << "the test scripts reach the engine through the generated host bindings";
#endif
        Fresh();
        Quillan::Program::InstallProgramServices(Quillan::Program::ProgramServices::Standard());
    }
    void TearDown() override { InitQuillan::ResetStatics(); }

    // Also called inside tests that go through several scenes. Appdomain is assigned after
    // ResetStatics, so the reset cannot undo it, and reading Events throws away what earlier
    // scripts left behind.
    void Fresh() {
        virel::Runtime::Reset();
        InitQuillan::ResetStatics();
        InitQuillan::Appdomain = domain;
        Events();
        log.Clear();
    }
    // Additive mode keeps the scenes already loaded. On a failed load the test gets null, with the
    // log as the failure's text.
    virel::Scene* Load(json objects, const std::string& name = "Test",
                       virel::LoadSceneMode mode = virel::LoadSceneMode::Single) {
        virel::Scene* s = virel::SceneManager::LoadSceneFromText(name, SceneText(std::move(objects)), mode);
        EXPECT_NE(s, nullptr) << Log();
        return s;
    }
    // Taking the events also empties them, so each call returns what happened since the one
    // before.
    static std::string Events() {
        return domain->InvokeStatic("HotUpdateScripts.Events", "Take").As<std::string>();
    }
    // The Dump() of the script objects of `cls` on the object, in order.
    static std::vector<std::string> Dumps(const std::string& object, const std::string& cls) {
        std::vector<std::string> out;
        auto o = Find(object);
        if (!o) return out;
        for (const ScriptObject& s : Tools::GetHotComponent(*o, cls))
            out.push_back(domain->Invoke(s, "Dump").As<std::string>());
        return out;
    }
    // With several script objects of the class the last one counts, which is the one the records
    // fill. "(none)" stands for no object at all, so a text comparison fails readably.
    static std::string Dump(const std::string& object, const std::string& cls = "HotUpdateScripts.Fields") {
        auto d = Dumps(object, cls);
        return d.empty() ? "(none)" : d.back();
    }
    // Any object of the loaded scenes by path (inactive ones too).
    static Ref<SceneObject> Find(const std::string& path) {
        // Searches all the loaded scenes in order, and the first match wins. "Host/Kid" is split
        // at the first slash: the root named Host, then Kid looked up below its transform.
        for (int i = 0; i < virel::SceneManager::sceneCount(); ++i)
            for (const auto& r : virel::SceneManager::GetSceneAt(i)->GetRootObjects()) {
                // The whole path is tried as a root name before it is split.
                if (r->name() == path) return r;
                auto slash = path.find('/');
                if (slash != std::string::npos && r->name() == path.substr(0, slash))
                    if (auto* t = r->transform().Find(path.substr(slash + 1))) return t->sceneObjectRef();
            }
        return nullptr;
    }
    std::string Log() const {
        std::string s;
        for (const auto& t : log.Texts()) s += t + "\n";
        return s;
    }
    std::size_t ErrorCount() const {
        std::size_t n = 0;
        // The comparison adds 1 for an error line and 0 for any other level.
        for (const auto& l : log.Lines()) n += l.level == virel::LogLevel::Error;
        return n;
    }

    static inline std::shared_ptr<Domain> domain;
    // Made anew for each test, and cleared by Fresh for tests that load more than one scene.
    virel::LogCapture log;
};

// ---- records and values ----------------------------------------------------------------

struct FieldCase {
    const char* type;
    const char* name;
    const char* value;
    const char* sceneObject;  // the scene file's reference, or null
    const char* dumps;        // in the Fields object's Dump()
    const char* error;        // the one error expected, or null for none
    const char* valueAfter;   // the record's value afterwards, or null for unchanged
};

// One table row is one fresh world with three roots: Host carries the record, Other has the
// inactive child Hidden, and Panel has a script of its own to refer to. After binding, the test
// looks at the script object, the log and the record itself.
TEST_F(Binding, EachFieldKindIsObtainedAndAssignedAsConfigured) {
    // The expected dumps end in a space where another field follows, so "count=1 " would not match
    // "count=12 ". Rows with both a value and a sceneObject show that the reference wins: value
    // "Other" with reference "Child" gives Child. A reference starting with a slash is taken from
    // the scene's roots, others from the Host.
    const FieldCase cases[] = {
        {"Number", "count", "12", nullptr, "count=12 ", nullptr, nullptr},
        {"Number", "big", "9000000000", nullptr, "big=9000000000 ", nullptr, nullptr},
        {"Number", "ratio", "2.5", nullptr, "ratio=2.5 ", nullptr, nullptr},
        {"Number", "money", "1.25", nullptr, "money=1.25 ", nullptr, nullptr},
        {"Number", "hidden", "4", nullptr, "hidden=4 ", nullptr, nullptr},
        {"Number", "Prop", "7", nullptr, "Prop=7 ", nullptr, nullptr},
        {"Number", "count", "3.5", nullptr, "count=0 ", "自动绑定Host出错：HotUpdateScripts.Fields.count获取值3.5出错：", nullptr},
        {"Number", "small", "300", nullptr, "small=0 ", "自动绑定Host出错：HotUpdateScripts.Fields.small获取值300出错：", nullptr},
        {"Number", "title", "5", nullptr, "title=null ", nullptr, nullptr},  // not a numeric member: no value
        {"String", "title", "你好", nullptr, "title=你好 ", nullptr, nullptr},
        {"Bool", "flag", "TRUE", nullptr, "flag=True ", nullptr, "true"},
        {"Bool", "flag", "yes", nullptr, "flag=False ", nullptr, "yes"},
        {"SceneObject", "target", "${this}", nullptr, "target=Host ", nullptr, nullptr},
        {"SceneObject", "target", "Other", nullptr, "target=Other ", nullptr, nullptr},
        {"SceneObject", "target", "Hidden", nullptr, "target=null ",
         "自动绑定Host出错：Hidden对象被隐藏或不存在，无法获取，已跳过", nullptr},
        {"SceneObject", "target", "Other/Hidden", nullptr, "target=Hidden ", nullptr, nullptr},
        {"SceneObject", "target", "Other", "Child", "target=Child ", nullptr, nullptr},
        {"SceneObject", "target", "", "/Other/Hidden", "target=Hidden ", nullptr, nullptr},
        {"VirelComponent", "targetTransform", "Other", nullptr, "targetTransform=Other/Transform ", nullptr, nullptr},
        {"VirelComponent", "panelScript", "Panel.Label", nullptr, "panelScript=panel ", nullptr, "Panel"},
        {"VirelComponent", "nope", "Panel", nullptr, "count=0 ",
         "自动绑定Host出错：HotUpdateScripts.Fields.nope赋值出错：nope不存在", nullptr},
        {"String", "nope", "x", nullptr, "count=0 ", "自动绑定Host出错：HotUpdateScripts.Fields不存在nope，已跳过", nullptr},
        {"String", "count", "x", nullptr, "count=0 ",
         "自动绑定Host出错：HotUpdateScripts.Fields.count赋值出错：Object of type 'System.String' cannot be "
         "converted to type 'System.Int32'.，已跳过",
         nullptr},
        {"Number", "ReadOnlyProp", "5", nullptr, "count=0 ",
         "自动绑定Host出错：HotUpdateScripts.Fields.ReadOnlyProp赋值出错：Property set method not found.，已跳过", nullptr},
        {"NotSupported", "title", "x", nullptr, "title=null ", nullptr, nullptr},
        {"Number", "shared", "9", nullptr, "shared=9", nullptr, nullptr},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name + " = " + c.value);
        Fresh();
        json field = Field(c.type, c.name, c.value);
        // Left out entirely when null, so that these rows test a record without the key and not
        // one with a null in it.
        if (c.sceneObject) field["sceneObject"] = c.sceneObject;
        Load(json::array({
            Obj("Host", {Bind({Record("Fields", {field})})}, {Obj("Child")}),
            Obj("Other", {}, {Obj("Hidden", {}, {}, false)}),
            Obj("Panel", {Bind({Record("Panel")})}, {Obj("Label")}),
        }));
        ClassBindMgr::Instantiate();
        EXPECT_NE(Dump("Host").find(c.dumps), std::string::npos) << Dump("Host") << "\n" << Log();
        if (c.error) {
            // The total is checked too, so a second, unexpected error fails the row even if the
            // expected one is there.
            EXPECT_EQ(log.Count(c.error), 1u) << Log();
            EXPECT_EQ(ErrorCount(), 1u) << Log();
        } else {
            EXPECT_EQ(ErrorCount(), 0u) << Log();
        }
        ASSERT_TRUE(Find("Host"));
        // No frame has been stepped since the binding, so the component is still there to be
        // inspected.
        auto cb = Find("Host")->GetComponent<ClassBind>();
        ASSERT_TRUE(cb);
        // Some values are rewritten while they are being resolved: "TRUE" is stored as "true", and
        // "Panel.Label" is cut down to "Panel".
        EXPECT_EQ(cb->scriptsToBind[0]->fields[0].value, c.valueAfter ? c.valueAfter : c.value);
        // The record went through all three passes.
        EXPECT_TRUE(cb->scriptsToBind[0]->Added);
        EXPECT_FALSE(cb->scriptsToBind[0]->Activated);  // activeAfter is false
    }
}

TEST_F(Binding, TwoRecordsOfOneClassBothFillTheObjectCreatedLast) {
    // Both script objects exist before the first field is set. The fields of either record then go
    // to the newest object of the class, so count=1 and title=b meet in the second one and the
    // first keeps its defaults.
    Load(json::array({Obj("Host", {Bind({Record("Fields", {Field("Number", "count", "1")}),
                                         Record("Fields", {Field("String", "title", "b")})})})}));
    ClassBindMgr::Instantiate();
    auto dumps = Dumps("Host", "HotUpdateScripts.Fields");
    // Must hold before the two entries are read by index.
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_NE(dumps[0].find("count=0 "), std::string::npos) << dumps[0];
    EXPECT_NE(dumps[0].find("title=null "), std::string::npos) << dumps[0];
    EXPECT_NE(dumps[1].find("count=1 "), std::string::npos) << dumps[1];
    EXPECT_NE(dumps[1].find("title=b "), std::string::npos) << dumps[1];
}

TEST_F(Binding, AMissingClassIsReportedOnceAndTheOtherRecordsAreBound) {
    // Host's list mixes a null entry, an unknown class, an empty class name and a valid record.
    // The null is passed over silently, the next two cost one error each, and the last is bound.
    Load(json::array({
        Obj("Host", {Bind({nullptr, Record("Nope"), Record(""), Record("Fields", {Field("Number", "count", "3")})})}),
        Obj("Other", {Bind({Record("Fields", {Field("Number", "count", "4")}, {{"activeAfter", true}})})}),
    }));
    ClassBindMgr::Instantiate();
    // Matched with its coloured prefix, so the exact form of the error line is covered once.
    EXPECT_EQ(log.Count("<color=#db4259>[Quillan Error]</color> 自动绑定Host出错：HotUpdateScripts.Nope不存在，已跳过"), 1u)
        << Log();
    EXPECT_EQ(log.Count("自动绑定Host出错：HotUpdateScripts.不存在，已跳过"), 1u) << Log();
    EXPECT_EQ(ErrorCount(), 2u) << Log();
    EXPECT_NE(Dump("Host").find("count=3 "), std::string::npos);
    EXPECT_NE(Dump("Other").find("count=4 "), std::string::npos);
    // Both constructors come before the only Awake, although the records sit on different objects:
    // creation runs over all the records first and activation comes last. Host's record lacks
    // activeAfter and so gets no Awake.
    EXPECT_EQ(Events(), "Fields.ctor;Fields.ctor;Fields.Awake count=4;");
}

TEST_F(Binding, AHotUpdateResourceIsLoadedThroughTheAssetManager) {
    // A small source tree stands in for published bundles, named by process id so that parallel
    // runs do not share it.
    fs::path tree = fs::temp_directory_path() / ("quillan-binding-assets-" + std::to_string(::getpid()));
    fs::create_directories(tree / "Assets/HotUpdateResources/TextAsset");
    std::ofstream(tree / "Assets/HotUpdateResources/TextAsset/Story.txt") << "once upon a time\n";
    // With runtimeMode off, the request goes to loadDelegate, which reads from the tree made
    // above.
    pravel::Assets::runtimeMode = false;
    pravel::Assets::loadDelegate = pravel::SourceTreeLoader(tree);
    // The first record names an existing text and the second a missing one. Both write to story on
    // the newest object, the second one later, so the null is what remains.
    Load(json::array({Obj("Host", {Bind({Record("Fields", {Field("HotUpdateResource", "story",
                                                                   "Assets/HotUpdateResources/TextAsset/Story.txt")}),
                                         Record("Fields", {Field("HotUpdateResource", "story",
                                                                   "Assets/HotUpdateResources/TextAsset/None.txt"),
                                                           Field("Number", "count", "1")})})})}));
    ClassBindMgr::Instantiate();
    auto dumps = Dumps("Host", "HotUpdateScripts.Fields");
    ASSERT_EQ(dumps.size(), 2u) << Log();
    // Both records fill the object created last; a missing asset gives null.
    EXPECT_NE(dumps[1].find("count=1 "), std::string::npos) << dumps[1];
    EXPECT_NE(dumps[1].find("story=null "), std::string::npos) << dumps[1];
    Fresh();
    // Set again after Fresh, so the second load does not depend on what the reset leaves in place.
    pravel::Assets::runtimeMode = false;
    pravel::Assets::loadDelegate = pravel::SourceTreeLoader(tree);
    Load(json::array({Obj("Host", {Bind({Record("Fields", {Field("HotUpdateResource", "story",
                                                                   "Assets/HotUpdateResources/TextAsset/Story.txt")})})})}));
    ClassBindMgr::Instantiate();
    // With a single record nothing overwrites the field, and the text from the file arrives.
    EXPECT_NE(Dump("Host").find("story=once upon a time "), std::string::npos) << Dump("Host") << Log();
    fs::remove_all(tree);
}

TEST_F(Binding, AThrowingConstructorCostsOnlyItsOwnRecord) {
    // The failing class stands first on its object, so a binding that gave up on the whole
    // ClassBind, or on the whole pass, would lose count=6 or count=7.
    Load(json::array({Obj("Bad", {Bind({Record("Exploding"), Record("Fields", {Field("Number", "count", "6")})})}),
                      Obj("Good", {Bind({Record("Fields", {Field("Number", "count", "7")})})})}));
    ClassBindMgr::Instantiate();
    EXPECT_EQ(log.Count("ClassBind on Bad: HotUpdateScripts.Exploding failed: "), 1u) << Log();
    EXPECT_TRUE(log.Contains("boom")) << Log();
    EXPECT_NE(Dump("Bad").find("count=6 "), std::string::npos) << Log();
    EXPECT_NE(Dump("Good").find("count=7 "), std::string::npos) << Log();
    // The exception must not take the manager down with it.
    ASSERT_TRUE(ClassBindMgr::_instance);
}

// ---- activation ---------------------------------------------------------------------------

struct ActivationCase {
    const char* cls;
    bool useConstructor, activeAfter, requireBindFields;
    // Written to speed on Mover and to count on Fields, as text, so a row can also hold something
    // that is no number.
    const char* speed;
    const char* atBind;      // script events while binding
    const char* nextFrame;   // script events in the following frame
    bool warned;             // "没有成功绑定数据"
    bool enabled;            // the adaptor afterwards
};

TEST_F(Binding, RecordsAreActivatedAsTheirFlagsSay) {
    // Reading the rows: without useConstructor the ctor event is missing, and without activeAfter
    // neither Awake nor Start follows. "fast" cannot be converted, so speed stays 0 and the
    // warning appears. With requireBindFields off the speed also stays 0, but no warning comes,
    // because no binding was asked for. Fields gets Awake but no OnEnable or Start.
    const ActivationCase cases[] = {
        {"Mover", true, true, true, "5", "Mover.ctor Host;Mover.Awake speed=5;Mover.OnEnable;", "Mover.Start;", false, true},
        {"Mover", false, true, true, "5", "Mover.Awake speed=5;Mover.OnEnable;", "Mover.Start;", false, true},
        {"Mover", true, false, true, "5", "Mover.ctor Host;", "", false, false},
        {"Mover", true, true, true, "fast", "Mover.ctor Host;Mover.Awake speed=0;Mover.OnEnable;", "Mover.Start;", true, true},
        {"Mover", true, true, false, "5", "Mover.ctor Host;Mover.Awake speed=0;Mover.OnEnable;", "Mover.Start;", false, true},
        {"Fields", true, true, true, "2", "Fields.ctor;Fields.Awake count=2;", "", false, true},
    };
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " useConstructor=" + std::to_string(c.useConstructor) +
                     " activeAfter=" + std::to_string(c.activeAfter) +
                     " requireBindFields=" + std::to_string(c.requireBindFields) + " speed=" + c.speed);
        Fresh();
        const char* member = std::string(c.cls) == "Mover" ? "speed" : "count";
        // The three flags replace what Record sets by default, so each row states its flags in
        // full.
        Load(json::array({Obj("Host", {Bind({Record(c.cls, {Field("Number", member, c.speed)},
                                                    {{"useConstructor", c.useConstructor},
                                                     {"activeAfter", c.activeAfter},
                                                     {"requireBindFields", c.requireBindFields}})})})}));
        ClassBindMgr::Instantiate();
        // Read before the frame is stepped, which separates the calls made while binding from
        // those of the next frame.
        EXPECT_EQ(Events(), c.atBind);
        EXPECT_EQ(log.Count("自动绑定Host出错：HotUpdateScripts." + std::string(c.cls) +
                            "没有成功绑定数据，自动激活成功，但可能会抛出空异常！"),
                  c.warned ? 1u : 0u)
            << Log();
        auto host = Find("Host");
        auto adaptor = host->GetComponent<VirelBehaviourAdapter::Adaptor>();
        ASSERT_TRUE(adaptor);
        // A record that was not activated leaves its adaptor disabled, and this is why the third
        // row sees no Start in the next frame.
        EXPECT_EQ(adaptor->enabled(), c.enabled);
        EXPECT_EQ(adaptor->isVirelBehaviour, std::string(c.cls) == "Mover");
        // Start belongs to the frame after the activation, so one step is needed to see it. The
        // same step carries out the removal checked below.
        virel::Runtime::Step();
        EXPECT_EQ(Events(), c.nextFrame);
        // The ClassBind removed itself at the end of the frame.
        EXPECT_FALSE(host->GetComponent<ClassBind>());
    }
}

TEST_F(Binding, AQBehaviourGetsItsSceneObjectAndDrivesItself) {
    // The script is handed its own scene object while it is bound, as who=Host in its dump shows.
    Load(json::array({Obj("Host", {Bind({Record("QThing", {Field("Number", "hp", "3")}, {{"activeAfter", true}})})})}));
    ClassBindMgr::Instantiate();
    EXPECT_EQ(Dump("Host", "HotUpdateScripts.QThing"), "hp=3 who=Host");
    auto adaptor = Find("Host")->GetComponent<VirelBehaviourAdapter::Adaptor>();
    ASSERT_TRUE(adaptor);
    // The two kinds exclude each other in the adaptor's flags: this class is a QBehaviour and not
    // a VirelBehaviour.
    EXPECT_TRUE(adaptor->isQBehaviour);
    EXPECT_FALSE(adaptor->isVirelBehaviour);
    // AddClass called directly answers the "_instanceID" text.
    ClassData d;
    d.className = "QThing";
    // A second ClassBind is added by hand, so that AddClass can be called without a pass of the
    // manager.
    auto cb = Find("Host")->AddComponent<ClassBind>();
    EXPECT_EQ(cb->AddClass(d), std::optional<std::string>("0"));
    d.className = "Fields";
    // A class that is no QBehaviour has no such id, and the answer is an empty optional instead of
    // a text.
    EXPECT_EQ(cb->AddClass(d), std::nullopt);
}

TEST_F(Binding, AClassBindOnAnInactiveObjectIsBoundAndWakesWithIt) {
    Load(json::array({Obj("Sleeper", {Bind({Record("Mover", {Field("Number", "speed", "2")}, {{"activeAfter", true}})})},
                          {}, false)}));
    ClassBindMgr::Instantiate();
    // The object is created and its field is filled while the scene object is still inactive; only
    // Awake and OnEnable wait. SetActive then brings them at once, without a frame in between.
    EXPECT_EQ(Events(), "Mover.ctor Sleeper;");
    EXPECT_EQ(Dump("Sleeper", "HotUpdateScripts.Mover"), "speed=2");
    Find("Sleeper")->SetActive(true);
    EXPECT_EQ(Events(), "Mover.Awake speed=2;Mover.OnEnable;");
}

// ---- the manager ---------------------------------------------------------------------------

TEST_F(Binding, ScenesLoadedLaterAreBoundAndUnloadedOnesAreNoLongerSearched) {
    // A scene loaded before the manager, other than the active one, is not tracked.
    Load(json::array({Obj("Host", {Bind({Record("Fields", {Field("Number", "count", "1")})})})}), "Main");
    // Loaded additively, so Main stays the active scene when the manager starts.
    virel::Scene* early = Load(json::array({Obj("Early", {Bind({Record("Fields")})})}), "Early",
                               virel::LoadSceneMode::Additive);
    ClassBindMgr::Instantiate();
    EXPECT_NE(Dump("Host").find("count=1 "), std::string::npos);
    EXPECT_EQ(Dump("Early"), "(none)");

    // The manager exists by now, so its handling of scene loads does the binding; the test makes
    // no DoBind call for this scene.
    virel::Scene* extra = Load(json::array({Obj("Guest", {Bind({Record("Fields", {Field("Number", "count", "2")})})})}),
                               "Extra", virel::LoadSceneMode::Additive);
    EXPECT_NE(Dump("Guest").find("count=2 "), std::string::npos);  // bound right after its load
    EXPECT_TRUE(ClassBindMgr::IsTracked(extra));
    EXPECT_FALSE(ClassBindMgr::IsTracked(early));

    ASSERT_TRUE(virel::SceneManager::UnloadScene(extra));
    EXPECT_EQ(std::count(ClassBindMgr::LoadedScenes.begin(), ClassBindMgr::LoadedScenes.end(), extra), 0);
    // The frame lets Host's own ClassBind remove itself. Otherwise the next pass would find it
    // again.
    virel::Runtime::Step();
    ClassBindMgr::DoBind();
    // Early still holds a ClassBind that was never bound, so the empty list also shows that an
    // untracked scene is left out of the search.
    EXPECT_TRUE(ClassBindMgr::_cbs.empty());
}

TEST_F(Binding, ASecondBindInALaterFrameChangesNothing) {
    Load(json::array({Obj("Host", {Bind({Record("Fields", {Field("Number", "count", "5")}, {{"activeAfter", true}})})})}));
    ClassBindMgr::Instantiate();
    EXPECT_EQ(ClassBindMgr::_cbs.size(), 1u);
    // After this frame the processed component is gone, and the second pass has nothing to work
    // on.
    virel::Runtime::Step();
    // Drops the events of the first binding and of the frame, so the check below sees only what
    // the second pass causes.
    Events();
    // The count is compared afterwards, so the repeated pass may not write a line of any level.
    const std::size_t lines = log.Lines().size();
    ClassBindMgr::DoBind();
    EXPECT_TRUE(ClassBindMgr::_cbs.empty());
    EXPECT_EQ(Dumps("Host", "HotUpdateScripts.Fields").size(), 1u);
    EXPECT_EQ(Events(), "");
    EXPECT_EQ(log.Lines().size(), lines) << Log();
    // A second manager stands down; the first stays.
    auto first = ClassBindMgr::_instance;
    // The instance is compared before and after, since the one made first has to stay the
    // registered one.
    ClassBindMgr::Instantiate();
    EXPECT_EQ(ClassBindMgr::_instance, first);
}

TEST_F(Binding, TheRecordOperationsBindClonesAndSubtrees) {
    // The ClassBind sits on the child and not on Host, and no manager is created, so the functions
    // are tried on their own.
    Load(json::array({Obj("Host", {}, {Obj("Kid", {Bind({Record("Fields", {Field("Number", "count", "8")})})})})}));
    auto host = Find("Host");
    EXPECT_TRUE(Quillan::Core::HasClassBind(*host));
    // Host has no ClassBind itself, and the one on its child does not count here, unlike in
    // HasClassBind, which looks through the subtree.
    EXPECT_FALSE(Quillan::Core::BindPendingOn(*host));
    EXPECT_TRUE(Quillan::Core::BindSubtree(*host));
    EXPECT_NE(Dump("Host/Kid").find("count=8 "), std::string::npos);
    // Objects that already carry a script object lose their ClassBind at once.
    Quillan::Core::DropBindsBesideAdaptors(*host);
    EXPECT_FALSE(Quillan::Core::HasClassBind(*host));
    // With no ClassBind left below Host there is nothing to bind, and the answer is false.
    EXPECT_FALSE(Quillan::Core::BindSubtree(*host));
}

// ---- scene-file form -----------------------------------------------------------------------------

TEST_F(Binding, BadRecordsAreSceneLoadErrorsNamingTheField) {
    struct Case {
        json fields;
        const char* says;
    } cases[] = {
        {{{"scriptsToBind", 3}}, "field \"scriptsToBind\": expected an array"},
        {{{"scripts", json::array()}}, "ClassBind has no field \"scripts\""},
        {{{"scriptsToBind", {{{"colour", 1}}}}}, "field \"scriptsToBind[0].colour\": unknown key"},
        {{{"scriptsToBind", {{{"activeAfter", "yes"}}}}}, "field \"scriptsToBind[0].activeAfter\": expected true or false"},
        {{{"scriptsToBind", {nullptr, {{"fields", {{{"fieldType", "Nmber"}}}}}}}},
         "field \"scriptsToBind[1].fields[0].fieldType\": unknown field type \"Nmber\""},
        {{{"scriptsToBind", {{{"fields", {{{"fieldType", 7}}}}}}}}, "field \"scriptsToBind[0].fields[0].fieldType\""},
        {{{"scriptsToBind", {{{"fields", {{{"sceneObject", 5}}}}}}}}, "field \"scriptsToBind[0].fields[0].sceneObject\""},
        {{{"scriptsToBind", {{{"fields", {{{"value", json::array()}}}}}}}}, "field \"scriptsToBind[0].fields[0].value\""},
    };
    for (const auto& c : cases) {
        log.Clear();
        json objects = json::array({Obj("Host", {{{"type", "ClassBind"}, {"fields", c.fields}}})});
        // One bad field refuses the whole scene, not just the record.
        EXPECT_EQ(virel::SceneManager::LoadSceneFromText("Bad", SceneText(objects)), nullptr) << c.fields.dump();
        EXPECT_TRUE(log.Contains(c.says)) << c.says << "\n" << Log();
        // Besides the field, the message must say where the component stands in the file, by
        // object and component index.
        EXPECT_TRUE(log.Contains("/objects/0/components/0/fields")) << Log();
    }
}

TEST_F(Binding, RecordsHaveTheirDefaultsAndRoundTrip) {
    ClassBind fresh;
    // A new component starts with one empty place in its list, and code that walks the list has to
    // expect null entries.
    ASSERT_EQ(fresh.scriptsToBind.size(), 1u);
    EXPECT_EQ(fresh.scriptsToBind[0], nullptr);
    ClassData d;
    EXPECT_EQ(d.classNamespace, "HotUpdateScripts");
    EXPECT_EQ(d.className, "");
    EXPECT_FALSE(d.activeAfter);
    EXPECT_FALSE(d.requireBindFields);
    EXPECT_TRUE(d.useConstructor);
    EXPECT_TRUE(d.fields.empty());
    EXPECT_FALSE(d.Added || d.BoundData || d.Activated);
    // Without a namespace the full name is the class name alone, with no leading dot.
    d.classNamespace = "";
    d.className = "Bare";
    EXPECT_EQ(d.FullName(), "Bare");

    // Mixes the accepted spellings: a field type as number or as name, and a value given as a
    // number instead of text. The null in front must keep its place, so the real record is read at
    // index 1.
    json fields = {{"scriptsToBind",
                    {nullptr,
                     {{"classNamespace", "A"}, {"className", "B"}, {"activeAfter", true}, {"requireBindFields", true},
                      {"useConstructor", false},
                      {"fields",
                       {{{"fieldType", 4}, {"fieldName", "f"}, {"value", "Panel.Label"}, {"sceneObject", "../Other"}},
                        {{"fieldType", "Number"}, {"fieldName", "n"}, {"value", 3}}}}}}}};
    ClassBind read;
    read.ReadFields(fields);
    ASSERT_EQ(read.scriptsToBind.size(), 2u);
    const ClassData& r = *read.scriptsToBind[1];
    EXPECT_EQ(r.FullName(), "A.B");
    EXPECT_EQ(r.fields[0].fieldType, Quillan::Core::FieldType::VirelComponent);
    EXPECT_EQ(r.fields[1].value, "3");
    json written;
    read.WriteFields(written);
    ClassBind again;
    again.ReadFields(written);
    json rewritten;
    again.WriteFields(rewritten);
    // Two written forms are compared, not the input with the output, because writing settles on
    // one spelling: the field type 4 comes out as "VirelComponent" and the value 3 is kept as the
    // text "3".
    EXPECT_EQ(written, rewritten);
    EXPECT_EQ(written["scriptsToBind"][1]["fields"][0]["fieldType"], "VirelComponent");
    EXPECT_EQ(written["scriptsToBind"][1]["fields"][0]["sceneObject"], "../Other");
}

TEST_F(Binding, AClonedClassBindPointsIntoTheCloneAndStartsUnprocessed) {
    // The value is empty in both fields, so the object can only be found through the sceneObject
    // reference.
    json inside = Field("SceneObject", "target", "");
    inside["sceneObject"] = "Child";
    json outside = Field("SceneObject", "target", "");
    outside["sceneObject"] = "/Other";
    Load(json::array({Obj("Host", {Bind({Record("Fields", {inside}), Record("Fields", {outside})})}, {Obj("Child")}),
                      Obj("Other")}));
    auto host = Find("Host");
    auto source = host->GetComponent<ClassBind>();
    // Set by hand without binding, to show that the clone does not inherit the processed state and
    // can be bound in its turn.
    source->scriptsToBind[0]->Added = true;
    auto clone = SceneObject::Instantiate(*host);
    auto cb = clone->GetComponent<ClassBind>();
    ASSERT_TRUE(cb);
    ASSERT_EQ(cb->scriptsToBind.size(), 2u);
    EXPECT_FALSE(cb->scriptsToBind[0]->Added);
    auto cloneChild = clone->transform().Find("Child")->sceneObjectRef();
    // A relative reference leads to the clone's own Child, while "/Other" names a root and stays
    // the same object for source and clone.
    EXPECT_EQ(cb->ReferencedObject(cb->scriptsToBind[0]->fields[0]), cloneChild);
    EXPECT_EQ(cb->ReferencedObject(cb->scriptsToBind[1]->fields[0]), Find("Other"));
    // Cloning must not redirect the source, whose reference still ends at its own child.
    EXPECT_EQ(source->ReferencedObject(source->scriptsToBind[0]->fields[0]), Find("Host/Child"));
}

// ---- Tools ----------------------------------------------------------------------------------------

TEST_F(Binding, ConvertSimpleTypeConvertsTextAndReportsWhatItCannot) {
    // A MonoString is a managed object as well, so its pointer can be passed where a MonoObject is
    // expected.
    auto text = [](const char* s) { return reinterpret_cast<MonoObject*>(domain->NewString(s)); };
    auto type = [](const char* name) { return domain->GetType(name).raw(); };
    std::int32_t five = 5;
    // Boxing makes a managed Int32 from the C++ value, for the rows whose input is not text.
    MonoObject* boxedFive = mono_value_box(domain->raw(), mono_get_int32_class(), &five);
    struct Case {
        MonoObject* value;
        const char* to;
        const char* result;  // text form; "null" for null
        // In the order they are logged; an empty list means the conversion must be silent.
        std::vector<std::string> errors;
    } cases[] = {
        {text("12"), "System.Int32", "12", {}},
        {text(""), "System.Int32", "0", {}},
        {text(""), "System.String", "", {}},  // already a string: itself
        {text(""), "Virel.SceneObject", "null", {}},
        {text("abc"), "System.Int32", "0", {"类型转换出错：'abc' ==> Int32\n"}},
        {text("3.5"), "System.Int32", "0", {"类型转换出错：'3.5' ==> Int32\n"}},
        {text("2.5"), "System.Double", "2.5", {}},
        {text("TRUE"), "System.Boolean", "True", {}},
        {text("yes"), "System.Boolean", "False", {"类型转换出错：'yes' ==> Boolean\n"}},
        {text("green"), "HotUpdateScripts.Color", "Green", {}},
        {text("x"), "System.Char", "x", {}},
        {boxedFive, "System.String", "5", {}},
        {boxedFive, "System.Int64", "0", {"无法转换成类型：'5' ==> Int64", "类型转换出错：'5' ==> Int64\n"}},
        {nullptr, "System.Int32", "null", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value ? Quillan::Interp::ToText(c.value) : "null") + " to " + c.to);
        log.Clear();
        MonoObject* r = Tools::ConvertSimpleType(*domain, c.value, type(c.to));
        EXPECT_EQ(r ? Quillan::Interp::ToText(r) : std::string("null"), c.result);
        // An ASSERT, because the loop below reads the log lines by index and must not run past
        // their end.
        ASSERT_EQ(ErrorCount(), c.errors.size()) << Log();
        for (std::size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_NE(log.Lines()[i].text.find(c.errors[i]), std::string::npos) << log.Lines()[i].text;
    }
    MonoObject* same = text("keep");
    // A value that already fits the wanted type comes back as the very same object, not as a copy,
    // so the pointers are compared.
    EXPECT_EQ(Tools::ConvertSimpleType(*domain, same, type("System.Object")), same);
}

TEST_F(Binding, HotComponentsAreFoundByFullNameAndActiveChildrenOnly) {
    // Two classes share the short name B, one in namespace A and one in HotUpdateScripts. Inner is
    // inactive and carries a script of its own.
    Load(json::array({Obj("Root", {Bind({Record("B", json::array(), {{"classNamespace", "A"}}), Record("B")})},
                          {Obj("Inner", {Bind({Record("Fields")})}, {}, false)})}));
    ClassBindMgr::Instantiate();
    auto root = Find("Root");
    auto ab = Tools::GetHotComponent(*root, "A.B");
    ASSERT_EQ(ab.size(), 1u);
    EXPECT_EQ(ab[0].type().nameSpace(), "A");
    // The short name alone matches neither of the two; callers have to give the namespace.
    EXPECT_EQ(Tools::GetHotComponent(*root, "B").size(), 0u);
    EXPECT_EQ(Tools::GetHotComponent(*root, "HotUpdateScripts.B").size(), 1u);
    EXPECT_EQ(Tools::GetHotComponentInChildren(*root, "HotUpdateScripts.Fields").size(), 0u);
    // Asked directly, the inactive object does give its script. Only the search through children
    // passes over it, until it is made active.
    EXPECT_EQ(Tools::GetHotComponent(*Find("Root/Inner"), "HotUpdateScripts.Fields").size(), 1u);
    Find("Root/Inner")->SetActive(true);
    EXPECT_EQ(Tools::GetHotComponentInChildren(*root, "HotUpdateScripts.Fields").size(), 1u);
}

// ---- script code ----------------------------------------------------------------------------------

TEST_F(Binding, ScriptCodeMakesRecordsBindsAndConverts) {
    // The script-side record starts with the same defaults as ClassData in C++, beginning with the
    // namespace HotUpdateScripts and an empty class name.
    EXPECT_EQ(domain->InvokeStatic("HotUpdateScripts.ScriptApi", "Defaults").As<std::string>(),
              "HotUpdateScripts||False|True");
    auto go = SceneObject::Create("Scripted");
    // The script gets a managed wrapper around the scene object; go keeps the host object at hand
    // for the check after the step.
    void* args[] = {Quillan::Interp::HostObjects::Wrap(*domain, go)};
    EXPECT_EQ(domain->InvokeStatic("HotUpdateScripts.ScriptApi", "BindOn", args).As<std::string>(),
              "before=none got=True q=0 plain=null missing=null found=1 who=Scripted inChildren=1");
    EXPECT_EQ(log.Count("自动绑定Scripted出错：Nowhere不存在，已跳过"), 1u) << Log();
    // Active removed the component (at the end of the frame).
    virel::Runtime::Step();
    EXPECT_FALSE(go->GetComponent<ClassBind>());

    log.Clear();
    EXPECT_EQ(domain->InvokeStatic("HotUpdateScripts.ScriptApi", "Convert").As<std::string>(), "12|0||True|Blue|5|0");
    // Of all the conversions the script makes, only the one of 'abc' may log this error, and it
    // still returns 0.
    EXPECT_EQ(log.Count("类型转换出错：'abc' ==> Int32"), 1u) << Log();

    try {
        domain->InvokeStatic("HotUpdateScripts.ScriptApi", "Null");
        // Reached only if the call returned normally, which would otherwise pass unnoticed, since
        // the checks stand in the catch block.
        ADD_FAILURE() << "a null record is refused";
    } catch (const Quillan::Interp::ScriptException& e) {
        EXPECT_EQ(e.typeName(), "System.ArgumentException") << e.what();
    }
}

// ---- the hand-over ----------------------------------------------------------------------------------

TEST_F(Binding, TheEntryPointSeesTheGameScenesBoundScriptObjects) {
    // The hand-over's order: load the scripts, create the binding manager, run the entry point.
    fs::path project = fs::temp_directory_path() / ("quillan-binding-" + std::to_string(::getpid()));
    // The DLL is copied to the place below the project folder where InitQuillan expects it, so its
    // own loading code runs on a real file.
    fs::create_directories((project / std::string(InitQuillan::DLLPath)).parent_path());
    fs::copy_file(kDll, project / std::string(InitQuillan::DLLPath), fs::copy_options::overwrite_existing);
    InitQuillan::seams.runtimeMode = [] { return false; };
    InitQuillan::projectDirectory = project.string();
    // Fresh has put the shared domain here. It is cleared so that the check after Load can only
    // pass if Load made a domain itself.
    InitQuillan::Appdomain = nullptr;
    Load(json::array({Obj("Init", {{{"type", "InitQuillan"}}}),
                      Obj("Host", {Bind({Record("Fields", {Field("Number", "count", "12"), Field("String", "title", "hi")},
                                               {{"activeAfter", true}})})})}),
         "Game");
    auto init = pravel::FindInitQuillan();
    ASSERT_TRUE(init);
    init->key = "quillan_test_key";
    init->Load();
    ASSERT_TRUE(InitQuillan::Appdomain) << Log();
    ASSERT_TRUE(pravel::handOverSeams().classBindMgrInstantiate);
    // Called between loading the scripts and the entry point. Earlier there would be no script
    // classes to create, and later the entry point would find no bound objects.
    pravel::handOverSeams().classBindMgrInstantiate();
    init->OnHotFixLoaded();
    // The line is written by the script's entry point, so it proves that Host was already created
    // and filled when the game code started.
    EXPECT_TRUE(log.Contains("[Quillan] RunGame sees 1 count=12 ")) << Log();
    EXPECT_TRUE(log.Contains("title=hi ")) << Log();
    fs::remove_all(project);
}

}  // namespace
