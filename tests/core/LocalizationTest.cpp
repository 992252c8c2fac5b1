// Localization on the real engine (stored preferences in a real file), with
// the table handed in as a text resource through the loader the asset
// manager provides.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/CoreComponents.h"
#include "core/Localization.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"

using namespace Quillan::Core;
using virel::Runtime;

namespace {

// The header writes its codes in mixed case while the tests expect lower case such as "de-de", so
// matching has to ignore case. The quoted cells cover CSV quoting: a comma inside quotes stays in
// the cell, and a doubled quote stands for one, so the en-US cell of "quote" reads say "hi".
const std::string kTable =
    "Key,zh-CN,en-US,de-DE\r\n"
    "hello,你好,Hello,Hallo\r\n"
    "comma,逗号,\"one, two\",\"eins, zwei\"\r\n"
    "quote,引号,\"say \"\"hi\"\"\",sag\r\n";

// Tests compare whole log texts with this prefix in front, so it has to match the logged tag
// character for character, trailing space included.
const std::string kErrorTag = "<color=#db4259>[Quillan Error]</color> ";

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value removes the variable for the scope. The old value is copied into a string
    // before the change, because setenv and unsetenv may invalidate the pointer getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Held as a bare pointer and read again in the destructor, so the name must outlive this
    // object; the callers here pass literals.
    const char* name_;
    // Empty means the variable was not set at all, which the destructor restores by unsetting it
    // rather than by setting it to "".
    std::optional<std::string> old_;
};

// GoogleTest builds a fresh fixture for each test, so `loads` starts empty and the environment
// members below are in force before SetUp runs and are restored after TearDown.
class LocalizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Quillan::Core::RegisterCoreComponents();
        Runtime::Reset();
        // Preferences live in a real file and outlast a test; a language stored earlier would
        // otherwise win over LANG.
        virel::PlayerPrefs::DeleteAll();
        UseTable(kTable);
    }
    void TearDown() override {
        // The loader set by UseTable captures `this`, and some tests set sources that refer to
        // their own locals. Replacing the source here keeps a later lookup from calling into
        // objects that are gone.
        Localization::SetTableSource({});
        Runtime::Reset();
    }
    // A table source is a pair of callables: the first tells whether loading is possible yet, the
    // second returns the text for a path, or nullopt with the cause in its string argument. This
    // one can always load, keeps its own copy of `text`, and notes each requested path.
    void UseTable(std::string text) {
        Localization::SetTableSource({[] { return true; },
                                      [this, text](std::string_view path, std::string&) -> std::optional<std::string> {
                                          loads.emplace_back(path);
                                          return text;
                                      }});
    }
    // Paths in the order they were requested, so its size is also the number of loads.
    std::vector<std::string> loads;
    // LC_ALL and LC_MESSAGES take precedence over LANG in POSIX locale rules. Both are unset so
    // that the machine's own settings can't decide the culture and LANG alone does.
    ScopedEnv lcAll{"LC_ALL", nullptr};
    ScopedEnv lcMessages{"LC_MESSAGES", nullptr};
    ScopedEnv lang{"LANG", "de_DE.UTF-8"};
};

TEST_F(LocalizationTest, LoadsTheTableByItsAssetPathAndLooksUp) {
    virel::LogCapture log;
    // Init has not been called in this test, so the first lookup has to choose the language from
    // LANG and load the table by itself.
    EXPECT_EQ(Localization::GetString("hello"), "Hallo");
    EXPECT_EQ(loads, std::vector<std::string>{"Localization.csv"});
    EXPECT_EQ(Localization::GetString("comma"), "eins, zwei");
    // The odd casing is deliberate: the code is stored as "en-us" and still finds the "en-US"
    // column.
    Localization::ChangeLanguage("EN-us");
    EXPECT_EQ(Localization::CurrentLanguage(), "en-us");
    EXPECT_EQ(Localization::GetString("quote"), "say \"hi\"");
    EXPECT_EQ(Localization::GetString("missing"), "[invalid key: missing]");
    // The streamed operand is evaluated just when the expectation fails, that is when at least one
    // line exists, so the index is valid.
    EXPECT_TRUE(log.Lines().empty()) << log.Texts()[0];
    EXPECT_EQ(loads.size(), 1u) << "loaded once";
}

TEST_F(LocalizationTest, StoredPreferenceWinsOverTheDeviceCulture) {
    // Has to be stored before Init, which reads it; LANG still says German, so a Chinese phrase
    // proves which one was used.
    virel::PlayerPrefs::SetString(Localization::LanguagePref, "zh-cn");
    Localization::Init();
    EXPECT_EQ(Localization::CurrentLanguage(), "zh-cn");
    EXPECT_EQ(Localization::GetString("hello"), "你好");
}

TEST_F(LocalizationTest, WithoutAStoredPreferenceTheDeviceCultureIsUsedAndStored) {
    EXPECT_FALSE(virel::PlayerPrefs::HasKey(Localization::LanguagePref));
    Localization::Init();
    // "de_DE.UTF-8" turns into "de-de": the encoding is dropped, the underscore becomes a hyphen
    // and the letters become lower case.
    EXPECT_EQ(Localization::CurrentLanguage(), "de-de");
    EXPECT_EQ(virel::PlayerPrefs::GetString(Localization::LanguagePref), "de-de");
}

struct FallbackCase {
    // Also becomes the suffix of the generated test name, so it must be unique and made of
    // characters GoogleTest accepts there.
    const char* name;
    const char* culture;  // LANG
    std::string table;
    // The language expected after the first lookup, both as the current one and as the stored
    // preference.
    std::string picked;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class LocalizationFallback : public LocalizationTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(LocalizationFallback, PicksTheSameLanguageElseTheDefaultAndStoresIt) {
    const auto& c = GetParam();
    // Overrides the German LANG of the fixture for this test body; it ends before the fixture's
    // own member restores the outer value.
    ScopedEnv env("LANG", c.culture);
    UseTable(c.table);
    virel::LogCapture log;
    Localization::Init();
    // Has to be read between Init and the lookup, because the replacement happens during the
    // lookup. For "en_GB.UTF-8" it is still "en-gb" here and "en-us" two lines later, and the log
    // message names both.
    std::string language = Localization::CurrentLanguage();
    Localization::GetString("hello");
    EXPECT_EQ(Localization::CurrentLanguage(), c.picked);
    EXPECT_EQ(virel::PlayerPrefs::GetString(Localization::LanguagePref), c.picked);
    // Comparing the whole list also proves that Init and the lookup together logged nothing else.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{kErrorTag + "不存在语言" + language + "，自动替换为" + c.picked});
    log.Clear();
    Localization::GetString("hello");
    EXPECT_TRUE(log.Lines().empty()) << "the fallback happens once";
}

// The base language decides first: "en-gb" has no column in kTable but shares "en" with "en-us".
// With several matches the leftmost column wins, so "en-au" takes "en-us" before "en-gb". Without
// a match "zh-cn" is used, and if the table lacks that column too, the first language column.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalizationFallback,
    ::testing::Values(FallbackCase{"SameLanguageOtherRegion", "en_GB.UTF-8", kTable, "en-us"},
                      FallbackCase{"FirstMatchingColumn", "en_AU", "k,zh-cn,en-us,en-gb\nhello,1,2,3\n", "en-us"},
                      FallbackCase{"NoMatchGivesZhCn", "fr_FR.UTF-8", kTable, "zh-cn"},
                      FallbackCase{"NoCultureGivesZhCn", "C", kTable, "zh-cn"},
                      FallbackCase{"NoZhCnColumnGivesTheFirst", "fr_FR", "k,en-us,de-de\nhello,1,2\n", "en-us"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LocalizationTest, WithoutTheAssetManagerNothingLoadsAndEachLookupRetries) {
    // Captured by reference, so setting it to true further down lets the same source start loading
    // without being installed again.
    bool available = false;
    Localization::SetTableSource({[&] { return available; },
                                  [](std::string_view, std::string&) -> std::optional<std::string> { return kTable; }});
    virel::LogCapture log;
    EXPECT_EQ(Localization::GetString("hello"), "[invalid key: hello]");
    EXPECT_EQ(Localization::GetString("hello"), "[invalid key: hello]");
    // Two lookups give two messages: an unavailable loader is reported each time, unlike a failed
    // load, which is reported once per cause.
    EXPECT_EQ(log.Texts(), std::vector<std::string>(2, kErrorTag + "请先初始化Pravel"));
    available = true;
    // No engine time has passed since the last refusal, so being unavailable must not start a
    // retry pause.
    EXPECT_EQ(Localization::GetString("hello"), "Hallo");
}

TEST_F(LocalizationTest, AMalformedTableIsReportedByLineAndTheRestServes) {
    UseTable("key,de-de\nok,gut\n\"broken\nok,doppelt\nnext,weiter\n");
    virel::LogCapture log;
    // Init already loads the table, so both reports are there before any lookup.
    Localization::Init();
    EXPECT_EQ(log.Texts(),
              (std::vector<std::string>{
                  kErrorTag + "Localization.csv line 3: 1 cells where the header has 2; the languages it lacks have "
                              "no phrase for it",
                  kErrorTag + "Localization.csv line 4: key \"ok\" is given again (first on line 2); the first is kept"}));
    EXPECT_EQ(Localization::GetString("ok"), "gut");
    EXPECT_EQ(Localization::GetString("next"), "weiter");
}

// A failing source is said once per cause and asked again only after a
// growing pause (1 s, then 2 s, ...), not on every lookup.
TEST_F(LocalizationTest, AFailedLoadIsReportedOnceAndTriedAgainAfterAPause) {
    // Hides the fixture's `loads` vector; here a plain counter of loader calls is enough.
    int loads = 0;
    bool fails = true;
    Localization::SetTableSource({[] { return true; },
                                  [&](std::string_view, std::string& error) -> std::optional<std::string> {
                                      ++loads;
                                      if (!fails) return kTable;
                                      error = "bundle 'texts' has no asset Localization.csv";
                                      return std::nullopt;
                                  }});
    virel::LogCapture log;
    Localization::Init();
    // Init made the one attempt. Engine time stands still during the loop, so all hundred lookups
    // fall into the first pause and return the placeholder without asking the loader.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Localization::GetString("hello"), "[invalid key: hello]");
    EXPECT_EQ(loads, 1);
    // 1.1 s is past the first pause of 1 s, so the next lookup makes attempt two, which fails and
    // doubles the pause.
    Runtime::StepFor(1.1);
    EXPECT_EQ(Localization::GetString("hello"), "[invalid key: hello]");
    EXPECT_EQ(loads, 2);
    Runtime::StepFor(1.1);
    Localization::GetString("hello");
    EXPECT_EQ(loads, 2) << "the second pause is 2 s";
    // Counts the lines that carry the cause: two failed attempts with the same cause must leave
    // one.
    int said = 0;
    for (const auto& line : log.Texts())
        if (line.find("Localization.csv: bundle 'texts' has no asset Localization.csv") != std::string::npos) ++said;
    EXPECT_EQ(said, 1);
    fails = false;  // e.g. the bundle has arrived
    // Together with the 1.1 s before it, this makes 2.1 s since attempt two, just past the 2 s
    // pause, so the next lookup loads.
    Runtime::StepFor(1.0);
    EXPECT_EQ(Localization::GetString("hello"), "Hallo");
    EXPECT_EQ(Localization::GetString("hello"), "Hallo");
    EXPECT_EQ(loads, 3);
}

TEST_F(LocalizationTest, TextsShowTheirPhraseAndFollowLanguageChangesAfter100ms) {
    Localization::Init();
    std::vector<virel::Ref<virel::Text>> controls;
    for (int i = 0; i < 10; ++i) {
        auto obj = virel::SceneObject::Create("label" + std::to_string(i));
        controls.push_back(obj->AddComponent<virel::Text>());
        // The key is set after AddComponent but before the first step, in time for Start. Odd
        // labels get "hello" and even ones "comma", so a phrase put on the wrong control would
        // show.
        obj->AddComponent<LocalizedText>()->key = i % 2 ? "hello" : "comma";
    }
    Runtime::StepFor(0.02);  // Start registers and schedules the first refresh
    // Start has run, but the refresh it scheduled is due only after 100 ms, so the controls are
    // still empty.
    for (auto& c : controls) EXPECT_EQ(c->text(), "");
    Runtime::StepFor(0.1);
    for (size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(controls[i]->text(), i % 2 ? "Hallo" : "eins, zwei");

    Localization::ChangeLanguage("zh-cn");
    Runtime::StepFor(0.05);
    EXPECT_EQ(controls[1]->text(), "Hallo") << "not before 100 ms";
    // 0.05 s and 0.06 s add up to 0.11 s since the change, just past the delay.
    Runtime::StepFor(0.06);
    for (size_t i = 0; i < controls.size(); ++i) EXPECT_EQ(controls[i]->text(), i % 2 ? "你好" : "逗号") << i;
}

TEST_F(LocalizationTest, ATextPlacedInASceneFileShowsItsKeysPhrase) {
    Localization::Init();
    ASSERT_NE(virel::SceneManager::LoadSceneFromText("Menu", R"({"objects": [{"name": "Title", "components": [
                  {"type": "Text"}, {"type": "LocalizedText", "fields": {"key": "comma"}}]}]})"),
              nullptr);
    // The first step runs Start, which schedules the refresh; the second carries time past the 100
    // ms.
    Runtime::StepFor(0.02);
    Runtime::StepFor(0.1);
    auto title = virel::SceneObject::Find("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetComponent<virel::Text>()->text(), "eins, zwei");
    virel::LogCapture log;
    // "kee" is a misspelled field on purpose: the whole scene is refused with null, and the log
    // names the component and the field.
    EXPECT_EQ(virel::SceneManager::LoadSceneFromText("Bad", R"({"objects": [{"name": "T", "components": [
                  {"type": "LocalizedText", "fields": {"kee": "x"}}]}]})"),
              nullptr);
    EXPECT_TRUE(log.Contains("LocalizedText has no field 'kee'")) << log.Texts()[0];
}

TEST_F(LocalizationTest, AFailingRefreshEndsOnlyItself) {
    Localization::Init();
    // Has a LocalizedText but no Text beside it, so its refresh fails; the complete label made
    // next must still get its phrase.
    auto bare = virel::SceneObject::Create("no text control");
    bare->AddComponent<LocalizedText>()->key = "hello";
    auto obj = virel::SceneObject::Create("label");
    auto control = obj->AddComponent<virel::Text>();
    obj->AddComponent<LocalizedText>()->key = "hello";
    virel::LogCapture log;
    Runtime::StepFor(0.02);
    Runtime::StepFor(0.1);
    EXPECT_EQ(control->text(), "Hallo");
    EXPECT_EQ(log.Count("no Text control"), 1u);
    virel::Object::DestroyImmediate(obj);
    Localization::ChangeLanguage("en-us");  // a destroyed text is skipped
    // Passes the 100 ms so that the refresh after the language change really runs; the step itself
    // must get through without the destroyed label.
    Runtime::StepFor(0.11);
}
// Two runs of a real program share the stored preference through its file.
TEST(LocalizationAcrossRuns, TheChosenLanguageIsStoredForTheNextRun) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("quillan-loc-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(dir / "Localization.csv", std::ios::binary) << kTable; }
    // Runs the helper program once in its own process and returns its stdout and stderr. All runs
    // share the same --data directory, which is what carries the preference from one to the next.
    // LC_ALL and LC_MESSAGES are passed empty, which counts as unset, so `lang` decides the
    // culture.
    auto run = [&](const char* lang, const std::string& extra) {
        std::string cmd = "LC_ALL= LC_MESSAGES= LANG=" + std::string(lang) + " " QUILLAN_BINARY_DIR
                          "/tests/localization_run --data " + (dir / "data").string() + " --csv " +
                          (dir / "Localization.csv").string() + " --key hello " + extra + " >" +
                          (dir / "out").string() + " 2>" + (dir / "err").string();
        // std::system returns a wait status, not the exit code, hence WEXITSTATUS.
        int rc = std::system(cmd.c_str());
        EXPECT_EQ(WEXITSTATUS(rc), 0) << cmd;
        std::ifstream out(dir / "out"), err(dir / "err");
        std::string o((std::istreambuf_iterator<char>(out)), {}), e((std::istreambuf_iterator<char>(err)), {});
        return std::make_pair(o, e);
    };
    auto [out1, err1] = run("en_GB.UTF-8", "");
    EXPECT_EQ(out1, "language=en-us\ntext=Hello\n");
    EXPECT_NE(err1.find("不存在语言en-gb，自动替换为en-us"), std::string::npos) << err1;
    // The first run stored "en-us". That language has a column, so no replacement is needed and
    // stderr stays empty.
    auto [out2, err2] = run("fr_FR.UTF-8", "");
    EXPECT_EQ(out2, "language=en-us\ntext=Hello\n") << "the stored choice wins over the device";
    EXPECT_EQ(err2, "");
    auto [out3, err3] = run("fr_FR.UTF-8", "--change DE-de");
    EXPECT_EQ(out3, "language=de-de\ntext=Hallo\n");
    // LANG names a language the table has, yet the German choice stored by the third run must
    // still win.
    auto [out4, err4] = run("en_US.UTF-8", "");
    EXPECT_EQ(out4, "language=de-de\ntext=Hallo\n");
    fs::remove_all(dir);
}

}  // namespace
