// The update with signed content and several content servers: the first
// scene's driver against real HTTP servers on 127.0.0.1, with the client
// trusting one or two public keys.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/Application.h"
#include "engine/Log.h"
#include "tests/update/ContentServer.h"
#include "tests/update/EngineSupport.h"
#include "tests/update/TestSupport.h"
#include "tests/update/UpdateFlowFixture.h"
#include "update/ContentTrust.h"
#include "update/Downloader.h"
#include "update/MessageBox.h"
#include "update/RouteList.h"
#include "update/SignedList.h"
#include "update/UpdateScene.h"
#include "update/Utility.h"
#include "update/Updater.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;
using Files = std::map<std::string, std::string>;

const Files kV1 = {{"a.bundle", "alpha v1"}, {"b.bundle", std::string(70000, 'b')}, {"c.bundle", "charlie"}};

// Changes add up: version 2 replaces "a" and "b", version 3 also "c". Since "c" is the same in 1
// and 2, an update between them must carry it over from the packaged copy.
Files Version(int n) {
    Files files = kV1;
    if (n >= 2) files["a.bundle"] = "alpha v2, longer";
    if (n >= 2) files["b.bundle"] = testing::RandomBytes(300000, 2);
    if (n >= 3) files["c.bundle"] = "charlie v3";
    return files;
}

// Publishes `files` as `version` into dir, signed by `key` (unsigned when null).
void Publish(const fs::path& dir, const Files& files, int version, const SigningKey* key, std::int64_t expires = 0) {
    // Clearing the directory also removes an earlier ver.sig, without which a null key would not
    // give an unsigned publication.
    fs::remove_all(dir);
    testing::Publish(dir, files, version);
    // Signing comes after publishing because the signed list is created from the files already in
    // dir.
    if (key) SignedList::Create(dir, *key, expires).Save(dir / SignedList::Filename);
    Versions::Reset();
}

using flowtest::DiskFiles;

// Runs the client inside the test process against two servers with separate roots. The data
// directory outlives a run, so calling RunClient twice plays the same device started twice; tests
// that need a fresh device delete it.
class SignedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        Versions::Reset();
        // Only the first key is trusted at the start, so a list signed with `second` is refused
        // until a test adds that key.
        trust->AddKey(key);
        Publish(tmp / "packaged", kV1, 1, nullptr);
        for (auto* s : {&primary, &mirror}) s->reset();
        primary = std::make_unique<testing::ContentServer>(tmp / "srv1");
        mirror = std::make_unique<testing::ContentServer>(tmp / "srv2");
    }
    void TearDown() override {
        // The engine is reset before the servers go, so the client is wound down while they still
        // exist.
        virel::Runtime::Reset();
        primary.reset();
        mirror.reset();
        Versions::Reset();
    }
    // Server 1 is the primary and 2 the mirror, matching the roots given in SetUp.
    fs::path Content(int server) const { return tmp / ("srv" + std::to_string(server)) / "DLC" / "Android"; }
    fs::path dlc() const { return tmp / "data" / "DLC"; }

    // Runs one client to its end, answering the failure prompts with `answer`.
    // True when the update completed.
    bool RunClient(std::vector<testing::ContentServer*> servers, MessageBox::EventId answer) {
        // Clears engine and tables as a new process would, while the files under "data" remain as
        // the device's memory.
        virel::Runtime::Reset();
        Versions::Reset();
        // Set after the reset so that the fixture's choice is the one in force for this run.
        Versions::verifyBy = verifyBy;
        prompts.clear();
        virel::Application::setPersistentDataPath((tmp / "data").string());
        virel::Application::setStreamingAssetsPath((tmp / "packaged").string());
        virel::Application::setVersion("1.0");
        UpdateSceneSettings settings;
        // The first server is the main address; the others become mirrors in the order given.
        settings.baseURL = servers[0]->base() + "DLC/";
        for (std::size_t i = 1; i < servers.size(); ++i) settings.mirrors.push_back(servers[i]->base() + "DLC/");
        settings.trust = trust;
        scene = BuildUpdateScene(settings);
        testing::RunFramesUntil(
            [&] {
                for (auto& box : MessageBox::showed()) {
                    // Noted before the box is answered, so the text is kept for Refusal() whatever
                    // the answer does to the box.
                    prompts.push_back(box->Content());
                    // The download is always accepted; `answer` goes to the failures.
                    bool offer = box->Content().rfind("发现内容更新", 0) == 0;
                    box->HandleEvent(offer ? MessageBox::EventId::Ok : answer);
                }
                // Quitting ends the wait as well, since a refused update never completes; the
                // return value then tells the two endings apart.
                return scene.updater->completed() || virel::Application::quitRequested();
            },
            20);
        return scene.updater->completed();
    }
    // The first prompt that is not the download offer, recognised by the same opening words as in
    // RunClient. Empty when nothing failed.
    std::string Refusal() const {
        for (const auto& p : prompts)
            if (p.rfind("发现内容更新", 0) != 0) return p;
        return {};
    }

    testing::TempDir tmp;
    SigningKey key = SigningKey::Generate();
    SigningKey second = SigningKey::Generate();
    // Shared with each scene, so a key added between runs counts from then on. It is new for each
    // test, but not for each case of a loop.
    std::shared_ptr<ContentTrust> trust = std::make_shared<ContentTrust>();
    std::unique_ptr<testing::ContentServer> primary, mirror;
    UpdateScene scene;
    std::vector<std::string> prompts;
    VerifyBy verifyBy = VerifyBy::Hash;
};

TEST_F(SignedUpdate, SignedContentIsCheckedAndKeptWithItsSidecar) {
    Publish(Content(1), Version(2), 2, &key);
    virel::LogCapture log;
    ASSERT_TRUE(RunClient({primary.get()}, MessageBox::EventId::Ok)) << ::testing::PrintToString(prompts);
    // Includes "c", which was not downloaded. Being inside EXPECT_TRUE, a mismatch does not print
    // the 300000 random bytes of "b".
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
    // List and sidecar are stored exactly as served; the pair has to match for the signature to
    // hold on a later start.
    EXPECT_EQ(ReadFile(dlc() / "ver.sig"), ReadFile(Content(1) / "ver.sig"));
    EXPECT_EQ(ReadFile(dlc() / "ver"), ReadFile(Content(1) / "ver"));
    EXPECT_FALSE(fs::exists(dlc() / "ver.part"));
    EXPECT_FALSE(fs::exists(dlc() / "ver.sig.part"));
    EXPECT_FALSE(log.Contains("content is not verified"));
}

// Each server below is refused after a good update to version 2; the device
// keeps version 2 exactly, and the prompt says why.
TEST_F(SignedUpdate, UntrustedListsAreRefusedAndTheDeviceKeepsItsContent) {
    struct Case {
        const char* what;
        std::function<void()> publish;
        const char* prompt;
        const char* logged;
    } cases[] = {
        {"bundle and its CRC-32 in ver changed consistently",
         [&] {
             WriteFile(Content(1) / "a.bundle", "alpha v2, EVIL!!");
             std::string sig = ReadFile(Content(1) / "ver.sig");
             Versions::BuildVersions(Content(1), {"a.bundle", "b.bundle", "c.bundle"}, 2);
             Versions::Reset();
             WriteFile(Content(1) / "ver.sig", sig);
         },
         "服务器内容列表未通过签名校验，请稍后重试", "signed list of another version list"},
        {"an expired list", [&] { Publish(Content(1), Version(3), 3, &key, ContentTrust::Now() - 60); },
         "服务器内容列表已过期，请稍后重试", "expired signed list"},
        {"signed with an unknown key", [&] { Publish(Content(1), Version(3), 3, &second); },
         "服务器内容列表未通过签名校验，请稍后重试", "unknown signing key"},
        {"not signed at all", [&] { Publish(Content(1), Version(3), 3, nullptr); },
         "服务器内容列表未通过签名校验，请稍后重试", "unreadable signed list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        Publish(Content(1), Version(2), 2, &key);
        ASSERT_TRUE(RunClient({primary.get()}, MessageBox::EventId::Ok));
        const std::string ver = ReadFile(dlc() / "ver"), sig = ReadFile(dlc() / "ver.sig"),
                          res = ReadFile(dlc() / "res");
        c.publish();
        primary->ClearLog();
        virel::LogCapture log;
        EXPECT_FALSE(RunClient({primary.get()}, MessageBox::EventId::No));
        EXPECT_EQ(Refusal(), c.prompt);
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_EQ(ReadFile(dlc() / "ver"), ver);
        EXPECT_EQ(ReadFile(dlc() / "ver.sig"), sig);
        EXPECT_EQ(ReadFile(dlc() / "res"), res);
        EXPECT_FALSE(fs::exists(dlc() / "ver.part"));
        EXPECT_FALSE(fs::exists(dlc() / "ver.sig.part"));
        for (const auto& r : primary->requests()) EXPECT_TRUE(r.path.ends_with("/ver") || r.path.ends_with("/ver.sig")) << r.path;
    }
}

// A list older than the device's content never replaces it, whichever key
// signed either: the device goes on with its own content.
TEST_F(SignedUpdate, AnOlderListNeverReplacesTheDevicesContent) {
    struct Case {
        const char* what;
        std::function<void()> publish;
    } cases[] = {
        {"an older signed list replayed", [&] { Publish(Content(1), kV1, 1, &key); }},
        // The device's list was signed with the key the client no longer trusts.
        {"the old key dropped after a rotation",
         [&] {
             trust = std::make_shared<ContentTrust>();
             trust->AddKey(second);
             Publish(Content(1), kV1, 1, &second);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        trust = std::make_shared<ContentTrust>();
        trust->AddKey(key);
        trust->AddKey(second);
        Publish(Content(1), Version(2), 2, &key);
        ASSERT_TRUE(RunClient({primary.get()}, MessageBox::EventId::Ok));
        const std::string ver = ReadFile(dlc() / "ver"), sig = ReadFile(dlc() / "ver.sig"),
                          res = ReadFile(dlc() / "res");
        c.publish();
        virel::LogCapture log;
        EXPECT_TRUE(RunClient({primary.get()}, MessageBox::EventId::No)) << ::testing::PrintToString(prompts);
        EXPECT_TRUE(log.Contains("older than the device's signed"));
        EXPECT_EQ(ReadFile(dlc() / "ver"), ver);
        EXPECT_EQ(ReadFile(dlc() / "ver.sig"), sig);
        EXPECT_EQ(ReadFile(dlc() / "res"), res);
    }
}

// An app whose packaged content is newer than the server's (released before
// the server was published) keeps its packaged list and sidecar.
TEST_F(SignedUpdate, PackagedContentNewerThanTheServersKeepsItsOwnSignedList) {
    Publish(tmp / "packaged", Version(3), 3, &key);
    Publish(Content(1), Version(2), 2, &key);
    ASSERT_TRUE(RunClient({primary.get()}, MessageBox::EventId::No)) << ::testing::PrintToString(prompts);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(3));
    EXPECT_EQ(ReadFile(dlc() / "ver"), ReadFile(tmp / "packaged" / "ver"));
    EXPECT_EQ(ReadFile(dlc() / "ver.sig"), ReadFile(tmp / "packaged" / "ver.sig"));
    // Started again (the versions now equal), the device's "res" is not copied again.
    virel::LogCapture log;
    ASSERT_TRUE(RunClient({primary.get()}, MessageBox::EventId::No)) << ::testing::PrintToString(prompts);
    EXPECT_TRUE(log.Contains("not copied again"));
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(3));
}

// Updates that must succeed, each from a fresh device, with the requests each
// server saw.
TEST_F(SignedUpdate, RotatedKeysAndMirrorsDeliverTheSignedContent) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool primaryServes;    // whether the first server delivered any bundle
        bool mirrorServes;  // whether the mirror did
    } cases[] = {
        {"content signed by the second of two trusted keys",
         [&] {
             // Adds to the trusted keys without dropping the first, so the later cases, signed
             // with `key`, still pass.
             trust->AddKey(second);
             Publish(Content(1), Version(2), 2, &second);
             Publish(Content(2), Version(2), 2, &second);
         },
         true, false},
        {"the first server is down", [&] { primary->Stop(); }, false, true},
        {"the first server serves a damaged bundle",
         [&] {
             testing::Fault damaged;
             damaged.corruptAt = 5;
             // High enough to outlast every retry, so a good copy can come only from the mirror.
             damaged.times = 1000;
             primary->Inject("/DLC/Android/b.bundle", damaged);
         },
         true, true},
        {"the first server lacks a bundle",
         [&] {
             testing::Fault missing;
             // The bundle request fails but the list does not, and "b.bundle" still comes from
             // this server, which is why both are expected to have served.
             missing.status = 404;
             missing.times = 1000;
             primary->Inject("/DLC/Android/a.bundle", missing);
         },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        Publish(Content(1), Version(2), 2, &key);
        Publish(Content(2), Version(2), 2, &key);
        // Brings back the server that the "down" case stopped.
        primary->Restart();
        primary->ClearLog();
        mirror->ClearLog();
        // Runs after both servers have been published normally, so it can override that.
        c.arrange();
        ASSERT_TRUE(RunClient({primary.get(), mirror.get()}, MessageBox::EventId::Ok)) << ::testing::PrintToString(prompts);
        EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
        auto bundles = [](const testing::ContentServer& s) {
            int n = 0;
            // Counts any 2xx answer, including partial ones. A damaged body also counts, so the
            // first server is listed as serving even when its "b.bundle" is thrown away.
            for (const auto& r : s.requests()) n += r.path.ends_with(".bundle") && r.status / 100 == 2;
            return n;
        };
        EXPECT_EQ(bundles(*primary) > 0, c.primaryServes);
        EXPECT_EQ(bundles(*mirror) > 0, c.mirrorServes);
    }
}

// With files checked by length only, the signed SHA-256 alone catches a
// damaged file of the right length: it comes from the next server, or, when
// every server serves it damaged, the player is told and nothing is merged.
TEST_F(SignedUpdate, TheSignedDigestAloneCatchesADamagedFile) {
    // RunClient hands this to Versions. Under Hash the CRC-32 would already reject the file, and
    // the signed digest would not be what is being tested.
    verifyBy = VerifyBy::Size;
    struct Case {
        const char* what;
        bool mirrorDamaged;
        bool completes;
    } cases[] = {
        {"damaged on the first server only", false, true},
        {"damaged on every server", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        Publish(Content(1), Version(2), 2, &key);
        Publish(Content(2), Version(2), 2, &key);
        testing::Fault damaged;
        damaged.corruptAt = 100;
        damaged.times = 1000;
        primary->Inject("/DLC/Android/b.bundle", damaged);
        if (c.mirrorDamaged) mirror->Inject("/DLC/Android/b.bundle", damaged);
        // Where success is impossible, No ends the run after the first failure instead of
        // answering Ok to it again and again.
        bool done = RunClient({primary.get(), mirror.get()}, c.completes ? MessageBox::EventId::Ok : MessageBox::EventId::No);
        EXPECT_EQ(done, c.completes) << ::testing::PrintToString(prompts);
        if (c.completes) {
            EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
        } else {
            EXPECT_EQ(Refusal(), "文件与签名列表不符：b.bundle，请稍后重试");
            EXPECT_TRUE(DiskFiles(dlc() / "res") == kV1);  // the packaged copy, untouched
            // The rejected file must be gone: checked by size, a leftover of the right length
            // would be taken as valid on the next pass.
            EXPECT_FALSE(fs::exists(dlc() / "b.bundle"));
        }
        // The faults are set to last far beyond one case, so they are lifted here before the next
        // one sets its own.
        primary->ClearFaults();
        mirror->ClearFaults();
    }
}


// What the client sends to every server: a file's URL names the checksum of
// the bytes it wants (the same key when a broken transfer resumes, here on the
// mirror), so a cache keyed on URLs cannot answer with other bytes; the list
// and its sidecar carry a query no request had before and "Cache-Control:
// no-cache", so no cache answers them with an old copy.
TEST_F(SignedUpdate, FileRequestsNameTheirBytesAndListRequestsAreNeverRepeated) {
    Publish(Content(1), Version(2), 2, &key);
    Publish(Content(2), Version(2), 2, &key);
    const std::string dir = "/DLC/Android/";
    primary->Inject(dir + "b.bundle", {.dropAfter = 100000});
    // The second run finds nothing to fetch but asks for the lists again.
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE(RunClient({primary.get(), mirror.get()}, MessageBox::EventId::Ok)) << ::testing::PrintToString(prompts);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == Version(2));
    std::set<std::string> listQueries;
    int lists = 0;
    for (const auto* server : {primary.get(), mirror.get()})
        for (const auto& r : server->requests()) {
            const std::string name = r.path.substr(dir.size());
            if (name == RouteList::Filename) continue;  // asked by the list's digest
            if (name == "ver" || name == SignedList::Filename) {
                ++lists;
                listQueries.insert(r.query);
                EXPECT_EQ(r.query.rfind("t=", 0), 0u) << name << "?" << r.query;
                EXPECT_EQ(r.cacheControl, "no-cache") << name;
            } else {
                EXPECT_EQ(r.query, "h=" + Utility::GetCRC32Hash(std::string_view(Version(2).at(name)))) << name;
            }
        }
    EXPECT_EQ(lists, 4);  // the list and its sidecar, by each run
    EXPECT_EQ(listQueries.size(), 4u);
    auto broken = primary->requestsFor(dir + "b.bundle"), resumed = mirror->requestsFor(dir + "b.bundle");
    ASSERT_EQ(broken.size(), 1u);
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_NE(resumed[0].range, "bytes=0-");
    EXPECT_EQ(resumed[0].query, broken[0].query);
}

}  // namespace
}  // namespace pravel
