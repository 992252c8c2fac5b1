// Start-up: runtime mode, key fallback, failures and their lines, development
// mode with the debug-symbol age rule.

#include <filesystem>

#include "Fixture.h"
#include "engine/Scene.h"
#include "program/GameSceneHandOver.h"
#include "crypto/CryptoHelper.h"
#include "scripting/startup/DLLMgr.h"
#include "crypto/KeySettings.h"
#include "scripting/glue/helpers/RegisterHelpers.h"

using namespace scripthost_test;
namespace fs = std::filesystem;

namespace {

// The tests compare whole log lines, so this prefix must match the host's text to the character,
// colour markup included.
const std::string kErrorTag = "<color=#db4259>[Quillan Error]</color> ";
// Ends with the newline that separates the fixed heading from the exception text, which lets
// ErrorLines recognise the line by its prefix.
const std::string kLoadError = kErrorTag + "加载热更DLL错误：\n";
// Expected in development mode when a load with symbols fails and is tried again without them.
const std::string kPdbLine = kErrorTag +
    "PDB不可用，可能是DLL和PDB版本不一致，可能DLL是Release，如果是Release出包，请取消UsePdb选项，本次已跳过使用PDB";
// Follows the last load error once the assembly's bytes could not be loaded. A missing file or a
// resource error does not bring it.
const std::string kFailLine = kErrorTag +
    "加载热更DLL失败，请确保HotUpdateResources/Dll里面有HotUpdateScripts.bytes文件，并且Build Bundle后将DLC传入服务器";

// Error lines, with the exception text after the first line cut off.
std::vector<std::string> ErrorLines(const virel::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.Lines()) {
        if (l.level != virel::LogLevel::Error) continue;
        std::string t = l.text;
        // rfind with position 0 tests for a prefix. The exception text varies with the failure, so
        // it is dropped and the tests can compare complete lists with ==, which also checks order
        // and repeats.
        if (t.rfind(kLoadError, 0) == 0) t = kLoadError;
        out.push_back(t);
    }
    return out;
}

class Startup : public HostTest {};

TEST_F(Startup, RuntimeModeLoadsRegistersOnceAndRunsTheEntryPoint) {
    LoadResource();
    EXPECT_TRUE(InitQuillan::Success);
    EXPECT_EQ(InitQuillan::Instance, init);
    EXPECT_EQ(resource.loads, 1);
    // The asset must be given back once its bytes have been read, so loads and releases match.
    EXPECT_EQ(resource.releases, 1);
    ASSERT_TRUE(InitQuillan::Appdomain);
    auto& reg = InitQuillan::Appdomain->registrations();
    EXPECT_EQ(reg.adaptors().size(), 4u);  // registered once
    EXPECT_EQ(reg.convertorCount(), 22u);
    // The entry point has not run yet: it runs after the class binding.
    EXPECT_EQ(InitQuillan::Appdomain->GetType("HotUpdateScripts.Program").FindField("runs").Get(nullptr).As<int>(), 0);
    // Loading and running are separate steps: the load sets Success and registers the glue, then
    // this call invokes the script's entry point and takes runs from 0 to 1.
    init->OnHotFixLoaded();
    EXPECT_EQ(InitQuillan::Appdomain->GetType("HotUpdateScripts.Program").FindField("runs").Get(nullptr).As<int>(), 1);
    EXPECT_TRUE(log.Contains("[Quillan] RunGame quillan_test_key"));
    EXPECT_TRUE(ErrorLines(log).empty());
}

TEST_F(Startup, ScriptCodeSeesTheKeyAndCanChangeIt) {
    LoadResource();
    auto& d = *InitQuillan::Appdomain;
    // Goes through the domain's reflection, as script code would see the component. Instance is
    // static, so its getter takes nullptr, while key needs the object.
    auto instance = d.GetType("InitQuillan").FindProperty("Instance").getter().Invoke(nullptr);
    auto key = d.GetType("InitQuillan").FindProperty("key");
    EXPECT_EQ(key.getter().Invoke(instance).As<std::string>(), kTestKey);
    void* args[] = {d.NewString("another_key_0016")};
    key.setter().Invoke(instance, args);
    // The script's write must reach the same C++ object that init points to, not a copy on the
    // script side.
    EXPECT_EQ(init->key, "another_key_0016");
}

// Pairs the key set on the component with the encryption of the assembly. The name becomes the
// gtest suffix, so it must be unique and made of letters, digits or underscores.
struct KeyCase {
    const char* name;
    const char* key;
    const char* resource;  // which encryption of the assembly
    bool loads;
};

class KeyFallback : public HostTest, public ::testing::WithParamInterface<KeyCase> {};

// A key of no valid AES length gives way to the default key. "quillan_test_ke" has 15 characters,
// so it opens the "default" resource and fails on the "test" one, although one more letter would
// make it right. A key of 16 characters is used as it stands, right or wrong.
TEST_P(KeyFallback, ShortKeysUseTheStreamDefault) {
    const KeyCase& c = GetParam();
    // Must come before LoadResource, because the load takes the key from the component.
    init->key = c.key;
    LoadResource(c.resource);
    EXPECT_EQ(InitQuillan::Success, c.loads);
    if (c.loads) {
        EXPECT_TRUE(ErrorLines(log).empty());
    } else {
        // A key that does not fit is reported with the same two lines as a corrupt assembly.
        EXPECT_EQ(ErrorLines(log), (std::vector<std::string>{kLoadError, kFailLine}));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyFallback, ::testing::Values(
    KeyCase{"OwnKey", "quillan_test_key", "test", true},
    KeyCase{"FifteenCharsDefaultResource", "quillan_test_ke", "default", true},
    KeyCase{"FifteenCharsOwnResource", "quillan_test_ke", "test", false},
    KeyCase{"WrongKey", "wrong_key_000016", "test", false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Runtime mode reads no symbols, so usePdb there never brings the symbol
// line or a retry (DevelopmentMode.ACorruptAssemblyWithSymbolsRetriesWithout).
TEST_F(Startup, CorruptResourceWritesTheTwoLinesOnce) {
    struct Case { bool usePdb; std::vector<std::string> lines; int loads; };
    for (const Case& c : {Case{false, {kLoadError, kFailLine}, 1}, Case{true, {kLoadError, kFailLine}, 1}}) {
        // Repeats the fixture's set-up so the second case does not start from what the first left.
        // The log and the load count are reset by hand for the same reason.
        SetUp();
        log.Clear();
        resource.loads = 0;
        std::vector<std::uint8_t> junk(4096);
        // A fixed pattern (7, 138, 13, ...) makes the failure repeatable. 4096 is a multiple of
        // the 16-byte AES block, so the length alone is no ground for refusal.
        for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 131 + 7);
        resource.bytes = std::make_shared<std::vector<std::uint8_t>>(junk);
        resource.Install();
        init->usePdb = c.usePdb;
        init->Load();
        EXPECT_EQ(ErrorLines(log), c.lines) << "usePdb " << c.usePdb;
        EXPECT_EQ(resource.loads, c.loads);
        EXPECT_FALSE(InitQuillan::Success);
        // Runtime mode leaves the option as it was, whereas the development-mode retry switches it
        // off.
        EXPECT_EQ(init->usePdb, c.usePdb);
    }
}

TEST_F(Startup, AnEmptyOrOneBlockResourceSaysSo) {
    // Both sizes are below one AES block and are encrypted with the right key, so the message has
    // to blame the size and must not suggest a wrong key.
    for (std::size_t plain : {std::size_t{0}, std::size_t{10}}) {
        SetUp();
        log.Clear();
        resource.bytes = std::make_shared<std::vector<std::uint8_t>>(
            Quillan::Core::CryptoHelper::AesEncrypt(std::vector<std::uint8_t>(plain, 'M'), kTestKey));
        resource.Install();
        init->Load();
        EXPECT_FALSE(InitQuillan::Success);
        EXPECT_TRUE(log.Contains("the script assembly is empty or truncated")) << plain;
        EXPECT_FALSE(log.Contains("key may be wrong")) << plain;
    }
}

TEST_F(Startup, AnAssemblyWithoutTheEntryPointSaysItIsRequired) {
    // A domain that holds no script assembly has no HotUpdateScripts.Program.
    InitQuillan::Appdomain = Quillan::Interp::Domain::Create("NoScripts");
    // Caught by hand instead of with EXPECT_THROW because the text is checked too: it must name
    // the full method and say why it failed.
    try {
        init->OnHotFixLoaded();
        ADD_FAILURE() << "the missing entry point was not reported";
    } catch (const Quillan::Interp::ScriptException& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("no static method HotUpdateScripts.Program.RunGame()"), std::string::npos) << text;
        EXPECT_NE(text.find("it was not found"), std::string::npos) << text;
    }
}

TEST_F(Startup, ResourceErrorsAreWrittenAsTheyCome) {
    // Replaces the asset loader with one that answers with an error text and no asset, so no bytes
    // reach decryption or the domain.
    InitQuillan::seams.loadAsset = [](std::string_view) {
        return TextAssetRequest{std::string("AssetBundle HotUpdateScripts not found"), nullptr, nullptr};
    };
    init->Load();
    // The loader's text gets the tag and nothing more: neither the load error nor the closing
    // advice is added.
    EXPECT_EQ(ErrorLines(log), (std::vector<std::string>{kErrorTag + "AssetBundle HotUpdateScripts not found"}));
    EXPECT_FALSE(InitQuillan::Success);
    // The entry point is still asked for; the domain does not hold it.
    EXPECT_THROW(init->OnHotFixLoaded(), Quillan::Interp::ScriptException);
}

// ---- development mode -------------------------------------------------------------

class DevelopmentMode : public HostTest {
protected:
    // The base set-up runs first so that it cannot undo the directory and the runtime-mode seam
    // set here. The process id keeps parallel test processes apart, and remove_all clears what an
    // earlier process with the same id left behind.
    void SetUp() override {
        HostTest::SetUp();
        dir = fs::temp_directory_path() / ("quillan-dev-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        // Copying a file does not create its folders, so Place relies on this tree.
        fs::create_directories(dir / "Assets/HotUpdateResources/Dll/Hidden~");
        InitQuillan::projectDirectory = dir.string();
        InitQuillan::seams.runtimeMode = [] { return false; };
    }
    void TearDown() override {
        fs::remove_all(dir);
        HostTest::TearDown();
    }
    fs::path Dll() const { return dir / InitQuillan::DLLPath; }
    fs::path Pdb() const { return dir / InitQuillan::PdbPath; }
    // Puts the assembly, and on request its symbols, into the project tree. The offset is added to
    // the assembly's time, so -5 makes the symbols five seconds older; without symbols it has no
    // effect.
    void Place(bool withPdb, std::chrono::seconds pdbOffset) {
        fs::copy_file(kDir + "HotUpdateScripts.dll", Dll(), fs::copy_options::overwrite_existing);
        // Read from the copy, not from the source file, so the offset holds whatever time the copy
        // received.
        auto t = fs::last_write_time(Dll());
        if (withPdb) {
            fs::copy_file(kDir + "HotUpdateScripts.dll.mdb", Pdb(), fs::copy_options::overwrite_existing);
            fs::last_write_time(Pdb(), t + pdbOffset);
        }
    }
    fs::path dir;
};

// One age of the symbol file and whether the load should end up holding symbols.
struct AgeCase {
    const char* name;
    int pdbOffsetSeconds;  // PDB time minus DLL time
    bool usePdb;
    bool symbolsUsed;
};

class SymbolAge : public DevelopmentMode, public ::testing::WithParamInterface<AgeCase> {};

// Symbols older than the assembly are judged by the seconds part of their age, not by the whole
// age. 45 seconds is too much, yet 125 seconds is 2 minutes 5 seconds, counts as 5 and passes, as
// 10 does. Symbols newer than the assembly are used, and with usePdb off none are.
TEST_P(SymbolAge, OnlyTheSecondsFieldCounts) {
    const AgeCase& c = GetParam();
    Place(true, std::chrono::seconds(c.pdbOffsetSeconds));
    init->usePdb = c.usePdb;
    init->Load();
    // Holds for all the ages: skipped symbols do not fail the load.
    EXPECT_TRUE(InitQuillan::Success);
    EXPECT_EQ(static_cast<bool>(init->_pdb), c.symbolsUsed);
}

INSTANTIATE_TEST_SUITE_P(Ages, SymbolAge, ::testing::Values(
    AgeCase{"TenSecondsBefore", -10, true, true},
    AgeCase{"FortyFiveSecondsBefore", -45, true, false},
    AgeCase{"TwoMinutesFiveBefore", -125, true, true},
    AgeCase{"After", 30, true, true},
    AgeCase{"SymbolsOff", -10, false, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(DevelopmentMode, MissingAssemblyAndAnyKey) {
    // Nothing has been placed yet, so the load stops at the missing file with a single line.
    init->Load();
    EXPECT_EQ(ErrorLines(log), (std::vector<std::string>{kErrorTag + "DLL文件不存在"}));
    EXPECT_FALSE(InitQuillan::Success);
    // The plain image is read as it is: no key, a key of no AES length and
    // the right one all load it.
    Place(false, {});
    for (const std::string& key : {std::string(), std::string("short"), kTestKey}) {
        init->key = key;
        log.Clear();
        // The flag is static and still true from the pass before; without this reset a load that
        // never sets it would go unnoticed.
        InitQuillan::Success = false;
        init->Load();
        EXPECT_TRUE(InitQuillan::Success) << "key '" << key << "'";
        EXPECT_TRUE(ErrorLines(log).empty()) << "key '" << key << "'";
    }
}

TEST_F(DevelopmentMode, ACorruptAssemblyWithSymbolsRetriesWithout) {
    Place(true, std::chrono::seconds(-5));
    // The temporary stream closes at the end of this statement, so the time set next is not
    // overwritten by a late flush.
    std::ofstream(Dll(), std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    // Dates the symbols five seconds before the assembly again, so the age rule accepts them and
    // the first attempt uses them. Without that there would be no retry to test.
    fs::last_write_time(Dll(), fs::last_write_time(Pdb()) + std::chrono::seconds(5));
    init->usePdb = true;
    init->Load();
    EXPECT_FALSE(InitQuillan::Success);
    // Two attempts: with symbols (load error, symbol line), then without (load error, closing
    // line).
    EXPECT_EQ(ErrorLines(log), (std::vector<std::string>{kLoadError, kPdbLine, kLoadError, kFailLine}));
    EXPECT_FALSE(init->usePdb);
}

TEST_F(DevelopmentMode, MismatchedSymbolsAreIgnoredOrRetried) {
    // Symbols of another build: Mono ignores symbols whose identity does not
    // match, so the load succeeds (with or without the retry).
    Place(true, std::chrono::seconds(-5));
    std::ofstream(Pdb(), std::ios::binary | std::ios::trunc) << "not symbols";
    init->usePdb = true;
    init->Load();
    EXPECT_TRUE(InitQuillan::Success);
}

TEST_F(DevelopmentMode, SymbolsBesideTheAssemblyGiveFileAndLineInStackTraces) {
    // Where mcs -debug puts them, and the assembly read from its own folder.
    fs::path own = dir / "bin";
    fs::create_directories(own);
    fs::copy_file(kDir + "HotUpdateScripts.dll", own / "HotUpdateScripts.dll");
    fs::copy_file(kDir + "HotUpdateScripts.dll.mdb", own / "HotUpdateScripts.dll.mdb");
    // Nothing is placed in the project tree here, so a successful load shows that this directory
    // was read.
    InitQuillan::assemblyDirectory = own.string();
    init->usePdb = true;
    init->Load();
    ASSERT_TRUE(InitQuillan::Success);
    ASSERT_TRUE(init->_pdb);
    init->OnHotFixLoaded();
    // 18 is a line of the script source, so edits above it there shift the number and this text
    // has to follow.
    EXPECT_TRUE(log.Contains("HotUpdateScripts.cs:18")) << "the RunGame frame names its line";
}

TEST_F(Startup, SceneFilesSetTheFields) {
    virel::Runtime::Reset();
    // The scene text names the component by its type, so the types must be registered before it is
    // loaded.
    pravel::RegisterGameComponents();
    auto* scene = virel::SceneManager::LoadSceneFromText("Game", R"({"format": "virel-scene", "version": 1,
        "objects": [{"name": "Init", "components": [
            {"type": "InitQuillan", "fields": {"key": "scene_key_000016", "usePdb": true, "debug": false}}]}]})");
    ASSERT_TRUE(scene);
    auto found = pravel::FindInitQuillan();  // kept across scene loads, so no longer in the scene
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, "scene_key_000016");
    EXPECT_TRUE(found->usePdb);
    EXPECT_FALSE(found->debug);
    // A misspelt or mistyped field is the scene file's error.
    for (const char* fields : {R"({"usePDB": true})", R"({"debug": "no"})", R"({"key": 16})"}) {
        log.Clear();
        std::string text = std::string(R"({"format": "virel-scene", "version": 1, "objects": [{"name": "I",
            "components": [{"type": "InitQuillan", "fields": )") + fields + "}]}]}";
        // The cases are a wrong letter case, a string for a bool and a number for a string. One
        // such field rejects the whole scene, hence the null result.
        EXPECT_EQ(virel::SceneManager::LoadSceneFromText("Bad", text), nullptr) << fields;
        EXPECT_TRUE(log.Contains("InitQuillan") || log.Contains("field")) << fields;
    }
}

TEST(DLLMgrFiles, ReadWriteDelete) {
    fs::path dir = fs::temp_directory_path() / ("quillan-dllmgr-" + std::to_string(::getpid()));
    // The nested folder makes "sub" non-empty, so the Delete below has to remove a tree.
    fs::create_directories(dir / "sub/deeper");
    std::vector<std::uint8_t> bytes = {1, 2, 3, 250};
    EXPECT_TRUE(Quillan::Core::DLLMgr::ByteToFile(bytes, (dir / "a.bin").string()));
    EXPECT_EQ(Quillan::Core::DLLMgr::FileToByte((dir / "a.bin").string()), bytes);
    EXPECT_FALSE(Quillan::Core::DLLMgr::FileToByte((dir / "missing").string()));
    // Missing parent folders are not created; the write reports false.
    EXPECT_FALSE(Quillan::Core::DLLMgr::ByteToFile(bytes, (dir / "no/such/dir/x").string()));
    Quillan::Core::DLLMgr::Delete((dir / "a.bin").string());
    EXPECT_FALSE(fs::exists(dir / "a.bin"));
    Quillan::Core::DLLMgr::Delete((dir / "sub").string());
    EXPECT_FALSE(fs::exists(dir / "sub"));
    fs::remove_all(dir);
}

TEST(DLLMgrFiles, MakeBytesEncryptsUnderTheDevelopmentKey) {
    fs::path dir = fs::temp_directory_path() / ("quillan-make-" + std::to_string(::getpid()));
    fs::create_directories(dir / "Assets/HotUpdateResources/Dll/Hidden~");
    fs::path cwd = fs::current_path();
    // MakeBytes works on relative paths, so the process moves into the temporary project. The old
    // directory is restored before ASSERT_TRUE, which could leave the test early.
    fs::current_path(dir);
    virel::LogCapture log;
    // DllPath is static: it is changed for the failing call and put back so that the second call
    // reads the real location.
    std::string saved = Quillan::Core::DLLMgr::DllPath;
    Quillan::Core::DLLMgr::DllPath = "missing.dll";
    Quillan::Core::DLLMgr::MakeBytes();
    EXPECT_TRUE(log.Contains("DLL转Byte[]出错！"));
    Quillan::Core::DLLMgr::DllPath = saved;
    fs::copy_file(kDir + "HotUpdateScripts.dll", dir / InitQuillan::DLLPath);
    Quillan::Core::DLLMgr::MakeBytes();
    auto made = Quillan::Core::DLLMgr::FileToByte("Assets/HotUpdateResources/Dll/HotUpdateScripts.bytes");
    fs::current_path(cwd);
    ASSERT_TRUE(made);
    EXPECT_EQ(Quillan::Core::CryptoHelper::AesDecrypt(*made, Quillan::Core::KeySettings::Current().developmentKey),
              ReadFile(kDir + "HotUpdateScripts.dll"));
    fs::remove_all(dir);
}

}  // namespace

#include "engine/Application.h"
#include "scripting/startup/Analytics.h"

namespace {

TEST_F(Startup, AnalyticsStartsOnAndroidOnly) {
    struct Case { virel::RuntimePlatform platform; int starts; };
    for (const Case& c : {Case{virel::RuntimePlatform::LinuxPlayer, 0}, Case{virel::RuntimePlatform::Android, 1}}) {
        int starts = 0;
        std::string key, channel;
        // The lambda refers to locals of this pass, so it is removed at the end of the pass,
        // before they go out of scope.
        Quillan::Core::Analytics::SetStarter([&](const std::string& k, const std::string& ch) {
            ++starts;
            key = k;
            channel = ch;
        });
        virel::Application::setPlatform(c.platform);
        // The platform is set beforehand because adding the component already starts analytics;
        // the count is checked with no frame in between.
        auto go = virel::SceneObject::Create("Init2");
        go->AddComponent<InitQuillan>();
        EXPECT_EQ(starts, c.starts);
        if (c.starts) {
            EXPECT_EQ(key, Quillan::Core::KeySettings::Current().analyticsKey);
            EXPECT_EQ(channel, "taptap");
        }
        Quillan::Core::Analytics::SetStarter(nullptr);
    }
    // The platform outlives the test, so it goes back to the value the other tests expect.
    virel::Application::setPlatform(virel::RuntimePlatform::LinuxPlayer);
}

}  // namespace
