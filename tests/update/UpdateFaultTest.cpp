// The update in the field: servers and disks that fail. Every pass ends
// with "res" exactly the server's files, or stops with a prompt that names
// the file and the kind of failure while the device keeps its old content.
// Retries are counted in requests, never timed.

#include "tests/support/TmpfsMount.h"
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

TEST_F(UpdateFlow, ASmallDiskIsToldBeforeTheDownloadsAndAFullOneLosesNothing) {
    testing::TmpfsMount disk(tmp / "data", "448k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs for the data directory needs root";
    StartClient();
    std::vector<UpdateFailure> failures;
    scene.updater->onFailed = [&](const UpdateFailure& f) { failures.push_back(f); };
    // The packaged copy fits; the downloads and the merge's new "res" do not.
    ASSERT_TRUE(testing::RunFramesUntil([&] {
        AnswerDownloadPrompt();
        return !failures.empty();
    }));
    ASSERT_EQ(MessageBox::showed().size(), 1u);
    EXPECT_EQ(MessageBox::showed()[0]->Content().rfind("存储空间不足：需要 ", 0), 0u) << MessageBox::showed()[0]->Content();
    EXPECT_EQ(failures[0].kind, FailureKind::Storage);
    EXPECT_TRUE(server->requestsFor(kC).empty());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == kV1);

    // Room enough: the check passes, then something else takes the space
    // while the files arrive. The writes fail as storage failures, the
    // device keeps its content, and 重试 after freeing space finishes.
    ASSERT_TRUE(disk.Resize("4m"));
    failures.clear();
    MessageBox::showed()[0]->HandleEvent(MessageBox::EventId::Ok);
    bool filled = false;
    ASSERT_TRUE(testing::RunFramesUntil([&] {
        if (!filled && !MessageBox::showed().empty() &&
            MessageBox::showed()[0]->Content().rfind("发现内容更新", 0) == 0) {
            MessageBox::showed()[0]->HandleEvent(MessageBox::EventId::Ok);
            testing::FillDisk(tmp / "data" / "filler");
            filled = true;
        }
        return !failures.empty();
    }));
    ASSERT_TRUE(filled);
    EXPECT_EQ(failures[0].kind, FailureKind::Storage);
    EXPECT_NE(failures[0].detail.find("No space left on device"), std::string::npos) << failures[0].detail;
    EXPECT_EQ(MessageBox::showed()[0]->Content(),
              "保存“" + failures[0].file + "”失败：存储空间不足或无法写入，请清理空间后重试");
    EXPECT_TRUE(DiskFiles(dlc() / "res") == kV1);
    fs::remove(tmp / "data" / "filler");
    MessageBox::showed()[0]->HandleEvent(MessageBox::EventId::Ok);
    ASSERT_TRUE(RunUpdate());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
}

TEST_F(UpdateFlow, FilesLeftLooseByAnUnfinishedMergeArePackedAndStaleTemporaryFilesGo) {
    // Version 2 brings a file the device has never had.
    Files v2 = V2();
    v2["f.bundle"] = "a file new in version 2";
    Publish(tmp / "srv" / "DLC" / "Android", v2, 2);
    // The first run's merge cannot write; the player quits at its prompt,
    // leaving the verified downloads loose beside the old "res".
    fs::create_directories(dlc() / "res.part" / "in-the-way");
    const std::string stale = "0badc0de";  // a temporary file of a version never finished
    WriteFile(dlc() / stale, "partial bytes of an old version");
    StartClient();
    ASSERT_TRUE(RunUntil([&] { return virel::Application::quitRequested(); },
                         [](const std::string& p) {
                             return p.find("发现内容更新") != std::string::npos ? Answer::Ok : Answer::No;
                         }));
    EXPECT_TRUE(fs::exists(dlc() / "f.bundle"));
    EXPECT_TRUE(DiskFiles(dlc() / "res") == kV1);

    fs::remove_all(dlc() / "res.part");
    prompts.clear();
    server->ClearLog();
    StartClient();
    ASSERT_TRUE(RunUpdate());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == v2);
    EXPECT_TRUE(prompts.empty());           // nothing to fetch, nothing to ask
    EXPECT_TRUE(server->requestsFor("/DLC/Android/f.bundle").empty());
    for (const auto& [name, content] : v2) EXPECT_FALSE(fs::exists(dlc() / name)) << name;
    EXPECT_FALSE(fs::exists(dlc() / stale));
}

}  // namespace
}  // namespace pravel
