// The update through content caches in front of the origin on 127.0.0.1:
// nginx keeping every answer for a year, deaf to the client's cache headers,
// and nginx as the operators' page (docs/content-delivery.md) sets it up.
// Files republished under the same names must still arrive exactly, and what
// did not change must stay cached.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <httplib.h>

#include "tests/support/RunCommand.h"
#include "tests/update/CachingProxy.h"
#include "tests/update/UpdateFlowFixture.h"

namespace pravel {
namespace {

using namespace flowtest;

const std::string kDir = "/DLC/Android/";

// Version 3 changes two files under their old names, to bodies of the old
// lengths: only the checksum tells them apart.
Files V3() {
    Files v3 = V2();
    v3["a.bundle"] = "alpha v3, longer";
    v3["d.bundle"] = "DELTA";
    return v3;
}

// The code block of the operators' page that opens with "```<tag>".
std::string PageBlock(const std::string& tag) {
    std::ifstream page(std::string(QUILLAN_SOURCE_DIR) + "/docs/content-delivery.md");
    std::string line, block;
    bool in = false;
    while (std::getline(page, line)) {
        if (in && line == "```") return block;
        if (in) block += line + "\n";
        if (line == "```" + tag) in = true;
    }
    ADD_FAILURE() << "docs/content-delivery.md has no " << tag << " block";
    return {};
}

// The page's nginx settings with the test's address, origin and directory.
std::string PageEdgeSettings() {
    std::string settings = PageBlock("nginx");
    for (auto [from, to] : {std::pair<std::string, std::string>{"listen 80;", "listen 127.0.0.1:@PORT@;"},
                            {"/var/cache/nginx/quillan", "@DIR@/cache"}}) {
        auto at = settings.find(from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the page's nginx block no longer holds " << from;
            continue;
        }
        settings.replace(at, from.size(), to);
    }
    return "upstream origin { server 127.0.0.1:@ORIGIN@; }\n" + settings;
}

class CdnUpdate : public UpdateFlow {
protected:
    // The device asks for content through a proxy with these settings.
    void UseProxy(std::string settings) {
        proxy = std::make_unique<testing::CachingProxy>(tmp / "proxy", server->port(), std::move(settings));
        baseURL = proxy->base();
    }
    void TearDown() override {
        UpdateFlow::TearDown();
        proxy.reset();
    }
    // Runs one device's update through the proxy from a clean log.
    void Update(const Files& expected) {
        ProxyLog();  // nginx has logged every earlier request before the log starts afresh
        server->ClearLog();
        proxy->ClearLog();
        prompts.clear();
        StartClient();
        ASSERT_TRUE(RunUpdate()) << ::testing::PrintToString(prompts);
        EXPECT_TRUE(DiskFiles(dlc() / "res") == expected);
    }
    // nginx logs a request once it has answered it: waits (at most 2 s) until
    // the log stops growing.
    std::vector<testing::ProxyLogLine> ProxyLog() const {
        auto lines = proxy->log();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto again = proxy->log();
            if (again.size() == lines.size()) break;
            lines = std::move(again);
        }
        return lines;
    }
    // Content files, not lists ("ver" and the lists beside it).
    static bool IsFile(const std::string& path) { return path.rfind(kDir + "ver", 0) != 0; }
    // "name cache-status" of every content file the proxy answered.
    std::set<std::string> FileAnswers() const {
        std::set<std::string> out;
        for (const auto& line : ProxyLog())
            if (IsFile(line.path)) out.insert(line.path.substr(kDir.size()) + " " + line.cacheStatus);
        return out;
    }
    // The content files the origin was asked for.
    std::set<std::string> OriginFiles() const {
        std::set<std::string> out;
        for (const auto& r : server->requests())
            if (IsFile(r.path)) out.insert(r.path.substr(kDir.size()));
        return out;
    }
    // Every version list request went past the cache to the origin.
    void ExpectListsFromTheOrigin() const {
        int lists = 0;
        for (const auto& line : ProxyLog()) {
            if (line.path != kDir + "ver") continue;
            ++lists;
            EXPECT_NE(line.cacheStatus, "HIT") << line.query;
            EXPECT_EQ(line.query.rfind("t=", 0), 0u) << line.query;
        }
        EXPECT_GE(lists, 1);
        EXPECT_EQ(static_cast<int>(server->requestsFor(kDir + "ver").size()), lists);
    }

    // Version 2 through the proxy, then version 3 published by `publish`:
    // the republished files come from the origin, the rest from the cache.
    void ExpectRepublishDelivered(const std::function<void(const Files&, int)>& publish) {
        Update(V2());
        // The changes from the packaged version 1, each fetched once, named by its checksum.
        EXPECT_EQ(FileAnswers(), (std::set<std::string>{"a.bundle MISS", "c.bundle MISS", "e.bundle MISS"}));
        for (const auto& line : ProxyLog()) {
            if (!IsFile(line.path)) continue;
            EXPECT_EQ(line.query, "h=" + Crc(V2().at(line.path.substr(kDir.size()))));
        }
        ExpectListsFromTheOrigin();

        // The proxy keeps whatever it once answered under a URL: a client asking
        // by the name alone gets version 2's a.bundle after version 3 is out.
        httplib::Client plain("127.0.0.1", proxy->port());
        ASSERT_EQ(plain.Get(kDir + "a.bundle")->body, V2().at("a.bundle"));
        publish(V3(), 3);
        ASSERT_EQ(plain.Get(kDir + "a.bundle")->body, V2().at("a.bundle"));

        // The same device, through the same proxy: the two republished files
        // come from the origin, exactly.
        Update(V3());
        EXPECT_EQ(FileAnswers(), (std::set<std::string>{"a.bundle MISS", "d.bundle MISS"}));
        EXPECT_EQ(OriginFiles(), (std::set<std::string>{"a.bundle", "d.bundle"}));
        ExpectListsFromTheOrigin();
        EXPECT_EQ(scene.screen->version->text(), "资源版本号: v1.0res3");

        // A new device updates from version 1 to 3: every file it needs is
        // already in the cache (c and e unchanged since version 2), and the
        // origin sees the lists only.
        fs::remove_all(tmp / "data");
        Update(V3());
        EXPECT_EQ(FileAnswers(),
                  (std::set<std::string>{"a.bundle HIT", "c.bundle HIT", "d.bundle HIT", "e.bundle HIT"}));
        EXPECT_TRUE(OriginFiles().empty());
        ExpectListsFromTheOrigin();
    }
    fs::path content() const { return tmp / "srv" / "DLC" / "Android"; }

    std::unique_ptr<testing::CachingProxy> proxy;
};

TEST_F(CdnUpdate, ACacheThatKeepsEverythingForAYearDeliversEveryPublication) {
    UseProxy(testing::CachingProxy::NeverExpires());
    ExpectRepublishDelivered([&](const Files& files, int version) { Publish(content(), files, version); });
}

// The operators' page as written: its upload script puts the publication on
// the origin and its nginx settings deliver it.
TEST_F(CdnUpdate, TheOperatorsPageUploadAndCacheSettingsDeliverEveryPublication) {
    UseProxy(PageEdgeSettings());
    const std::string script = (tmp / "upload.sh").string();
    std::ofstream(script) << "set -euo pipefail\n" << PageBlock("sh");
    ExpectRepublishDelivered([&](const Files& files, int version) {
        fs::remove_all(tmp / "pub");
        Publish(tmp / "pub", files, version);
        auto run = quillan_test::RunCommand("PUB='" + (tmp / "pub").string() + "' ORIGIN='" + content().string() +
                                            "' bash " + script + " 2>&1");
        ASSERT_EQ(run.code, 0) << run.out;
        for (const auto& entry : fs::recursive_directory_iterator(tmp / "pub")) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(ReadFile(content() / fs::relative(entry.path(), tmp / "pub")), ReadFile(entry.path()));
        }
    });
}

// A cache can hold wrong answers under a file's URL: the bytes of another
// version (an old-list device asked while the files were being replaced, and
// the publication was later rolled back), or an error (the lists were
// uploaded before the file). The device gets the wrong answer once, then asks
// past the cache with a one-off URL and ends with the published files.
TEST_F(CdnUpdate, AWrongAnswerKeptByTheCacheIsAskedPastOnce) {
    UseProxy(testing::CachingProxy::NeverExpires());
    httplib::Client cdn("127.0.0.1", proxy->port());
    Files withF = V2();
    withF["f.bundle"] = "foxtrot, uploaded after the lists";
    struct Case {
        const char* what;
        std::string file;
        Files published;
        std::function<void()> poison;
        bool cachedError;
    } cases[] = {
        {"another version's bytes", "a.bundle", V2(),
         [&] {
             Publish(content(), V3(), 3);
             cdn.Get(kDir + "a.bundle?h=" + Crc(V2().at("a.bundle")));
         },
         false},
        {"an error", "f.bundle", withF,
         [&] { cdn.Get(kDir + "f.bundle?h=" + Crc(withF.at("f.bundle"))); }, true},
    };
    int version = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.poison();
        Publish(content(), c.published, ++version);
        fs::remove_all(tmp / "data");
        Update(c.published);
        auto answers = ProxyLog();
        std::vector<testing::ProxyLogLine> file;
        for (const auto& line : answers)
            if (line.path == kDir + c.file) file.push_back(line);
        const std::string key = "h=" + Crc(c.published.at(c.file));
        ASSERT_EQ(file.size(), 2u);
        EXPECT_EQ(file[0].query, key);
        EXPECT_EQ(file[0].cacheStatus, "HIT");
        EXPECT_EQ(file[0].status == 404, c.cachedError) << file[0].status;
        EXPECT_EQ(file[1].query.rfind(key + "&t=", 0), 0u) << file[1].query;
        EXPECT_EQ(file[1].cacheStatus, "MISS");
    }
}

}  // namespace
}  // namespace pravel
