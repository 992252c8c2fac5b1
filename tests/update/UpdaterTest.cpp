// The whole update flow in one process: the first scene's driver,
// scheduler, monitor and screen against a real HTTP server on 127.0.0.1.

#include <gtest/gtest.h>

#include <map>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Slider.h"
#include "tests/update/UpdateFlowFixture.h"
#include "tests/update/EngineSupport.h"
#include "tests/update/TestSupport.h"
#include "update/BinaryIO.h"
#include "update/Downloader.h"
#include "update/MessageBox.h"
#include "update/UpdateScene.h"
#include "update/UpdateScreen.h"
#include "update/Updater.h"
#include "update/Utility.h"
#include "update/Versions.h"

namespace pravel {
namespace {

using namespace flowtest;
using testing::RunFrames;
using testing::WriteFile;

// Runs complete updates in one process and judges them by the bytes in "res", the server's request
// log, the captured log lines and the recorded prompts. Each flow test first arranges disk, server
// and faults, then calls StartClient to build a new scene, then pumps frames while boxes are
// answered. StartClient resets the engine but not the data directory, the prompts or the request
// log, so a second start continues from the first one's files and a test clears what it wants to
// count afresh. The Boxes tests need no server and work on the message boxes and the network
// monitor directly.
TEST_F(UpdateFlow, FirstStartCopiesDownloadsTheChangesAndMergesThem) {
    StartClient();
    virel::LogCapture log;
    ASSERT_TRUE(RunUpdate());
    RunFrames(2);
    // RunUpdate also returns true when quit was requested, so completion needs its own check.
    EXPECT_TRUE(scene.updater->completed());
    // Between kV1 and V2 only a, c and e differ; b and d are taken from the packaged data.
    EXPECT_EQ(log.Count("Start Download："), 3u);
    EXPECT_TRUE(log.Contains("本地流目录版本高于或等于网络目录版本"));
    EXPECT_NE(Prompt("提示|发现内容更新，总计需要下载 "), "");
    EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
    for (const auto& [name, content] : V2()) EXPECT_FALSE(fs::exists(dlc() / name)) << name;
    // The text joins the application version "1.0" and the list version 2.
    EXPECT_EQ(scene.screen->version->text(), "资源版本号: v1.0res2");
    EXPECT_EQ(scene.screen->progressText->text(), "更新完成");
    EXPECT_FLOAT_EQ(scene.screen->progressBar->value(), 1.0f);
    // Only the three changed files and the lists came from the server (this
    // server has no route list "ver.routes": asked for, not found).
    std::set<std::string> fetched;
    // A set hides repeated requests; what matters here is that b.bundle and d.bundle are absent.
    for (const auto& r : server->requests()) fetched.insert(r.path);
    EXPECT_EQ(fetched, (std::set<std::string>{"/DLC/Android/ver", "/DLC/Android/ver.routes", "/DLC/Android/a.bundle",
                                              "/DLC/Android/c.bundle", "/DLC/Android/e.bundle"}));

    // A second start finds nothing to fetch and asks nothing.
    prompts.clear();
    server->ClearLog();
    // The data directory is kept, so this client finds version 2 already installed.
    StartClient();
    virel::LogCapture again;
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(again.Count("Start Download："), 0u);
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
    EXPECT_EQ(scene.screen->version->text(), "资源版本号: v1.0res2");
}

TEST_F(UpdateFlow, ServerFaultsDuringThePassStillEndWithTheServersFiles) {
    // A dropped connection mid-body resumes; a corrupted body starts again at 0;
    // a 500 is retried.
    server->Inject("/DLC/Android/c.bundle", {.dropAfter = 120000});
    // Each injected fault hits one request; the repeat is served normally, which is why two
    // requests per file are expected below.
    server->Inject("/DLC/Android/a.bundle", {.corruptAt = 3});
    server->Inject("/DLC/Android/e.bundle", {.status = 500});
    StartClient();
    ASSERT_TRUE(RunUpdate());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
    auto c = server->requestsFor("/DLC/Android/c.bundle");
    ASSERT_EQ(c.size(), 2u);
    // The 120000 bytes received before the drop are kept, and only the remaining 180000 of 300000
    // are asked for.
    EXPECT_EQ(c[1].range, "bytes=120000-");
    auto a = server->requestsFor("/DLC/Android/a.bundle");
    ASSERT_EQ(a.size(), 2u);
    // All bytes arrived but the content is wrong, so there is nothing worth resuming from.
    EXPECT_EQ(a[1].range, "bytes=0-");
    EXPECT_EQ(server->requestsFor("/DLC/Android/e.bundle").size(), 2u);
}

TEST_F(UpdateFlow, AServerListOlderThanThePackagedOneCompletesAtOnce) {
    // Publishes over what SetUp made, turning versions 1 and 2 into 5 and 3. The two contents
    // still differ, so a wrong choice of source would show in "res".
    Publish(tmp / "packaged", kV1, 5);
    Publish(tmp / "srv" / "DLC" / "Android", V2(), 3);
    StartClient();
    virel::LogCapture log;
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(log.Count("Start Download："), 0u);
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == kV1);  // the packaged copy
    // The older server list never replaces the packaged one the device now holds.
    EXPECT_EQ(Versions::LoadVersion(dlc() / "ver"), 5);
}

TEST_F(UpdateFlow, WithoutAPackagedListTheWholeDataFileIsDownloaded) {
    // Without this list the packaged files cannot be used, and the client falls back to fetching
    // the single "res" file in place of separate bundles.
    fs::remove(tmp / "packaged" / "ver");
    StartClient();
    virel::LogCapture log;
    ASSERT_TRUE(RunUpdate());
    EXPECT_TRUE(log.Contains("本地流目录版本高于或等于网络目录版本"));  // -1 >= -1
    EXPECT_EQ(log.Count("Start Download："), 1u);
    EXPECT_EQ(server->requestsFor("/DLC/Android/res").size(), 1u);
    EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
}

TEST_F(UpdateFlow, CompleteTemporaryFilesAreVerifiedAndMergedWithoutAPrompt) {
    // An earlier run fetched every changed file and died before moving them.
    fs::create_directories(dlc());
    // A temporary file is named after the CRC32 text of its expected content and lies directly in
    // the DLC directory, so planting one takes only the right name and bytes.
    for (const char* name : {"a.bundle", "c.bundle", "e.bundle"}) WriteFile(dlc() / Crc(V2()[name]), V2()[name]);
    StartClient();
    ASSERT_TRUE(RunUpdate());
    // The prompt announces bytes still to be fetched; with none left there is nothing to ask.
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(server->requestsFor("/DLC/Android/c.bundle").empty());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
}

TEST_F(UpdateFlow, ATemporaryFileLongerThanItsRecordIsFetchedAgainAfterThePrompt) {
    // Left by an earlier publication of the same checksum text, or damaged.
    fs::create_directories(dlc());
    // 340000 bytes lie on disk for a record of 300000. Subtracting one from the other would give
    // -40000, which must not reach the total in the prompt.
    WriteFile(dlc() / Crc(V2()["c.bundle"]), V2()["c.bundle"] + std::string(40000, 'x'));
    StartClient();
    ASSERT_TRUE(RunUpdate());
    // The three changed files, c.bundle whole: nothing negative, and asked first.
    std::int64_t size = 0;
    // The sum is 16 + 300000 + 20 = 300036 bytes, with no credit for the overlong file.
    for (const char* name : {"a.bundle", "c.bundle", "e.bundle"}) size += static_cast<std::int64_t>(V2()[name].size());
    EXPECT_EQ(Prompt("提示|发现内容更新，总计需要下载 "),
              "提示|发现内容更新，总计需要下载 " + Downloader::GetDisplaySize(size) + " 内容");
    EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
}

// The answer to the download prompt starts the transfers itself: no frame
// (a 33 ms wait at 30 frames a second) passes between them.
TEST_F(UpdateFlow, TheAnsweredDownloadPromptStartsTheTransfersAtOnce) {
    StartClient();
    std::shared_ptr<MessageBox> prompt;
    // This loop only looks for the box and does not answer it, so the answer below is given
    // between frames.
    ASSERT_TRUE(testing::RunFramesUntil([&] {
        for (auto& box : MessageBox::showed())
            if (box->Content().rfind("发现内容更新", 0) == 0) prompt = box;
        return prompt != nullptr;
    }));
    // Starting from zero active requests ties those counted after the answer to the answer itself.
    ASSERT_EQ(virel::WebRequest::activeCount(), 0u);
    prompt->HandleEvent(MessageBox::EventId::Ok);
    EXPECT_GT(virel::WebRequest::activeCount(), 0u);
    ASSERT_TRUE(RunUpdate());
    EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
}

// While nothing arrives the speed shown falls to 0 within a few seconds.
TEST_F(UpdateFlow, TheSpeedFallsToZeroWhileNothingMoves) {
    // The pause of 4 seconds comes after a third of the file, long enough for the shown speed to
    // drop while the download is still unfinished.
    server->Inject("/DLC/Android/c.bundle", {.pauseAfter = 100000, .pauseMs = 4000});
    StartClient();
    bool moved = false, stood = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            const std::string& text = scene.screen->progressText->text();
            if (text.rfind("下载中...", 0) == 0) {
                bool zero = text.find("速度：0.00B/s") != std::string::npos;
                if (!zero) moved = true;
                // A zero counts only after a nonzero speed was seen. Otherwise the 0.00B/s shown
                // before the first bytes arrive would satisfy the test.
                if (zero && moved) stood = true;
            }
            return scene.updater->completed();
        },
        [](const std::string&) { return MessageBox::EventId::Ok; }));
    EXPECT_TRUE(moved);
    EXPECT_TRUE(stood);
}

TEST_F(UpdateFlow, AHostileServerListIsRefusedAndNothingLeavesTheContentDirectory) {
    BinaryWriter w;
    w.WriteInt32(9);
    // Two records follow, "res" and the one with the relative name.
    w.WriteInt32(2);
    VFile res;
    res.name = "res";
    res.len = 1;
    res.hash = "00";
    res.Serialize(w);
    VFile evil;
    // From tmp/data/DLC this name resolves to tmp/escaped.bundle, and from a directory one level
    // deeper to tmp/data/escaped.bundle; both places are checked below.
    evil.name = "../../escaped.bundle";
    evil.len = 4;
    // Length 4 and the checksum both fit the text "evil", so the name is what sets this record
    // apart.
    evil.hash = Crc("evil");
    evil.Serialize(w);
    WriteFile(tmp / "srv" / "DLC" / "Android" / "ver", w.data());
    StartClient();
    virel::LogCapture log;
    // Answering No makes the client quit, and that ends RunUpdate.
    ASSERT_TRUE(RunUpdate(MessageBox::EventId::No));
    EXPECT_TRUE(virel::Application::quitRequested());
    EXPECT_EQ(Prompt("提示|版本文件加载失败"), "提示|版本文件加载失败");
    EXPECT_FALSE(fs::exists(tmp / "escaped.bundle"));
    EXPECT_FALSE(fs::exists(tmp / "data" / "escaped.bundle"));
    EXPECT_EQ(log.Count("Start Download："), 0u);
}

TEST_F(UpdateFlow, AnUnreachableServerIsReportedWithRetry) {
    server->Stop();
    // No content on the device, so no offline start is offered: the second
    // button quits (OfflinePromptTest.cpp has the device with content).
    fs::remove_all(tmp / "packaged");
    StartClient();
    ASSERT_TRUE(RunUpdate(MessageBox::EventId::No));
    EXPECT_NE(Prompt("提示|获取服务器版本失败："), "");
    // RunUpdate returned because quit was requested, not because the update finished.
    EXPECT_FALSE(scene.updater->completed());
}

TEST_F(UpdateFlow, LosingTheNetworkOrTheFocusDuringDownloadsStopsAndResumes) {
    struct Case {
        const char* what;
        bool network;
    } cases[] = {{"network", true}, {"focus", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must start as a first installation; data left by the previous case would leave
        // nothing to download.
        fs::remove_all(tmp / "data");
        prompts.clear();
        server->ClearLog();
        // c.bundle holds back after 100000 bytes, so the pass is still running.
        server->Inject("/DLC/Android/c.bundle", {.pauseAfter = 100000, .pauseMs = 400});
        StartClient();
        std::string temp = (dlc() / Crc(V2()["c.bundle"])).string();
        ASSERT_TRUE(testing::RunFramesUntil([&] {
            AnswerBoxes(MessageBox::EventId::Ok);
            // The exact position can be waited for because the server holds the body at 100000
            // bytes for 400 ms, while frames keep running.
            for (const auto& task : scene.downloader->downloads())
                if (task->name == "c.bundle" && task->position == 100000) return true;
            return false;
        }));
        ASSERT_EQ(scene.updater->step(), Updater::Step::Download);
        if (c.network) {
            reachability = virel::NetworkReachability::NotReachable;
            // RunFrames answers no boxes, so the network prompt stays open for the checks and can
            // only be closed by the reconnection.
            RunFrames(40);  // past the monitor's sample time
            EXPECT_FALSE(scene.downloader->started());
            EXPECT_EQ(FileLength(temp), 100000);  // kept for the resume
            ASSERT_EQ(MessageBox::showed().size(), 1u);
            EXPECT_EQ(MessageBox::showed()[0]->Title(), "提示！");
            EXPECT_EQ(MessageBox::showed()[0]->Content(), "找不到网络，请确保手机已经联网");
            // The connection returns as carrier data instead of the local network, so resuming
            // must not depend on getting the same kind back.
            reachability = virel::NetworkReachability::ReachableViaCarrierDataNetwork;
            RunFrames(40);
            EXPECT_TRUE(MessageBox::showed().empty());  // closed on reconnect
        } else {
            // The focus change takes effect inside the call: no frame runs before the next check.
            virel::Application::SetFocus(false);
            EXPECT_FALSE(scene.downloader->started());
            EXPECT_EQ(FileLength(temp), 100000);
            virel::Application::SetFocus(true);
        }
        EXPECT_TRUE(scene.downloader->started());
        ASSERT_TRUE(RunUpdate());
        EXPECT_TRUE(DiskFiles(dlc() / "res") == V2());
        auto served = server->requestsFor("/DLC/Android/c.bundle");
        // At least the interrupted request and the resuming one; the last of them must start at
        // the kept length.
        ASSERT_GE(served.size(), 2u);
        EXPECT_EQ(served.back().range, "bytes=100000-");
        // The provider reads this member, so the next case would otherwise begin on carrier data.
        reachability = virel::NetworkReachability::ReachableViaLocalAreaNetwork;
    }
}

TEST_F(UpdateFlow, ClearingAsksFirstThenForgetsEverything) {
    StartClient();
    ASSERT_TRUE(RunUpdate());
    scene.updater->Clear();
    ASSERT_EQ(MessageBox::showed().size(), 1u);
    EXPECT_EQ(MessageBox::showed()[0]->Content(), "清除数据后所有数据需要重新下载，请确认！");
    // Clear itself only opens the box. No leaves the data alone, and the deletion waits for Ok.
    MessageBox::showed()[0]->HandleEvent(MessageBox::EventId::No);
    EXPECT_TRUE(fs::exists(dlc()));
    scene.updater->Clear();
    MessageBox::showed()[0]->HandleEvent(MessageBox::EventId::Ok);
    EXPECT_FALSE(fs::exists(dlc()));
    EXPECT_EQ(scene.updater->step(), Updater::Step::Wait);
    EXPECT_EQ(scene.screen->progressText->text(), "数据清除完毕");
    // Nothing reacts until a new check is started.
    virel::Application::SetFocus(true);
    RunFrames(3);
    EXPECT_EQ(scene.updater->step(), Updater::Step::Wait);
}

TEST_F(UpdateFlow, TheScreenShowsResMinusOneWithoutAList) {
    StartClient();
    // After one frame the packaged list has not been copied yet, so the device has no version and
    // -1 is shown.
    virel::Runtime::StepFor(1.0 / 60);
    EXPECT_EQ(scene.screen->version->text(), "资源版本号: v1.0res-1");
}

// Gives each test a fresh engine world, because the tests count shown and hidden boxes from zero.
class Boxes : public ::testing::Test {
protected:
    void SetUp() override { virel::Runtime::Reset(); }
    void TearDown() override { virel::Runtime::Reset(); }
};

TEST_F(Boxes, ShowAnswerReuseAndCloseAll) {
    auto first = MessageBox::Show("t1", "c1", "ok1", "no1");
    auto second = MessageBox::Show("t2", "c2", "ok2", "no2");
    // A box still on screen is not reused, so a second Show needs another one.
    EXPECT_NE(first, second);
    EXPECT_EQ(MessageBox::showed().size(), 2u);
    EXPECT_EQ(first->sceneObject()->name(), "t1");
    std::vector<MessageBox::EventId> answers;
    first->onComplete.push_back([&](MessageBox::EventId id) { answers.push_back(id); });
    first->OnClickNo();
    EXPECT_EQ(answers, std::vector<MessageBox::EventId>{MessageBox::EventId::No});
    EXPECT_FALSE(first->isOk());
    EXPECT_FALSE(first->visible());
    EXPECT_EQ(MessageBox::hidden().size(), 1u);

    // The answered box is reused, with new texts and no callbacks.
    first->onComplete.push_back([&](MessageBox::EventId id) { answers.push_back(id); });
    auto third = MessageBox::Show("t3", "c3", "ok3", "no3");
    // The same object now carries the new texts, so a pointer kept after an answer may come to
    // refer to a different prompt.
    EXPECT_EQ(third, first);
    EXPECT_EQ(third->Title(), "t3");
    EXPECT_EQ(third->OkText(), "ok3");
    EXPECT_TRUE(third->onComplete.empty());
    EXPECT_EQ(third->sceneObject()->name(), "t1");  // keeps its first name
    third->OnClickOk();
    EXPECT_TRUE(third->isOk());
    // The callback added after the first answer was dropped on reuse; had it survived, there would
    // be two answers.
    EXPECT_EQ(answers.size(), 1u);

    EXPECT_THROW(second->HandleEvent(static_cast<MessageBox::EventId>(7)), std::out_of_range);

    // A routine waiting on a box that CloseAll hides resumes and reads "not ok".
    auto waited = MessageBox::Show("t4", "c4", "ok", "no");
    // Both flags start opposite to the expected results, so they pass only if the routine writes
    // them.
    bool resumed = false, ok = true;
    // The Downloader is used only as a component that can host a coroutine.
    auto host = virel::SceneObject::Create("host")->AddComponent<Downloader>();
    // The values go in as parameters, not captures: parameters are copied into the coroutine
    // frame, while captures live in the lambda object, which is gone once this statement ends.
    host->StartCoroutine([](std::shared_ptr<MessageBox> box, bool* r, bool* o) -> virel::Routine {
        co_await box;
        *r = true;
        *o = box->isOk();
    }(waited, &resumed, &ok));
    RunFrames(2);
    EXPECT_FALSE(resumed);
    MessageBox::CloseAll();
    EXPECT_TRUE(MessageBox::showed().empty());
    // The waiting routine is resumed by the following frames, not within CloseAll.
    RunFrames(2);
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(ok);
    MessageBox::Dispose();
    EXPECT_TRUE(MessageBox::hidden().empty());
}

TEST_F(Boxes, TheMonitorReportsAChangeOnceOnTheFirstPollAfterIt) {
    auto reach = virel::NetworkReachability::ReachableViaLocalAreaNetwork;
    virel::Application::setReachabilityProvider([&] { return reach; });
    struct Listener : INetworkMonitorListener {
        std::vector<virel::NetworkReachability> seen;
        void OnReachablityChanged(virel::NetworkReachability r) override { seen.push_back(r); }
    } listener;
    auto monitor = virel::SceneObject::Create("m")->AddComponent<NetworkMonitor>();
    monitor->setListener(&listener);
    virel::Runtime::StepFor(0.1);
    // A change shorter than the sample time goes unseen.
    reach = virel::NetworkReachability::NotReachable;
    virel::Runtime::StepFor(0.1);
    reach = virel::NetworkReachability::ReachableViaLocalAreaNetwork;
    // The outage lasted a single 0.1 second step and was over before the poll that falls into this
    // step, so that poll sees the old value.
    virel::Runtime::StepFor(0.45);
    EXPECT_TRUE(listener.seen.empty());
    reach = virel::NetworkReachability::NotReachable;
    // Two seconds span several polls, yet the list holds one entry: an unchanged state is not
    // reported again.
    for (int i = 0; i < 20; ++i) virel::Runtime::StepFor(0.1);
    EXPECT_EQ(listener.seen, std::vector<virel::NetworkReachability>{virel::NetworkReachability::NotReachable});
}

}  // namespace
}  // namespace pravel
