// The update in the field: servers and disks that fail. Every pass ends
// with "res" exactly the server's files, or stops with a prompt that names
// the file and the kind of failure while the device keeps its old content.
// Retries are counted in requests, never timed.

#include "tests/update/UpdateFlowFixture.h"

namespace pravel {
namespace {

using namespace flowtest;
using Answer = MessageBox::EventId;
const std::string kC = "/DLC/Android/c.bundle";

// Progress and speed as the screen shows them, frame by frame.
struct ScreenWatch {
    float lastProgress = 0;
    bool backwards = false;
    bool negativeSpeed = false;
    void Look(const UpdateScene& scene) {
        float p = scene.screen->progressBar->value();
        const std::string& text = scene.screen->progressText->text();
        if (text.rfind("下载中...", 0) == 0) {
            if (p + 1e-6f < lastProgress) backwards = true;
            lastProgress = p;
            if (text.find("速度：-") != std::string::npos) negativeSpeed = true;
        }
    }
};

TEST_F(UpdateFlow, AFileThatKeepsFailingStopsThePassWithAPromptNamingIt) {
    struct Case {
        const char* what;
        testing::Fault fault;  // applied to every request of c.bundle
        bool missing;          // c.bundle is not on the server at all
        const char* says;
    } cases[] = {
        {"missing on the server", {}, true, "提示|下载“c.bundle”失败：服务器返回错误，请稍后重试"},
        {"corrupted in transit", {.corruptAt = 5, .times = 1000}, false, "提示|下载“c.bundle”失败：文件校验不通过，请稍后重试"},
        {"server error", {.status = 503, .times = 1000}, false, "提示|下载“c.bundle”失败：服务器返回错误，请稍后重试"},
        {"connection broken", {.dropAfter = 0, .times = 1000}, false, "提示|下载“c.bundle”失败：网络连接异常，请检查网络后重试"},
    };
    const fs::path served = tmp / "srv" / "DLC" / "Android" / "c.bundle";
    const std::string body = ReadFile(served);
    const RetryPolicy& policy = RetryPolicy::Current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        prompts.clear();
        server->ClearLog();
        if (c.missing)
            fs::remove(served);
        else
            server->Inject(kC, c.fault);
        StartClient();
        std::vector<UpdateFailure> failures;
        scene.updater->onFailed = [&](const UpdateFailure& f) { failures.push_back(f); };
        ScreenWatch watch;
        // The download prompt is answered; the failure prompt is left open.
        ASSERT_TRUE(testing::RunFramesUntil([&] {
            AnswerDownloadPrompt();
            watch.Look(scene);
            return !failures.empty();
        }));
        prompts.push_back(MessageBox::showed().back()->Title() + "|" + MessageBox::showed().back()->Content());
        // The last try, then the pass stops: no request for the file is left
        // running or waiting.
        RunFrames(600);
        EXPECT_FALSE(scene.downloader->started());
        EXPECT_EQ(server->requestsFor(kC).size(), static_cast<std::size_t>(policy.giveUpAfter));
        // The version list was asked for again once, after a few failures.
        EXPECT_EQ(server->requestsFor("/DLC/Android/ver").size(), 2u);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].file, "c.bundle");
        EXPECT_EQ(prompts.back(), c.says);
        EXPECT_FALSE(scene.updater->completed());
        EXPECT_TRUE(DiskFiles(dlc() / "res") == kV1);  // the device keeps its content
        EXPECT_FALSE(watch.backwards);
        EXPECT_FALSE(watch.negativeSpeed);

        // 重试 gives the file a fresh budget; once it is served, the pass ends.
        server->ClearLog();
        server->ClearFaults();
        if (c.missing) testing::WriteFile(served, body);
        ASSERT_EQ(MessageBox::showed().size(), 1u);
        MessageBox::showed().back()->HandleEvent(Answer::Ok);
        ASSERT_TRUE(RunUpdate());
        EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
        EXPECT_EQ(server->requestsFor(kC).size(), 1u);
    }
}

TEST_F(UpdateFlow, AServerThatFailsForAWhileAndADamagedListRecover) {
    const fs::path ver = tmp / "srv" / "DLC" / "Android" / "ver";
    const std::string list = ReadFile(ver);
    // A digit of c.bundle's checksum text in the list: flipped, it is still a
    // well-formed list whose c.bundle can never verify.
    std::size_t hashAt = list.find(Crc(V2()["c.bundle"]));
    ASSERT_NE(hashAt, std::string::npos);
    while (!std::isdigit(static_cast<unsigned char>(list[hashAt]))) ++hashAt;
    struct Case {
        const char* what;
        std::string path;
        testing::Fault fault;
        std::size_t cRequests;    // requests for c.bundle
        std::size_t verRequests;  // requests for the list
    } cases[] = {
        {"500 four times, then served", kC, {.status = 500, .times = 4}, 5, 2},
        {"list with a damaged checksum", "/DLC/Android/ver", {.corruptAt = static_cast<long long>(hashAt)}, 4, 2},
        {"list that cannot be read", "/DLC/Android/ver", {.corruptAt = 4}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        prompts.clear();
        server->ClearLog();
        server->Inject(c.path, c.fault);
        StartClient();
        ScreenWatch watch;
        ASSERT_TRUE(RunUntil(
            [&] {
                watch.Look(scene);
                return scene.updater->completed();
            },
            [](const std::string&) { return Answer::Ok; }));
        EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
        EXPECT_TRUE(ReadFile(dlc() / "ver") == list);  // never the damaged copy
        EXPECT_EQ(server->requestsFor(kC).size(), c.cRequests);
        EXPECT_EQ(server->requestsFor("/DLC/Android/ver").size(), c.verRequests);
        EXPECT_EQ(prompts.size(), 1u);  // only the download prompt
        EXPECT_FALSE(watch.backwards);
        EXPECT_FALSE(watch.negativeSpeed);
    }
}

TEST_F(UpdateFlow, StorageFailuresPromptAndTheRetryFinishesWithoutDownloadingAgain) {
    struct Case {
        const char* what;
        fs::path obstacle;  // a directory where the update must write a file
        const char* says;
    } cases[] = {
        {"merge target taken", dlc() / "res.part", "提示|保存“res”失败：存储空间不足或无法写入，请清理空间后重试"},
        {"download target taken", dlc() / "a.bundle", "提示|保存“a.bundle”失败：存储空间不足或无法写入，请清理空间后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tmp / "data");
        prompts.clear();
        server->ClearLog();
        fs::create_directories(c.obstacle / "in-the-way");
        StartClient();
        std::vector<UpdateFailure> failures;
        scene.updater->onFailed = [&](const UpdateFailure& f) { failures.push_back(f); };
        ASSERT_TRUE(testing::RunFramesUntil([&] {
            AnswerDownloadPrompt();
            return !failures.empty();
        }));
        ASSERT_EQ(MessageBox::showed().size(), 1u);
        EXPECT_EQ(MessageBox::showed()[0]->Title() + "|" + MessageBox::showed()[0]->Content(), c.says);
        EXPECT_EQ(failures[0].kind, FailureKind::Storage);
        EXPECT_TRUE(DiskFiles(dlc() / "res") == kV1);
        fs::remove_all(c.obstacle);
        MessageBox::showed()[0]->HandleEvent(Answer::Ok);
        ASSERT_TRUE(RunUpdate());
        EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
        // Verified files are never fetched twice.
        for (const char* name : {"a.bundle", "c.bundle", "e.bundle"})
            EXPECT_EQ(server->requestsFor(std::string("/DLC/Android/") + name).size(), 1u) << name;
    }
}

}  // namespace
}  // namespace pravel
