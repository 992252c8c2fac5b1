// The update through a content cache that never expires anything: nginx,
// keeping every answer for a year and deaf to the client's cache headers, in
// front of the origin on 127.0.0.1. Files republished under the same names
// must still arrive exactly, and what did not change must stay cached.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include <httplib.h>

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

class CdnUpdate : public UpdateFlow {
protected:
    void SetUp() override {
        UpdateFlow::SetUp();
        proxy = std::make_unique<testing::CachingProxy>(tmp / "proxy", server->port());
        baseURL = proxy->base();
    }
    void TearDown() override {
        UpdateFlow::TearDown();
        proxy.reset();
    }
    // Runs one device's update through the proxy from a clean log.
    void Update(const Files& expected) {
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
    // "name cache-status" of every content file the proxy answered.
    std::set<std::string> FileAnswers() const {
        std::set<std::string> out;
        for (const auto& line : ProxyLog())
            if (line.path != kDir + "ver") out.insert(line.path.substr(kDir.size()) + " " + line.cacheStatus);
        return out;
    }
    std::set<std::string> OriginPaths() const {
        std::set<std::string> out;
        for (const auto& r : server->requests()) out.insert(r.path.substr(kDir.size()));
        return out;
    }
    // Every version list request went past the cache to the origin.
    void ExpectListsFromTheOrigin() const {
        int lists = 0;
        for (const auto& line : ProxyLog()) {
            if (line.path != kDir + "ver") continue;
            ++lists;
            EXPECT_EQ(line.cacheStatus, "MISS") << line.query;
            EXPECT_EQ(line.query.rfind("t=", 0), 0u) << line.query;
        }
        EXPECT_GE(lists, 1);
        EXPECT_EQ(static_cast<int>(server->requestsFor(kDir + "ver").size()), lists);
    }

    std::unique_ptr<testing::CachingProxy> proxy;
};

TEST_F(CdnUpdate, RepublishedFilesComeFromTheOriginAndUnchangedOnesFromTheCache) {
    const fs::path content = tmp / "srv" / "DLC" / "Android";
    Update(V2());
    // The changes from the packaged version 1, each fetched once, named by its checksum.
    EXPECT_EQ(FileAnswers(), (std::set<std::string>{"a.bundle MISS", "c.bundle MISS", "e.bundle MISS"}));
    for (const auto& line : ProxyLog()) {
        if (line.path == kDir + "ver") continue;
        EXPECT_EQ(line.query, "h=" + Crc(V2().at(line.path.substr(kDir.size()))));
    }
    ExpectListsFromTheOrigin();

    // The proxy keeps whatever it once answered under a URL: a client asking
    // by the name alone gets version 2's a.bundle after version 3 is out.
    httplib::Client plain("127.0.0.1", proxy->port());
    ASSERT_EQ(plain.Get(kDir + "a.bundle")->body, V2().at("a.bundle"));
    Publish(content, V3(), 3);
    ASSERT_EQ(plain.Get(kDir + "a.bundle")->body, V2().at("a.bundle"));

    // The same device, through the same proxy: the two republished files
    // come from the origin, exactly.
    Update(V3());
    EXPECT_EQ(FileAnswers(), (std::set<std::string>{"a.bundle MISS", "d.bundle MISS"}));
    EXPECT_EQ(OriginPaths(), (std::set<std::string>{"ver", "a.bundle", "d.bundle"}));
    ExpectListsFromTheOrigin();
    EXPECT_EQ(scene.screen->version->text(), "资源版本号: v1.0res3");

    // A new device updates from version 1 to 3: every file it needs is
    // already in the cache (c and e unchanged since version 2), and the
    // origin sees the version list only.
    fs::remove_all(tmp / "data");
    Update(V3());
    EXPECT_EQ(FileAnswers(),
              (std::set<std::string>{"a.bundle HIT", "c.bundle HIT", "d.bundle HIT", "e.bundle HIT"}));
    EXPECT_EQ(OriginPaths(), (std::set<std::string>{"ver"}));
    ExpectListsFromTheOrigin();
}

}  // namespace
}  // namespace pravel
