// Scenes and prefabs from files: loading by name, index and text, single and
// additive, async operations, notifications, keep-across-loads and bad input.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "tests/engine/Recorder.h"

namespace fs = std::filesystem;

namespace virel::test {
namespace {

// A behaviour with fields, registered for scene files.
class Spinner : public Behaviour {
public:
    std::string TypeName() const override { return "Spinner"; }
    float speed = 0;
    std::string label;
    // One list shared by all Spinners, because the loader creates them and a test has no chance to
    // hand each its own. It carries over between tests, so SetUp clears it, and tests clear it
    // again before the stretch they want to observe.
    static inline std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Walks the keys that are present, so an absent one leaves its member at the default: Button
    // has no "fields" and keeps speed 0. The type is checked before get() so that the message
    // names the field in this class's words. The loader puts the thrown text into its own error,
    // next to the place in the file; the WrongFieldType case looks for both.
    void ReadFields(const nlohmann::json& fields) override {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.key() == "speed") {
                // is_number() accepts integers as well as fractions, so the prefab test's "speed":
                // 4 is read as 4.0f.
                if (!it.value().is_number()) throw std::runtime_error("field 'speed': expected a number");
                speed = it.value().get<float>();
            } else if (it.key() == "label") {
                if (!it.value().is_string()) throw std::runtime_error("field 'label': expected a string");
                label = it.value().get<std::string>();
            } else {
                throw std::runtime_error("field '" + it.key() + "': no such field");
            }
        }
    }
    // Uses the same keys that ReadFields accepts. A new field has to be added to both, as
    // ReadFields throws on a key it doesn't know.
    void WriteFields(nlohmann::json& fields) const override {
        fields["speed"] = speed;
        fields["label"] = label;
    }
    void Awake() override { journal->push_back("Awake " + sceneObject().name()); }
    void OnEnable() override { journal->push_back("OnEnable " + sceneObject().name()); }
    void OnDestroy() override { journal->push_back("OnDestroy " + sceneObject().name()); }
};
// Ties the name "Spinner" in scene text to this class. An unregistered name ends the load with
// "unknown component type", as the UnknownComponent case shows with 'Nope'.
VIREL_REGISTER_COMPONENT(Spinner);

// Two roots and two children that are switched off in different ways: Button is an active object
// with a disabled component, Hidden is an inactive object with an enabled one. Tests depend on
// that difference for which of Awake and OnEnable appear. Camera has no component, so it leaves no
// trace in the journal.
const char* kMenu = R"({
  "objects": [
    {"name": "Camera", "transform": {"position": [0, 1, -10]}},
    {"name": "Menu", "components": [{"type": "Spinner", "fields": {"speed": 2.5, "label": "开始"}}],
     "children": [
       {"name": "Button", "components": [{"type": "Spinner", "enabled": false}]},
       {"name": "Hidden", "active": false, "components": [{"type": "Spinner"}]}
     ]}
  ]
})";

const char* kLevel = R"({"objects": [{"name": "Player", "components": [{"type": "Spinner"}]}]})";

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Reset();
        // Must follow Reset, which destroys objects left in the world; their OnDestroy would
        // otherwise add lines to a journal just cleared.
        Spinner::journal->clear();
        // The process id keeps test processes that run side by side out of each other's files.
        // Removing the directory first clears what an earlier process with the same id may have
        // left behind.
        dir = fs::temp_directory_path() / ("virel-scenes-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        Write("Menu.scene.json", kMenu);
        Write("Level.scene.json", kLevel);
        // Lets LoadScene("Menu") find Menu.scene.json here by its bare name.
        SceneManager::AddSceneSearchDirectory(dir.string());
    }
    void TearDown() override {
        Runtime::Reset();
        fs::remove_all(dir);
    }
    // The stream is a temporary, closed at the end of its statement, so the text is on disk before
    // the path is returned. Binary mode keeps line ends as given. BadSceneTest looks for the
    // returned path in the logged error, so it has to be spelled the way the loader spells it.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    static std::vector<std::string> RootNames(Scene* s) {
        std::vector<std::string> out;
        for (auto& r : s->GetRootObjects()) out.push_back(r->name());
        return out;
    }
    fs::path dir;
};

TEST_F(SceneTest, LoadsObjectsComponentsAndFields) {
    Scene* s = SceneManager::LoadScene("Menu");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name(), "Menu");
    EXPECT_TRUE(s->isLoaded());
    EXPECT_EQ(SceneManager::GetActiveScene(), s);
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    EXPECT_EQ(RootNames(s), (std::vector<std::string>{"Camera", "Menu"}));
    auto menu = SceneObject::Find("Menu");
    ASSERT_TRUE(menu);
    auto sp = menu->GetComponent<Spinner>();
    ASSERT_TRUE(sp);
    EXPECT_FLOAT_EQ(sp->speed, 2.5f);
    EXPECT_EQ(sp->label, "开始");
    EXPECT_EQ(SceneObject::Find("Camera")->transform().position(), (Vector3{0, 1, -10}));
    EXPECT_FALSE(SceneObject::Find("Menu/Button")->GetComponent<Spinner>()->enabled());
    // Hidden is loaded but inactive: the global Find passes over it, while the search through the
    // parent's transform on the next line still reaches it.
    EXPECT_EQ(SceneObject::Find("Hidden"), nullptr);
    EXPECT_TRUE(menu->transform().Find("Hidden"));
    // Awake for the active ones (the disabled one too), OnEnable for enabled ones.
    EXPECT_EQ(*Spinner::journal, (Journal{"Awake Menu", "OnEnable Menu", "Awake Button"}));
}

TEST_F(SceneTest, SingleLoadReplacesAllButKeptObjects) {
    std::vector<std::string> events;
    // Records the journal's size at the moment of the callback, which shows where the notification
    // falls: after the new scene's objects have woken, not before.
    SceneManager::AddSceneLoaded([&](Scene* s, LoadSceneMode m) {
        events.push_back("loaded " + s->name() + (m == LoadSceneMode::Single ? " single" : " additive"));
        events.push_back("journal " + std::to_string(Spinner::journal->size()));
    });
    SceneManager::AddSceneUnloaded([&](Scene* s) { events.push_back("unloaded " + s->name()); });
    Scene* menu = SceneManager::LoadScene("Menu");
    auto keep = SceneObject::Create("Services");
    Object::DontDestroyOnLoad(keep);
    auto camera = SceneObject::Find("Camera");
    // Game time per frame is capped, so the second is built from short frames: 4 x 0.25 = 1.0. The
    // next single load sets it back to 0.
    for (int i = 0; i < 4; ++i) Runtime::StepFor(0.25);
    EXPECT_FLOAT_EQ(Time::timeSinceLevelLoad(), 1.0f);
    Spinner::journal->clear();

    Scene* level = SceneManager::LoadScene("Level");
    ASSERT_TRUE(level);
    EXPECT_FALSE(menu->isLoaded());
    EXPECT_TRUE(camera->IsDestroyed());
    EXPECT_FALSE(keep->IsDestroyed());
    EXPECT_EQ(SceneObject::Find("Services"), keep);
    EXPECT_EQ(keep->scene()->name(), "DontDestroyOnLoad");
    EXPECT_FLOAT_EQ(Time::timeSinceLevelLoad(), 0.0f);
    // The old scene is torn down before the new one wakes, parent before child. Hidden was never
    // active and never woke, so it gets no OnDestroy either.
    EXPECT_EQ(*Spinner::journal, (Journal{"OnDestroy Menu", "OnDestroy Button", "Awake Player", "OnEnable Player"}));
    // The first load replaces the scene a Reset leaves, hence "unloaded Untitled". Menu then gives
    // 3 journal lines (two Awake, one OnEnable). The journal is cleared before the second load,
    // which gives 4: two OnDestroy from Menu, then Awake and OnEnable for Player.
    EXPECT_EQ(events, (std::vector<std::string>{"unloaded Untitled", "loaded Menu single", "journal 3", "unloaded Menu",
                                                "loaded Level single", "journal 4"}));
}

TEST_F(SceneTest, AdditiveLoadAndUnload) {
    Scene* menu = SceneManager::LoadScene("Menu");
    Scene* level = SceneManager::LoadScene("Level", LoadSceneMode::Additive);
    ASSERT_TRUE(level);
    EXPECT_EQ(SceneManager::sceneCount(), 2);
    EXPECT_EQ(SceneManager::GetActiveScene(), menu);
    EXPECT_EQ(SceneManager::GetSceneByName("Level"), level);
    EXPECT_EQ(SceneManager::GetSceneAt(1), level);
    auto player = SceneObject::Find("Player");
    EXPECT_EQ(player->scene(), level);
    // New objects go to the active scene.
    EXPECT_TRUE(SceneManager::SetActiveScene(level));
    EXPECT_EQ(SceneObject::Create("Spawned")->scene(), level);
    EXPECT_TRUE(SceneManager::UnloadScene(level));
    EXPECT_TRUE(player->IsDestroyed());
    // Level was the active scene when it was unloaded, so the role passes back to the one still
    // loaded.
    EXPECT_EQ(SceneManager::GetActiveScene(), menu);
    LogCapture log;
    EXPECT_FALSE(SceneManager::UnloadScene(menu));  // the last scene stays
    EXPECT_TRUE(log.Contains("last loaded scene"));
    // Level is already gone, so a second unload is refused.
    EXPECT_FALSE(SceneManager::UnloadScene(level));
}

TEST_F(SceneTest, ByBuildIndexAndFromText) {
    // The position in this list is the build index: Level is 0 and Menu is 1. A scene loaded by
    // name gets its index from the list too, as the check on "Level" shows.
    SceneManager::SetPackagedScenes({(dir / "Level.scene.json").string(), (dir / "Menu.scene.json").string()});
    Scene* s = SceneManager::LoadScene(1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name(), "Menu");
    EXPECT_EQ(s->buildIndex(), 1);
    EXPECT_EQ(SceneManager::LoadScene("Level")->buildIndex(), 0);
    LogCapture log;
    EXPECT_EQ(SceneManager::LoadScene(7), nullptr);
    EXPECT_TRUE(log.Contains("build index 7"));
    EXPECT_EQ(SceneManager::LoadScene("Nowhere"), nullptr);
    EXPECT_TRUE(log.Contains("'Nowhere'"));
    Scene* t = SceneManager::LoadSceneFromText("Bundled", kLevel, LoadSceneMode::Additive);
    ASSERT_TRUE(t);
    // Loaded from text and not from a packaged file, so it has no place in the list.
    EXPECT_EQ(t->buildIndex(), -1);
    EXPECT_EQ(RootNames(t), (std::vector<std::string>{"Player"}));
}

TEST_F(SceneTest, AsyncOperationsFinishAtTheEndOfTheFrame) {
    SceneManager::LoadScene("Menu");
    auto op = SceneManager::LoadSceneAsync("Level", LoadSceneMode::Additive);
    bool completed = false;
    // Stores what IsDone() says inside the callback, so the later check fails both if the callback
    // never runs and if it runs too early.
    op->completed = [&](AsyncOperation& o) { completed = o.IsDone(); };
    EXPECT_FALSE(op->IsDone());
    EXPECT_EQ(SceneObject::Find("Player"), nullptr);
    Runtime::StepFor(0.1);
    EXPECT_TRUE(op->IsDone());
    EXPECT_TRUE(completed);
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    EXPECT_TRUE(op->error().empty());
    EXPECT_TRUE(SceneObject::Find("Player"));

    auto held = SceneManager::LoadSceneAsync("Menu", LoadSceneMode::Additive);
    // Holds the load at progress 0.9. The unload queued behind it has to wait as well, and two
    // frames are run to show that this is a real hold and not a delay of one frame.
    held->allowSceneActivation = false;
    auto after = SceneManager::UnloadSceneAsync(SceneManager::GetSceneByName("Level"));
    Runtime::StepFor(0.1);
    Runtime::StepFor(0.1);
    EXPECT_FALSE(held->IsDone());
    EXPECT_FLOAT_EQ(held->progress(), 0.9f);
    EXPECT_FALSE(after->IsDone());  // operations finish in order
    held->allowSceneActivation = true;
    Runtime::StepFor(0.1);
    EXPECT_TRUE(held->IsDone());
    EXPECT_TRUE(after->IsDone());
    EXPECT_EQ(SceneManager::GetSceneByName("Level"), nullptr);
    // Menu, Level and the second Menu made three; the unload of Level leaves two.
    EXPECT_EQ(SceneManager::sceneCount(), 2);

    SceneManager::SetPackagedScenes({(dir / "Level.scene.json").string()});
    auto byIndex = SceneManager::LoadSceneAsync(0);
    Runtime::StepFor(0.1);
    ASSERT_TRUE(byIndex->IsDone());
    EXPECT_TRUE(byIndex->error().empty());
    // Level becomes the active scene, which an additive load would not bring about: without a mode
    // argument the load is a single one.
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Level");
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), 0);

    LogCapture log;
    auto bad = SceneManager::LoadSceneAsync(42);
    Runtime::StepFor(0.1);
    // A failed operation also counts as done. Code that waits for one must look at error() to tell
    // the outcomes apart.
    EXPECT_TRUE(bad->IsDone());
    EXPECT_NE(bad->error().find("build index 42"), std::string::npos);
}

// One malformed scene and what its error must say. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct BadCase {
    const char* name;
    const char* text;
    const char* place;    // expected in the error
    const char* message;  // expected in the error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BadCase's namespace.
// Without it, failures would print the struct's raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadSceneTest : public SceneTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadSceneTest, OneClearErrorAndNothingDisturbed) {
    const auto& c = GetParam();
    Scene* menu = SceneManager::LoadScene("Menu");
    auto camera = SceneObject::Find("Camera");
    // From here on the journal must stay empty: a line would mean that Menu was touched or that
    // part of the bad scene woke up.
    Spinner::journal->clear();
    std::string path = Write("Bad.scene.json", c.text);
    LogCapture log;
    EXPECT_EQ(SceneManager::LoadScene("Bad"), nullptr);
    auto lines = log.Lines();
    // ASSERT and not EXPECT, as lines[0] is read next and must exist.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_NE(lines[0].text.find(path), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find(c.place), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find(c.message), std::string::npos) << lines[0].text;
    EXPECT_EQ(SceneManager::GetActiveScene(), menu);
    EXPECT_TRUE(menu->isLoaded());
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    EXPECT_FALSE(camera->IsDestroyed());
    EXPECT_TRUE(Spinner::journal->empty());
}

// Text that can't be parsed is located by line and column, wrong content by a path of keys and
// zero-based indexes: /objects/1/components/0/type is the type of the second object's first
// component. The checks look for substrings, so "at /" would match a longer path too. For
// WrongFieldType the path stops at "fields", because ReadFields knows only the key and names it in
// its message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSceneTest,
    ::testing::Values(
        BadCase{"Truncated", R"({"objects": [{"name": "A", "comp)", "line 1", "not valid JSON"},
        BadCase{"NotJson", "objects: - A\n", "line 1, column 1", "not valid JSON"},
        BadCase{"Empty", "", "line 1", "not valid JSON"},
        BadCase{"NumberOverflow", R"({"objects": [{"name": "A", "transform": {"position": [1e999, 0, 0]}}]})", "at /",
                "number overflow"},
        BadCase{"NotAnObject", "[1, 2]", "at /", "expected a scene object"},
        BadCase{"NoObjects", "{}", "at /", "without \"objects\""},
        BadCase{"UnknownComponent", R"({"objects": [{"name": "A"}, {"name": "B", "components": [{"type": "Nope"}]}]})",
                "/objects/1/components/0/type", "unknown component type 'Nope'"},
        BadCase{"WrongFieldType",
                R"({"objects": [{"name": "A", "components": [{"type": "Spinner", "fields": {"speed": "fast"}}]}]})",
                "/objects/0/components/0/fields", "field 'speed': expected a number"},
        BadCase{"WrongTransformType", R"({"objects": [{"name": "A", "transform": {"position": [1, "x", 3]}}]})",
                "/objects/0/transform", "field 'position'"},
        BadCase{"WrongNameType", R"({"objects": [{"name": 5}]})", "/objects/0/name", "expected a string"},
        BadCase{"WrongActiveType", R"({"objects": [{"name": "A", "children": [{"name": "B", "active": "yes"}]}]})",
                "/objects/0/children/0/active", "expected true or false"},
        BadCase{"UnknownKey", R"({"objects": [{"name": "A", "colour": 1}]})", "/objects/0/colour",
                "unknown key \"colour\""},
        BadCase{"TransformAsComponent", R"({"objects": [{"name": "A", "components": [{"type": "Transform"}]}]})",
                "/objects/0/components/0/type", "is a transform type"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SceneTest, PrefabsInstantiateAndReportBadInput) {
    auto prefab = Prefab::FromText(
        "Enemy", R"({"object": {"name": "Enemy", "components": [{"type": "Spinner", "fields": {"speed": 4}}],
                     "children": [{"name": "Gun"}]}})");
    auto holder = SceneObject::Create("Holder");
    auto a = prefab->Instantiate();
    auto b = prefab->Instantiate(&holder->transform());
    EXPECT_NE(a, b);
    EXPECT_FLOAT_EQ(a->GetComponent<Spinner>()->speed, 4);
    EXPECT_NE(a->GetComponent<Spinner>(), b->GetComponent<Spinner>());
    EXPECT_EQ(b->transform().parent(), &holder->transform());
    EXPECT_TRUE(a->transform().Find("Gun"));
    // Both copies wake inside Instantiate, with no frame run in between. Gun has no component and
    // so adds no lines.
    EXPECT_EQ(*Spinner::journal, (Journal{"Awake Enemy", "OnEnable Enemy", "Awake Enemy", "OnEnable Enemy"}));
    std::string file = Write("Turret.prefab.json", R"({"object": {"name": "Turret", "active": false}})");
    auto fromFile = Prefab::FromFile(file);
    EXPECT_EQ(fromFile->name(), "Turret");
    auto t = fromFile->Instantiate();
    EXPECT_FALSE(t->activeSelf());
    EXPECT_EQ(SceneObject::Find("Turret"), nullptr);
    // Prefabs report failure by throwing, unlike LoadScene, which logs the error and returns null.
    EXPECT_THROW(Prefab::FromFile((dir / "missing.prefab.json").string()), std::runtime_error);
    try {
        // The first argument is the name that errors carry in place of a file path. The location
        // starts at /object, as a prefab holds a single root and not a list. FAIL covers the case
        // where nothing is thrown.
        Prefab::FromText("broken.prefab.json", R"({"object": {"name": "X", "children": [{"name": 1}]}})");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("broken.prefab.json"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("/object/children/0/name"), std::string::npos);
    }
}

}  // namespace
}  // namespace virel::test
