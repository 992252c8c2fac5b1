// The update over the smaller routes of "ver.routes": the first scene's
// driver against a real HTTP server on 127.0.0.1 that serves version 2 with
// compressed forms and deltas from version 1, the device holding version 1
// (copied from the packaged content). Whatever route a file takes, or when a
// route fails, "res" ends holding exactly the server's files.

#include <gtest/gtest.h>

#include "engine/Log.h"
#include "tests/update/UpdateFlowFixture.h"
#include "update/ContentTrust.h"
#include "update/RouteBuilder.h"
#include "update/RouteList.h"
#include "update/SignedList.h"
#include "update/SigningKey.h"
#include "update/ZstdCodec.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using flowtest::DiskFiles;
using testing::Files;
using testing::ReadFile;
using testing::WriteFile;

std::string Json(int version) {
    std::string text = "[";
    for (int i = 0; i < 3000; ++i)
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i % 300 ? i : i * version) +
                "\"},";
    return text + "{}]";
}

Files Version(int n) {
    Files files{{"big.bundle", testing::RandomBytes(600000, 1)},
                {"text.json", Json(1)},
                {"rand.bundle", testing::RandomBytes(50000, 3)},
                {"same.bundle", "unchanged"}};
    if (n >= 2) {
        // A hot fix: a few scattered edits of a large file.
        for (std::size_t at : {1000u, 250000u, 590000u}) files["big.bundle"].replace(at, 700, std::string(700, 'E'));
        files["text.json"] = Json(2);
        files["rand.bundle"] = testing::RandomBytes(50000, 4);
        files["new.json"] = Json(5);
    }
    return files;
}

class RouteUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        Versions::Reset();
        testing::Publish(tmp / "packaged", Version(1), 1);
        server = std::make_unique<testing::ContentServer>(tmp / "srv");
        PublishServer(nullptr);
    }
    void TearDown() override {
        virel::Runtime::Reset();
        server.reset();
        Versions::Reset();
    }
    fs::path content() const { return tmp / "srv" / "DLC" / "Android"; }
    fs::path dlc() const { return tmp / "data" / "DLC"; }
    std::string Url(const std::string& name) const { return "/DLC/Android/" + name; }

    void PublishServer(const SigningKey* key) {
        fs::remove_all(content());
        testing::Publish(content(), Version(2), 2);
        if (key) SignedList::Create(content(), *key, 0).Save(content() / SignedList::Filename);
        RouteOptions options;
        options.level = 3;
        options.patchFrom = {tmp / "packaged"};
        options.key = key;
        routes = BuildRoutes(content(), options);
        Versions::Reset();
    }
    const RouteObject& Frame(const std::string& name, bool delta) const {
        for (const auto& o : routes.Find(name)->objects)
            if (o.delta == delta) return o;
        throw std::runtime_error("no frame");
    }
    std::string FramePath(const std::string& name, bool delta) const {
        return RouteList::ObjectPath(*routes.Find(name), Frame(name, delta));
    }
    std::size_t RequestsFor(const std::string& name) const { return server->requestsFor(Url(name)).size(); }

    // Runs a client to its end, accepting the download; true when it completed.
    bool RunClient(bool useRoutes = true) {
        virel::Runtime::Reset();
        Versions::Reset();
        virel::Application::setPersistentDataPath((tmp / "data").string());
        virel::Application::setStreamingAssetsPath((tmp / "packaged").string());
        virel::Application::setVersion("1.0");
        UpdateSceneSettings settings;
        settings.baseURL = server->base() + "DLC/";
        if (trust->enabled()) settings.trust = trust;
        scene = BuildUpdateScene(settings);
        scene.updater->useRoutes = useRoutes;
        prompts.clear();
        testing::RunFramesUntil(
            [&] {
                for (auto& box : MessageBox::showed()) {
                    prompts.push_back(box->Content());
                    box->HandleEvent(MessageBox::EventId::Ok);
                }
                return scene.updater->completed() || virel::Application::quitRequested();
            },
            20);
        return scene.updater->completed();
    }

    testing::TempDir tmp;
    std::unique_ptr<testing::ContentServer> server;
    RouteList routes;
    std::shared_ptr<ContentTrust> trust = std::make_shared<ContentTrust>();
    UpdateScene scene;
    std::vector<std::string> prompts;
};

TEST_F(RouteUpdate, EachFileTakesItsCheapestRouteAndResEndsExact) {
    ASSERT_TRUE(routes.Find("big.bundle") && routes.Find("text.json") && routes.Find("new.json"));
    EXPECT_FALSE(routes.Find("rand.bundle")) << "random data has no smaller route";
    virel::LogCapture log;
    ASSERT_TRUE(RunClient()) << ::testing::PrintToString(prompts);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
    EXPECT_TRUE(log.Contains("Route of big.bundle: delta from v1"));
    EXPECT_TRUE(log.Contains("Route of text.json: delta from v1"));
    EXPECT_TRUE(log.Contains("Route of new.json: zstd"));
    EXPECT_TRUE(log.Contains("Route of rand.bundle: plain"));
    EXPECT_TRUE(log.Contains("Applied delta from v1 to big.bundle"));
    // Neither the changed files nor the unchanged one travelled plain.
    for (const char* name : {"big.bundle", "text.json", "new.json", "same.bundle"}) EXPECT_EQ(RequestsFor(name), 0u) << name;
    EXPECT_EQ(RequestsFor("rand.bundle"), 1u);
    EXPECT_EQ(server->requestsFor(Url(FramePath("big.bundle", true))).size(), 1u);
    // The prompt offers the bytes that travel: the frames and the plain file.
    std::int64_t travel = Frame("big.bundle", true).length + Frame("text.json", true).length +
                          Frame("new.json", false).length + 50000;
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts.front(), "发现内容更新，总计需要下载 " + Downloader::GetDisplaySize(travel) + " 内容");
    // Nothing of the routes is left on the device.
    for (const auto& entry : fs::directory_iterator(dlc()))
        EXPECT_TRUE(entry.path().filename() == "ver" || entry.path().filename() == "res" ||
                    entry.path().filename() == "ver.tmp")
            << entry.path();
}

// A device whose copy is not the one a delta was made from: its record in
// "res" names another copy (the compressed form or the plain file is taken
// at once), or its bytes there are damaged under a good record (the delta
// decodes to a file whose CRC-32 is wrong, and the file travels plain once).
TEST_F(RouteUpdate, ADeviceWithoutAWholeBaseTakesTheCompressedOrPlainFile) {
    VDisk disk;
    ASSERT_TRUE(disk.Load(tmp / "packaged" / "res"));
    std::string res = ReadFile(tmp / "packaged" / "res");
    // big.bundle's body damaged; text.json's record names another CRC-32.
    res[static_cast<std::size_t>(disk.GetFile("big.bundle")->offset + 100000)] ^= 0x40;
    const std::string textCrc = disk.GetFile("text.json")->hash;
    std::size_t at = res.find(textCrc);
    ASSERT_LT(at, static_cast<std::size_t>(disk.files().front().offset)) << "the CRC-32 text lies in the index";
    res.replace(at, textCrc.size(), "00000000");
    WriteFile(tmp / "packaged" / "res", res);
    virel::LogCapture log;
    ASSERT_TRUE(RunClient()) << ::testing::PrintToString(prompts);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
    EXPECT_TRUE(log.Contains("Route of text.json: zstd"));
    EXPECT_EQ(RequestsFor("text.json"), 0u);
    EXPECT_TRUE(log.Contains("Route of big.bundle: delta from v1"));
    EXPECT_EQ(log.Count("Route delta from v1 of big.bundle failed"), 1u);
    EXPECT_EQ(RequestsFor("big.bundle"), 1u);
    EXPECT_EQ(prompts.size(), 1u) << ::testing::PrintToString(prompts);
}

TEST_F(RouteUpdate, ADeviceHoldingAnotherCopyTakesTheCompressedForm) {
    Files v1 = Version(1);
    v1["text.json"] = Json(7);
    fs::remove_all(tmp / "packaged");
    testing::Publish(tmp / "packaged", v1, 1);
    virel::LogCapture log;
    ASSERT_TRUE(RunClient()) << ::testing::PrintToString(prompts);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
    EXPECT_TRUE(log.Contains("Route of text.json: zstd"));
    EXPECT_EQ(RequestsFor("text.json"), 0u);
}

// A frame the server damaged, lost or replaced: the file is fetched plain
// once, without a prompt, and the update ends exact.
TEST_F(RouteUpdate, AFailedRouteFallsBackToThePlainFileOnce) {
    struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"a byte of the delta flipped in transit",
         [&] { server->Inject(Url(FramePath("big.bundle", true)), {.corruptAt = 10, .times = 5}); }},
        {"the delta missing", [&] { fs::remove(content() / FramePath("big.bundle", true)); }},
        {"another file's frame under the delta's name and CRC-32",
         [&] {
             // The frame verifies as listed but decodes to the wrong file.
             std::string other(600000, 'z');
             Zstd::Encoded frame = Zstd::Compress({reinterpret_cast<const std::uint8_t*>(other.data()), other.size()},
                                                  tmp / "other.zst", 3);
             const RouteObject& o = Frame("big.bundle", true);
             RouteObject listed = o;
             listed.crc32 = frame.crc32;
             fs::rename(tmp / "other.zst", content() / RouteList::ObjectPath(*routes.Find("big.bundle"), listed));
             std::string text = ReadFile(content() / RouteList::Filename);
             std::string line = std::to_string(o.length) + " " + o.crc32 + "\n";
             text.replace(text.find(line), line.size(), std::to_string(frame.length) + " " + frame.crc32 + "\n");
             WriteFile(content() / RouteList::Filename, text);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        PublishServer(nullptr);
        server->ClearFaults();
        server->ClearLog();
        c.damage();
        virel::LogCapture log;
        ASSERT_TRUE(RunClient()) << ::testing::PrintToString(prompts);
        EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
        EXPECT_EQ(log.Count("Route delta from v1 of big.bundle failed"), 1u);
        EXPECT_EQ(RequestsFor("big.bundle"), 1u);
        EXPECT_EQ(prompts.size(), 1u) << "only the download offer: " << ::testing::PrintToString(prompts);
        EXPECT_FALSE(fs::exists(dlc() / (flowtest::Crc(Version(2)["big.bundle"]) + ".apply")));
    }
}

// Without the sidecar, or with a client that does not read it, every file
// travels plain and the update is the same.
TEST_F(RouteUpdate, WithoutTheRouteListEveryFileTravelsPlain) {
    struct Case {
        const char* what;
        bool removeSidecar;
        bool useRoutes;
    } cases[] = {{"sidecar removed", true, true}, {"client without route support", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        PublishServer(nullptr);
        if (c.removeSidecar) fs::remove(content() / RouteList::Filename);
        server->ClearLog();
        ASSERT_TRUE(RunClient(c.useRoutes));
        EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
        for (const char* name : {"big.bundle", "text.json", "new.json", "rand.bundle"}) EXPECT_EQ(RequestsFor(name), 1u);
        std::size_t fromRoutes = 0;
        for (const auto& r : server->requests()) fromRoutes += r.path.find("/routes/") != std::string::npos;
        EXPECT_EQ(fromRoutes, 0u);
    }
}

TEST_F(RouteUpdate, SignedRoutesAreUsedAndATamperedSidecarIsRefused) {
    SigningKey key = SigningKey::Generate();
    trust->AddKey(key);
    PublishServer(&key);
    {
        virel::LogCapture log;
        ASSERT_TRUE(RunClient()) << ::testing::PrintToString(prompts);
        EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
        EXPECT_TRUE(log.Contains("Applied delta from v1 to big.bundle"));
    }
    struct Case {
        const char* what;
        std::function<void()> tamper;
    } cases[] = {
        {"a frame's length changed",
         [&] {
             std::string text = ReadFile(content() / RouteList::Filename);
             std::string line = " " + Frame("new.json", false).crc32;
             std::size_t at = text.find(line);
             text[at - 1] = text[at - 1] == '1' ? '2' : '1';
             WriteFile(content() / RouteList::Filename, text);
         }},
        {"signed by another key",
         [&] {
             RouteList list = RouteList::Load(content() / RouteList::Filename);
             list.Sign(SigningKey::Generate());
             list.Save(content() / RouteList::Filename);
         }},
        {"not signed",
         [&] {
             RouteList list = RouteList::Load(content() / RouteList::Filename);
             list.keyId.clear();
             list.Save(content() / RouteList::Filename);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        PublishServer(&key);
        c.tamper();
        server->ClearLog();
        virel::LogCapture log;
        ASSERT_TRUE(RunClient()) << ::testing::PrintToString(prompts);
        EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
        EXPECT_TRUE(log.Contains("Refused the route list"));
        EXPECT_EQ(RequestsFor("big.bundle"), 1u);
    }
}

}  // namespace
}  // namespace pravel

namespace pravel {
namespace {

// Focus lost while a large delta is being decoded: the stop waits for the
// decoding, the pass goes on when focus returns, and "res" ends exact.
TEST(RouteUpdateStop, AStopWhileADeltaIsAppliedGoesOnExactly) {
    testing::TempDir tmp;
    Versions::Reset();
    const std::string v1 = testing::RandomBytes(24u << 20, 21);
    std::string v2 = v1;
    for (std::size_t at = 5000; at + 4096 < v2.size(); at += 3u << 20) v2.replace(at, 4096, std::string(4096, 'Q'));
    testing::Publish(tmp / "packaged", {{"big.bundle", v1}}, 1);
    const fs::path content = tmp / "srv" / "DLC" / "Android";
    testing::Publish(content, {{"big.bundle", v2}}, 2);
    RouteOptions options;
    options.level = 1;
    options.patchFrom = {tmp / "packaged"};
    BuildRoutes(content, options);
    testing::ContentServer server(tmp / "srv");
    virel::Runtime::Reset();
    Versions::Reset();
    virel::Application::setPersistentDataPath((tmp / "data").string());
    virel::Application::setStreamingAssetsPath((tmp / "packaged").string());
    UpdateSceneSettings settings;
    settings.baseURL = server.base() + "DLC/";
    UpdateScene scene = BuildUpdateScene(settings);
    virel::LogCapture log;
    bool stopped = false;
    testing::RunFramesUntil(
        [&] {
            for (auto& box : MessageBox::showed()) box->HandleEvent(MessageBox::EventId::Ok);
            if (!stopped && !scene.downloader->downloads().empty() && scene.downloader->downloads()[0]->applying()) {
                virel::Application::SetFocus(false);
                virel::Application::SetFocus(true);
                stopped = true;
            }
            return scene.updater->completed();
        },
        20);
    EXPECT_TRUE(stopped) << "the stop came while the delta was applied";
    ASSERT_TRUE(scene.updater->completed());
    EXPECT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == (Files{{"big.bundle", v2}}));
    EXPECT_GE(log.Count("Applied delta from v1 to big.bundle"), 1u);
    virel::Runtime::Reset();
    Versions::Reset();
}

// The route list is asked for beside the version list, fresh like it, so the
// update waits no round trip more for it; a copy that belongs to another
// version list (one published in between) is asked for again by the
// accepted list's digest, and refused again it leaves every file plain.
TEST_F(RouteUpdate, TheRouteListTravelsBesideTheVersionListAndAnotherListsCopyIsAskedForAgain) {
    {
        server->ClearLog();
        ASSERT_TRUE(RunClient()) << ::testing::PrintToString(prompts);
        EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
        auto asked = server->requestsFor(Url(RouteList::Filename));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].cacheControl, "no-cache");
        EXPECT_EQ(asked[0].query.find("list="), std::string::npos) << asked[0].query;
        EXPECT_EQ(RequestsFor("big.bundle"), 0u);
    }
    fs::remove_all(tmp / "data");
    PublishServer(nullptr);
    RouteList other = RouteList::Load(content() / RouteList::Filename);
    other.listLength += 1;
    other.Save(content() / RouteList::Filename);
    server->ClearLog();
    virel::LogCapture log;
    ASSERT_TRUE(RunClient()) << ::testing::PrintToString(prompts);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
    EXPECT_TRUE(log.Contains("is of another version list; asking for the one of this list"));
    EXPECT_TRUE(log.Contains("Refused the route list"));
    auto asked = server->requestsFor(Url(RouteList::Filename));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].query.rfind("list=", 0), 0u) << asked[1].query;
    EXPECT_EQ(RequestsFor("big.bundle"), 1u);
}

}  // namespace
}  // namespace pravel
