// Bundles on real files: written with BundleWriter, placed inside a larger
// file at an offset, opened in place synchronously and over frames.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/bundle/AssetBundle.h"

namespace fs = std::filesystem;
using namespace virel;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

void WriteFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// Compared as text with what the scene asset returns, then loaded by the scene manager, which has
// to find two root objects with Hero first.
constexpr const char* kSceneJson =
    R"({"format":"virel-scene","version":1,"objects":[{"name":"Hero"},{"name":"Camera"}]})";

// The values all differ, so a shifted or swapped byte shows up in the comparison after loading.
const std::vector<std::uint8_t> kPixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                           17, 18, 19, 20, 21, 22, 23, 24};  // 3x2 RGBA32
// 2 frames x 2 channels x 2 bytes = 8 bytes. The raw clip and the WAV are both built from these
// samples, and both have to give them back unchanged.
const std::vector<std::uint8_t> kSamples = {0, 0, 0xff, 0x7f, 0, 0x80, 0x10, 0x00};  // 2 frames, 2 ch, PCM16

// The order of the calls matters: the listing test expects the names in this order, and
// FirstEntryEnd() counts on readme.txt being the first entry. A change to the first name has to be
// made there too, or the bad-file cases patch the wrong bytes.
BundleWriter SampleWriter() {
    BundleWriter w;
    w.AddText("Assets/Texts/readme.txt", "héllo bundle");
    w.Add("Assets/Data/blob.bytes", AssetType::Bytes, {0, 1, 2, 255});
    w.AddText("Assets/Scenes/Game.scene", kSceneJson, AssetType::Scene);
    w.AddText("Assets/Prefabs/Button.prefab", R"({"format":"virel-prefab","version":1,"object":{"name":"Button"}})",
              AssetType::Prefab);
    w.Add("Assets/Textures/icon.tex", AssetType::Texture,
          bundle_format::EncodeTexture({3, 2, TextureFormat::RGBA32}, kPixels));
    w.Add("Assets/Audio/click.clip", AssetType::AudioClip,
          bundle_format::EncodeAudio({44100, 2, AudioFormat::PCM16, 2}, kSamples));
    w.Add("Assets/Audio/beep.wav", AssetType::AudioClip,
          bundle_format::EncodeWav({22050, 2, AudioFormat::PCM16, 2}, kSamples));
    w.AddText("Assets/Manifest.asset", R"({"$class":"Manifest","bundles":["a"]})", AssetType::Object);
    return w;
}

// Gives each test its own directory with a host file that holds the sample bundle, and a runtime
// that has been reset before and after. Tests that need other bytes write a further file into
// dir_, which goes away with the rest.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::Reset();
        // The process id keeps parallel test processes apart, and the test name keeps the tests of
        // one process apart.
        dir_ = fs::temp_directory_path() /
               ("quillan-bundle-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A parameterized test's name holds a slash, as in "Test/Row", so the path can be more
        // than one level deep.
        fs::create_directories(dir_);
        // The bundle lies inside a larger file: a prefix before it, a trailer after.
        bundleBytes_ = SampleWriter().Build();
        std::vector<std::uint8_t> file;
        file.reserve(kOffset + bundleBytes_.size() + 100);
        // Layout of the host file: 777 bytes of 0xAB, the bundle, then 100 bytes of 0xCD. A read
        // that ignores the offset meets filler instead of the magic number, and one that runs on
        // to the end of the file picks up bytes outside the bundle.
        file.resize(kOffset, 0xAB);
        file.insert(file.end(), bundleBytes_.begin(), bundleBytes_.end());
        file.resize(file.size() + 100, 0xCD);
        host_ = (dir_ / "res").string();
        WriteFile(host_, file);
    }
    void TearDown() override {
        // Operations still under way are pumped first, while their file exists. The reset then
        // unloads the bundles, and the directory is removed last.
        AssetBundle::PumpUntilIdle(5);
        Runtime::Reset();  // unloads what a test left loaded
        fs::remove_all(dir_);
    }

    // Odd on purpose of the layout: the bundle does not start at an even position, so a reader
    // cannot count on aligned fields in the file.
    static constexpr std::uint64_t kOffset = 777;
    fs::path dir_;
    std::string host_;
    std::vector<std::uint8_t> bundleBytes_;
};

// The size reported is the bundle's own, without the 777 bytes before it and the 100 after it,
// although the file itself is that much longer.
TEST_F(BundleTest, OpensInPlaceAtAnOffsetAndListsNames) {
    auto bundle = AssetBundle::LoadFromFile(host_, 0, kOffset);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->offset(), kOffset);
    EXPECT_EQ(bundle->size(), bundleBytes_.size());
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"Assets/Texts/readme.txt", "Assets/Data/blob.bytes", "Assets/Scenes/Game.scene",
                                        "Assets/Prefabs/Button.prefab", "Assets/Textures/icon.tex",
                                        "Assets/Audio/click.clip", "Assets/Audio/beep.wav", "Assets/Manifest.asset"}));
    EXPECT_EQ(bundle->GetAllScenePaths(), std::vector<std::string>{"Assets/Scenes/Game.scene"});
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
}

// One load request and the test of its result. The check returns void because the ASSERT macros
// need that; a failed ASSERT leaves the check alone, and the calling test goes on.
struct LoadCase {
    const char* name;
    AssetType type;
    std::function<void(const Ref<Object>&)> check;
};

// The names try several ways to ask for an asset: the file name ("readme.txt"), the file name
// without its extension ("Game" for Assets/Scenes/Game.scene), and the full path in another case.
const LoadCase kLoads[] = {
    {"readme.txt", AssetType::Text,
     [](const Ref<Object>& o) {
         auto t = std::dynamic_pointer_cast<TextAsset>(o);
         ASSERT_TRUE(t);
         EXPECT_EQ(t->text(), "héllo bundle");
         // 13 bytes for 12 characters, since the é takes two bytes in UTF-8. The asset's size
         // counts bytes.
         EXPECT_EQ(t->bytes().size(), std::string("héllo bundle").size());
     }},
    {"blob.bytes", AssetType::Bytes,
     [](const Ref<Object>& o) {
         auto b = std::dynamic_pointer_cast<BinaryAsset>(o);
         ASSERT_TRUE(b);
         EXPECT_EQ(b->bytes(), (std::vector<std::uint8_t>{0, 1, 2, 255}));
     }},
    {"blob.bytes", AssetType::Text,  // a bytes payload read as a text resource
     [](const Ref<Object>& o) { ASSERT_TRUE(std::dynamic_pointer_cast<TextAsset>(o)); }},
    {"Game", AssetType::Scene,
     [](const Ref<Object>& o) {
         auto s = std::dynamic_pointer_cast<SceneAsset>(o);
         ASSERT_TRUE(s);
         // The scene's name is its file name without folder and extension:
         // Assets/Scenes/Game.scene gives Game.
         EXPECT_EQ(s->sceneName(), "Game");
         EXPECT_EQ(s->json(), kSceneJson);
     }},
    {"Button.prefab", AssetType::Prefab,
     [](const Ref<Object>& o) {
         auto prefab = std::dynamic_pointer_cast<Prefab>(o);
         ASSERT_TRUE(prefab);
         EXPECT_EQ(prefab->Instantiate()->name(), "Button");
     }},
    {"icon.tex", AssetType::Texture,
     [](const Ref<Object>& o) {
         auto t = std::dynamic_pointer_cast<Texture2D>(o);
         ASSERT_TRUE(t);
         EXPECT_EQ(t->width(), 3u);
         EXPECT_EQ(t->height(), 2u);
         EXPECT_EQ(t->format(), TextureFormat::RGBA32);
         EXPECT_EQ(t->pixels(), kPixels);
     }},
    {"click.clip", AssetType::AudioClip,
     [](const Ref<Object>& o) {
         auto a = std::dynamic_pointer_cast<AudioClip>(o);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->frequency(), 44100u);
         EXPECT_EQ(a->channels(), 2);
         // Counts frames, not single values: the clip holds 4 values, 2 for each of the 2
         // channels.
         EXPECT_EQ(a->samples(), 2u);
         EXPECT_EQ(a->data(), kSamples);
     }},
    {"beep.wav", AssetType::AudioClip,
     [](const Ref<Object>& o) {
         auto a = std::dynamic_pointer_cast<AudioClip>(o);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->frequency(), 22050u);
         EXPECT_EQ(a->format(), AudioFormat::PCM16);
         // Equal to the samples that went into EncodeWav, so the WAV header has been taken off by
         // the time the clip is made.
         EXPECT_EQ(a->data(), kSamples);
     }},
    {"Manifest.asset", AssetType::Object,
     [](const Ref<Object>& o) {
         auto s = std::dynamic_pointer_cast<SerializedObject>(o);
         ASSERT_TRUE(s);
         EXPECT_EQ(s->className(), "Manifest");
     }},
    {"assets/texts/README.TXT", AssetType::Any,  // full name, ignoring case; Any gives the stored type
     [](const Ref<Object>& o) { ASSERT_TRUE(std::dynamic_pointer_cast<TextAsset>(o)); }},
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name << " as " << AssetTypeName(c.type); }

class BundleLoad : public BundleTest, public ::testing::WithParamInterface<LoadCase> {};

// The first load makes the object, and the later ones, sync or async, have to return that same
// object and not an equal copy. Even though the asset is already loaded, the async operation is
// not done until it has been pumped.
TEST_P(BundleLoad, SyncAndAsyncGiveTheSameAsset) {
    const LoadCase& c = GetParam();
    auto bundle = AssetBundle::LoadFromFile(host_, 0, kOffset);
    ASSERT_TRUE(bundle);
    Ref<Object> sync = bundle->LoadAsset(c.name, c.type);
    c.check(sync);
    EXPECT_EQ(bundle->LoadAsset(c.name, c.type), sync) << "a second load gives the same object";

    auto op = bundle->LoadAssetAsync(c.name, c.type);
    EXPECT_FALSE(op->IsDone());
    ASSERT_TRUE(AssetBundle::PumpUntilIdle(5));
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->progress(), 1.0f);
    EXPECT_EQ(op->asset(), sync);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they have to be
// unique. The row index sees to the second: row 0 becomes text_readme_txt_0.
INSTANTIATE_TEST_SUITE_P(Types, BundleLoad, ::testing::ValuesIn(kLoads), [](const auto& p) {
    std::string n = std::string(AssetTypeName(p.param.type)) + "_" + p.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n + "_" + std::to_string(p.index);
});

TEST_F(BundleTest, OpensOverFrames) {
    auto op = AssetBundle::LoadFromFileAsync(host_, 0, kOffset);
    int completions = 0;
    // Can be set after the call because the operation finishes no earlier than the next pump, so
    // the callback is not missed. It has to run once.
    op->completed = [&](AsyncOperation& o) {
        ++completions;
        EXPECT_TRUE(o.IsDone());
    };
    EXPECT_FALSE(op->IsDone());
    EXPECT_EQ(op->progress(), 0.0f);
    ASSERT_TRUE(AssetBundle::PumpUntilIdle(5));
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(op->assetBundle());
    EXPECT_EQ(op->error(), "");
    EXPECT_EQ(op->assetBundle()->LoadAsset<TextAsset>("readme.txt")->text(), "héllo bundle");
}

TEST_F(BundleTest, TheFrameLoopCompletesOperationsForRoutines) {
    // No explicit Pump: the runtime's frames drive the operations.
    bool finished = false;
    std::string text;
    // The path and offset are passed by value so that the coroutine keeps its own copies across
    // the awaits. The captures are different: they live in the lambda object, so routine has to
    // stay in scope until the coroutine has finished.
    auto routine = [&](std::string path, std::uint64_t offset) -> Routine {
        auto open = AssetBundle::LoadFromFileAsync(path, 0, offset);
        co_await open;
        auto load = open->assetBundle()->LoadAssetAsync("readme.txt", AssetType::Text);
        co_await load;
        text = std::string(std::dynamic_pointer_cast<TextAsset>(load->asset())->text());
        finished = true;
    };
    StartRoutine(routine(host_, kOffset));
    // Gives up after 500 frames, so a stuck operation fails the test instead of hanging it. With a
    // pause of at least 2 ms each, that leaves a second or more of real time for the file to be
    // read.
    for (int frame = 0; frame < 500 && !finished; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Runtime::StepFor(0.016);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(text, "héllo bundle");
}

// The reference held here stays valid after the reset; what changes is the bundle's state and its
// place in the list of loaded bundles.
TEST_F(BundleTest, ResetUnloadsEveryBundle) {
    auto bundle = AssetBundle::LoadFromFile(host_, 0, kOffset);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
    Runtime::Reset();
    EXPECT_FALSE(bundle->isLoaded());
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(BundleTest, FindsScenesInLoadedBundles) {
    auto bundle = AssetBundle::LoadFromFile(host_, 0, kOffset);
    ASSERT_TRUE(bundle);
    // Found without naming a bundle, a folder or an extension, and in another case than the stored
    // Game.scene.
    auto scene = AssetBundle::FindScene("game");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->json(), kSceneJson);
    // The engine's scene manager takes the bundled scene as it is.
    Scene* loaded = SceneManager::LoadSceneFromText(scene->sceneName(), scene->json());
    ASSERT_TRUE(loaded);
    auto roots = loaded->GetRootObjects();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->name(), "Hero");
    // Once its bundle is unloaded the scene can no longer be found by name, even though
    // Unload(false) leaves loaded objects alone.
    bundle->Unload(false);
    EXPECT_FALSE(AssetBundle::FindScene("Game"));
}

TEST_F(BundleTest, UnloadKeepsOrDestroysLoadedObjects) {
    // Both rounds load the same two assets from a bundle opened anew, so the argument of Unload is
    // the one difference, and IsDestroyed() has to equal it.
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "Unload(true)" : "Unload(false)");
        auto bundle = AssetBundle::LoadFromFile(host_, 0, kOffset);
        ASSERT_TRUE(bundle);
        auto text = bundle->LoadAsset<TextAsset>("readme.txt");
        auto texture = bundle->LoadAsset<Texture2D>("icon.tex");
        ASSERT_TRUE(text && texture);
        bundle->Unload(all);
        EXPECT_FALSE(bundle->isLoaded());
        EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
        EXPECT_EQ(text->IsDestroyed(), all);
        EXPECT_EQ(texture->IsDestroyed(), all);
        EXPECT_EQ(text->text(), "héllo bundle");  // the bytes stay with the object either way

        // Starts capturing here, so that the log holds just the output of the load from the
        // unloaded bundle.
        LogCapture log;
        EXPECT_FALSE(bundle->LoadAsset("readme.txt"));
        EXPECT_TRUE(log.Contains(host_)) << "the error names the file";
        EXPECT_TRUE(log.Contains("unloaded"));
    }
}

// The bundle goes away between the request and the first pump. The operation still has to finish,
// with no asset and an error, or a routine waiting for it would never go on.
TEST_F(BundleTest, UnloadWhileAnAssetIsLoadingFailsThatLoad) {
    auto bundle = AssetBundle::LoadFromFile(host_, 0, kOffset);
    ASSERT_TRUE(bundle);
    auto op = bundle->LoadAssetAsync("readme.txt", AssetType::Text);
    bundle->Unload(true);
    LogCapture log;
    ASSERT_TRUE(AssetBundle::PumpUntilIdle(5));
    EXPECT_TRUE(op->IsDone());
    EXPECT_FALSE(op->asset());
    EXPECT_NE(op->error().find("unloaded"), std::string::npos) << op->error();
}

// The same request goes through the sync path, which returns null and logs, and the async path,
// which carries the message in error(). The second case also shows that the message gives the
// stored path, although the request used the short name.
TEST_F(BundleTest, WrongRequestsFailWithAClearError) {
    auto bundle = AssetBundle::LoadFromFile(host_, 0, kOffset);
    ASSERT_TRUE(bundle);
    struct Case {
        const char* name;
        AssetType type;
        const char* expected;
    } cases[] = {
        {"nothing.txt", AssetType::Any, "no asset named 'nothing.txt'"},
        {"icon.tex", AssetType::Prefab, "'Assets/Textures/icon.tex' is texture, not prefab"},
        {"readme.txt", AssetType::AudioClip, "is text, not audio"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(bundle->LoadAsset(c.name, c.type)) << c.name;
        EXPECT_TRUE(log.Contains(c.expected)) << c.name;
        EXPECT_TRUE(log.Contains(host_)) << c.name;
        auto op = bundle->LoadAssetAsync(c.name, c.type);
        ASSERT_TRUE(AssetBundle::PumpUntilIdle(5));
        EXPECT_TRUE(op->IsDone());
        EXPECT_FALSE(op->asset());
        EXPECT_NE(op->error().find(c.expected), std::string::npos) << op->error();
    }
}

// The checksum covers the bundle's own bytes, not the host file around them. Flipping its lowest
// bit with crc ^ 1 gives a value that cannot match. Mind the argument order: LoadFromFile takes
// the checksum before the offset, Open takes it last.
TEST_F(BundleTest, ChecksTheCrcWhenGiven) {
    std::uint32_t crc = bundle_format::Crc32(bundleBytes_);
    EXPECT_TRUE(AssetBundle::LoadFromFile(host_, crc, kOffset));
    std::string error;
    EXPECT_FALSE(AssetBundle::Open(host_, kOffset, &error, crc ^ 1));
    EXPECT_NE(error.find("CRC-32"), std::string::npos) << error;
}

// Opening does not look into the payloads; decoding happens on load, so one bad asset does not
// take the rest of the bundle with it. The short texture claims 4 x 4 x 4 = 64 bytes and has 24,
// and the short clip claims 100 x 1 x 2 = 200 bytes and has 8. list.asset is valid JSON, but an
// array and not an object.
TEST_F(BundleTest, BadPayloadsFailToLoadNotToOpen) {
    BundleWriter w;
    w.Add("short.tex", AssetType::Texture, bundle_format::EncodeTexture({4, 4, TextureFormat::RGBA32}, kPixels));
    w.Add("odd.tex", AssetType::Texture, bundle_format::EncodeTexture({1, 1, static_cast<TextureFormat>(99)}, Bytes("x")));
    w.Add("noise.clip", AssetType::AudioClip, Bytes("not audio at all"));
    w.Add("short.clip", AssetType::AudioClip, bundle_format::EncodeAudio({8000, 1, AudioFormat::PCM16, 100}, kSamples));
    w.AddText("list.asset", "[1, 2]", AssetType::Object);
    w.AddText("broken.asset", "{\"a\":", AssetType::Object);
    w.AddText("broken.prefab", "not json", AssetType::Prefab);
    fs::path path = dir_ / "bad-payloads.bundle";
    w.WriteTo(path.string());
    auto bundle = AssetBundle::LoadFromFile(path.string());
    ASSERT_TRUE(bundle);
    for (const std::string& name : bundle->GetAllAssetNames()) {
        LogCapture log;
        EXPECT_FALSE(bundle->LoadAsset(name)) << name;
        EXPECT_TRUE(log.Contains("'" + name + "'")) << name << " is named in the error";
        EXPECT_TRUE(log.Contains(path.string())) << name;
        // The raw bytes are still there for whoever wants them.
        EXPECT_TRUE(bundle->LoadAsset(name, AssetType::Bytes)) << name;
    }
}

// ---- bad files: every one fails to open with one error naming the file ----

// Offsets inside SampleWriter()'s bundle.
constexpr std::size_t kFirstEntry = bundle_format::kHeaderSize;
// An entry is 4 bytes, the name, then 20 fixed bytes. With the 23 characters of the first name
// that makes 47 bytes after the header. Counted back from the end, the type starts at 20, the
// offset at 16 and the length at 8, which is where the cases below patch.
std::size_t FirstEntryEnd() { return kFirstEntry + 4 + std::strlen("Assets/Texts/readme.txt") + 20; }

// Writes the low byte first. For 1 << 20 the third byte becomes 0x10 and the others 0. The eight
// bytes from at on must already exist, as the vector is not grown.
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One way to spoil a valid bundle, and a part of the error it has to cause. mutate may change the
// bytes or replace them altogether.
struct BadCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> mutate;
    std::uint64_t offset;  // where the bundle is opened
    const char* expected;
};

// Each row breaks one thing, so that the expected message comes from the check meant. Cutting at
// 40 bytes ends inside the index, because the first entry alone takes 47 bytes after the header.
// The overflow row sets the first offset to 2^64 - 3: adding the 13 bytes of the text wraps to 10,
// which would look like a valid end if the reader just compared the sum.
const BadCase kBad[] = {
    {"WrongMagic", [](auto& b) { b[0] = 'X'; }, 0, "wrong magic number"},
    {"EmptyFile", [](auto& b) { b.clear(); }, 0, "truncated: 0 bytes"},
    {"TruncatedHeader", [](auto& b) { b.resize(10); }, 0, "truncated: 10 bytes"},
    {"TruncatedIndex", [](auto& b) { b.resize(40); }, 0, "truncated: the index needs"},
    {"TruncatedPayloads", [](auto& b) { b.pop_back(); }, 0, "truncated: the payloads need"},
    {"EntryPastTheEnd", [](auto& b) { Put64(b, FirstEntryEnd() - 8, 1u << 20); }, 0,
     "lies past the end of the payloads"},
    {"EntryOffsetOverflow", [](auto& b) { Put64(b, FirstEntryEnd() - 16, ~0ull - 2); }, 0,
     "lies past the end of the payloads"},
    {"DuplicateName",
     [](auto& b) {
         // Rename the second entry to the first's name (same length, so the
         // index keeps its layout).
         BundleWriter w;
         w.AddText("Assets/one.txt", "1");
         w.AddText("Assets/two.txt", "2");
         b = w.Build();
         auto at = std::search(b.begin() + kFirstEntry + 4 + 14, b.end(), std::begin("Assets/two.txt"),
                               std::end("Assets/two.txt") - 1);
         std::memcpy(&*at, "Assets/one.txt", 14);
     },
     0, "duplicate asset name 'Assets/one.txt'"},
    {"UnknownType", [](auto& b) { b[FirstEntryEnd() - 20] = 42; }, 0, "unknown type 42"},
    {"NewerVersion", [](auto& b) { b[8] = 9; }, 0, "unsupported bundle version 9"},
    {"TooManyEntries", [](auto& b) { b[15] = 0x10; }, 0, "cannot hold"},
    {"OffsetPastTheEnd", [](auto&) {}, 1u << 30, "is past the end of the file"},
    {"OffsetIntoTheMiddle", [](auto&) {}, 5, "wrong magic number"},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BundleBadInput : public BundleTest, public ::testing::WithParamInterface<BadCase> {};

// Tries the same bytes through the sync, async and in-memory ways of opening, which have to fail
// with the same reason.
TEST_P(BundleBadInput, OpenFailsNamingTheFile) {
    const BadCase& c = GetParam();
    std::vector<std::uint8_t> bytes = SampleWriter().Build();
    c.mutate(bytes);
    fs::path path = dir_ / "bad.bundle";
    WriteFile(path, bytes);

    {
        // The inner scope ends the capture before the async attempt, so the count of one line is
        // about the sync call alone. A second line would mean that one failure had been reported
        // twice.
        LogCapture log;
        EXPECT_FALSE(AssetBundle::LoadFromFile(path.string(), 0, c.offset));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
        EXPECT_NE(log.Lines()[0].text.find(path.string()), std::string::npos) << log.Lines()[0].text;
        EXPECT_NE(log.Lines()[0].text.find(c.expected), std::string::npos) << log.Lines()[0].text;
    }
    auto op = AssetBundle::LoadFromFileAsync(path.string(), 0, c.offset);
    ASSERT_TRUE(AssetBundle::PumpUntilIdle(5));
    EXPECT_TRUE(op->IsDone());
    EXPECT_FALSE(op->assetBundle());
    EXPECT_NE(op->error().find(c.expected), std::string::npos) << op->error();

    // LoadFromMemory takes no offset. The rows with an offset leave the bytes unchanged, so from
    // memory they would open without an error.
    if (c.offset == 0) {
        std::string error;
        EXPECT_FALSE(AssetBundle::LoadFromMemory(bytes, "memory copy", &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BundleBadInput, ::testing::ValuesIn(kBad),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(BundleTest, MissingFilesAndDirectoriesFailToOpen) {
    // The directory itself is a case of its own: on POSIX systems a directory can be opened for
    // reading, and the failure comes later, when it is read.
    for (const fs::path& p : {dir_ / "missing.bundle", dir_}) {
        LogCapture log;
        EXPECT_FALSE(AssetBundle::LoadFromFile(p.string()));
        EXPECT_TRUE(log.Contains(p.string())) << p;
    }
}

}  // namespace
