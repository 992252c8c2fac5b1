// The download task and the scheduler against a real HTTP server on
// 127.0.0.1 with injected faults.

#include <gtest/gtest.h>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "tests/update/ContentServer.h"
#include "tests/update/EngineSupport.h"
#include "tests/update/TestSupport.h"
#include "update/Downloader.h"
#include "update/RetryPolicy.h"
#include "update/Sha256.h"
#include "update/Utility.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;
using testing::RunFrames;

// The tests use this text twice: as the hash a task must match, and as the name of the temporary
// file in "dlc" that holds a partial download.
std::string Crc(const std::string& s) { return Utility::GetCRC32Hash(std::string_view(s)); }

// Each test gets its own directory, server and clean engine state. Runtime and Versions are reset
// through static calls, so what one test sets there, such as verifyBy, would reach the next one
// without the resets on both sides.
class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        virel::Runtime::Reset();
        Versions::Reset();
        server = std::make_unique<testing::ContentServer>(tmp / "srv");
        fs::create_directories(tmp / "dlc");
    }
    void TearDown() override {
        // The server goes first, while the directory it serves from still exists; tmp lives on as
        // a member until the fixture itself is destroyed.
        server.reset();
        virel::Runtime::Reset();
        Versions::Reset();
    }
    // Publishes one file on the server; returns its URL path.
    std::string Serve(const std::string& name, const std::string& content) {
        WriteFile(tmp / "srv" / name, content);
        return "/" + name;
    }
    // Builds a task that belongs to no scheduler. The length and hash come from `content`,
    // whatever the server really holds, so a test must call Serve() itself when it expects a
    // transfer.
    std::shared_ptr<Download> Task(const std::string& name, const std::string& content) {
        auto task = std::make_shared<Download>();
        task->name = name;
        task->url = server->base() + name;
        task->savePath = (tmp / "dlc" / name).string();
        task->len = static_cast<std::int64_t>(content.size());
        task->hash = Crc(content);
        return task;
    }
    // The fixture's shared_ptr keeps the component alive behind the returned reference. A second
    // call replaces that pointer, so a reference from an earlier call must no longer be used.
    Downloader& Scheduler() {
        auto object = virel::SceneObject::Create("Updater");
        downloader = object->AddComponent<Downloader>();
        return *downloader;
    }
    // Queues a file without starting it. A test that wants a resume writes the temporary file
    // before calling this.
    void Add(Downloader& d, const std::string& name, const std::string& content) {
        d.AddDownload(server->base() + name, name, (tmp / "dlc" / name).string(), Crc(content),
                      static_cast<std::int64_t>(content.size()));
    }
    testing::TempDir tmp;
    std::unique_ptr<testing::ContentServer> server;
    std::shared_ptr<Downloader> downloader;
};

// The signed digest is a further condition: a body with the right length and CRC-32 must still be
// refused when its SHA-256 differs, while an empty digest skips that check. The cases cover both
// sizes of file, and start from no, some or all of the bytes.
TEST_F(Downloads, ASignedDigestIsCheckedBesidesLengthAndCrc) {
    // Small files are hashed as they are written, large ones in the background.
    const std::string small = testing::RandomBytes(200000, 4), large = testing::RandomBytes((5 << 20) + 3, 5);
    Serve("s.bundle", small);
    Serve("l.bundle", large);
    struct Case {
        const char* what;
        // A reference, not a copy: the loop compares its address with that of `small` to choose
        // which served file the case downloads.
        const std::string& content;
        std::string sha256;
        std::size_t partial;  // bytes already in the temporary file
        bool verified;
        std::string error;
    } cases[] = {
        {"matches the signed list", small, Sha256::Of(small), 0, true, ""},
        {"CRC-32 right, signed digest another", small, Sha256::Of("x"), 0, false, "文件与签名列表不符:b"},
        {"not signed", small, "", 0, true, ""},
        {"large, matches", large, Sha256::Of(large), 0, true, ""},
        {"large, resumed after 1.5 MiB", large, Sha256::Of(large), 3 << 19, true, ""},
        {"large, signed digest another", large, Sha256::Of("x"), 3 << 19, false, "文件与签名列表不符:b"},
        {"complete in the temporary file", large, Sha256::Of(large), large.size(), true, ""},
    };
    for (const auto& c : cases) {
        const std::string name = &c.content == &small ? "s.bundle" : "l.bundle";
        // Cases share the two file names, so a file saved by an earlier case would otherwise
        // satisfy or spoil the existence check below.
        fs::remove(tmp / "dlc" / name);
        auto task = Task(name, c.content);
        // Renamed after the URL and paths were built, so only the name in the error text changes;
        // that is why the expected errors end in "b".
        task->name = "b";
        task->sha256 = c.sha256;
        // The prefix consists of correct bytes, so resuming from it can succeed. 3 << 19 is
        // 1,572,864 bytes, which makes the expected header "bytes=1572864-".
        if (c.partial) WriteFile(task->tempPath(), c.content.substr(0, c.partial));
        task->Start();
        // No scheduler drives this task, so the test calls Update() in every frame until the task
        // reports its end.
        ASSERT_TRUE(testing::RunFramesUntil([&] {
            task->Update();
            return task->finished();
        })) << c.what;
        EXPECT_EQ(task->verified(), c.verified) << c.what;
        EXPECT_EQ(task->error, c.error) << c.what;
        EXPECT_EQ(fs::exists(tmp / "dlc" / name), c.verified) << c.what;
        if (c.verified) {
            EXPECT_EQ(ReadFile(tmp / "dlc" / name), c.content) << c.what;
        }
        // The temporary file must be gone after a refusal too; otherwise a later attempt would
        // resume from bytes that were already rejected.
        EXPECT_FALSE(fs::exists(task->tempPath())) << c.what;
        // A resumed file asks only for the rest; the bytes on disk are hashed from the file.
        if (c.partial && c.partial < c.content.size()) {
            // The log is not cleared between cases, so earlier requests for the large file are
            // still in it; only the last one belongs to this case.
            auto asked = server->requestsFor("/" + name);
            ASSERT_FALSE(asked.empty()) << c.what;
            EXPECT_EQ(asked.back().range, "bytes=" + std::to_string(c.partial) + "-") << c.what;
        }
    }
}

// Nothing is published on the server here. Start() alone must reach the verdict from the temporary
// file, under either way of verifying.
TEST_F(Downloads, ATemporaryFileDecidesWithoutARequestWhenItIsLongEnough) {
    std::string content = testing::RandomBytes(3000, 1);
    struct Case {
        const char* what;
        std::string temp;
        std::int64_t len;
        // Empty is a marker, not a hash to test: the loop then uses the right CRC in upper case,
        // which must be accepted as equal.
        std::string hash;
        VerifyBy by;
        bool verified;
        std::string error;
    } cases[] = {
        {"complete, right hash", content, 3000, Crc(content), VerifyBy::Hash, true, ""},
        {"complete, hash in upper case", content, 3000, "", VerifyBy::Hash, true, ""},
        // The hash error replaces the length error.
        {"longer than len", content + "x", 3000, Crc(content), VerifyBy::Hash, false, "下载文件哈希异常:" + Crc(content)},
        {"longer than len, verified by size", content + "x", 3000, Crc(content), VerifyBy::Size, false,
         "下载文件长度异常:3001"},
        {"complete, other content", testing::RandomBytes(3000, 2), 3000, Crc(content), VerifyBy::Hash, false,
         "下载文件哈希异常:" + Crc(content)},
        {"other content, verified by size", testing::RandomBytes(3000, 2), 3000, Crc(content), VerifyBy::Size, true,
         ""},
        {"empty file of length 0", "", 0, Crc(""), VerifyBy::Hash, true, ""},
    };
    for (const auto& c : cases) {
        // This setting is shared by all tasks, so every case sets it, and TearDown puts it back
        // through Versions::Reset().
        Versions::verifyBy = c.by;
        auto task = Task("f", content);
        task->len = c.len;
        task->hash = c.hash.empty() ? Crc(content) : c.hash;
        if (c.hash.empty())
            for (auto& ch : task->hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        fs::remove(task->savePath);
        WriteFile(task->tempPath(), c.temp);
        int completions = 0;
        task->completed = [&](Download&) { ++completions; };
        server->ClearLog();
        task->Start();
        // No frame runs between Start() and this check, so the task has to finish inside the call.
        EXPECT_TRUE(task->finished()) << c.what;
        EXPECT_EQ(task->verified(), c.verified) << c.what;
        // The length error reports the length found, 3000 + 1 = 3001, while the hash error reports
        // the hash that was expected, even when the bytes have another one.
        EXPECT_EQ(task->error, c.error) << c.what;
        // The callback signals success only; a refused file ends the task without it.
        EXPECT_EQ(completions, c.verified ? 1 : 0) << c.what;
        EXPECT_FALSE(fs::exists(task->tempPath())) << c.what;
        EXPECT_EQ(fs::exists(task->savePath), c.verified) << c.what;
        EXPECT_TRUE(server->requests().empty()) << c.what;
        if (c.verified) {
            // At most once: a second check finds no temporary file.
            task->CheckError();
            EXPECT_EQ(task->error, "文件不存在") << c.what;
            EXPECT_EQ(completions, 1) << c.what;
        }
    }
}

// With 1000 of 5000 bytes present, the task asks for everything from offset 1000 on, and the
// joined file must equal the whole content.
TEST_F(Downloads, APartialTemporaryFileIsResumedWithARange) {
    std::string content = testing::RandomBytes(5000, 3);
    Serve("f", content);
    auto task = Task("f", content);
    WriteFile(task->tempPath(), content.substr(0, 1000));
    // The capture has to exist before Start(), or the start line would be missed.
    virel::LogCapture log;
    task->Start();
    ASSERT_TRUE(testing::RunFramesUntil([&] { return task->finished(); }));
    EXPECT_TRUE(task->verified()) << task->error;
    EXPECT_TRUE(ReadFile(task->savePath) == content);
    auto served = server->requestsFor("/f");
    // A single request proves that the resume worked at once and no retry covered up a bad join.
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].range, "bytes=1000-");
    EXPECT_EQ(log.Count("Start Download：" + task->url), 1u);
    EXPECT_EQ(log.Count("Complete Download：" + task->url), 1u);
    EXPECT_EQ(task->ToString(), task->url + ", size:5000, hash:" + Crc(content));
}

TEST_F(Downloads, ServerFaultsAreRetriedUntilTheFileIsRight) {
    std::string content = testing::RandomBytes(400000, 4);
    struct Case {
        const char* what;
        // Each fault applies once by default, so the second request is served properly. After a
        // dropped connection the retry continues behind the bytes received; after a wrong byte or
        // a 500 it begins at 0.
        testing::Fault fault;
        // Range header of the retry.
        std::string retryRange;
        // Text the log must contain; empty where the case checks for none.
        std::string error;
    } cases[] = {
        {"connection dropped mid-body", {.dropAfter = 150000}, "bytes=150000-", ""},
        {"corrupted byte", {.corruptAt = 1234}, "bytes=0-", "下载文件哈希异常:" + Crc(content)},
        {"server error", {.status = 500}, "bytes=0-", "500"},
        {"range ignored after a drop", {.dropAfter = 100000}, "bytes=100000-", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends the previous case's scheduler, so that only the new one works during the frames
        // below.
        virel::Runtime::Reset();
        // All cases use the same content and therefore the same file names; a leftover file would
        // change the first range from "bytes=0-".
        fs::remove_all(tmp / "dlc");
        fs::create_directories(tmp / "dlc");
        Serve("f", content);
        server->ClearLog();
        server->Inject("/f", c.fault);
        // Faults for one path are used up in turn: the first request breaks after 100000 bytes,
        // and the retry for "bytes=100000-" is answered with all 400000. The client must not
        // append that answer to what it has, or the content check fails.
        if (std::string(c.what) == "range ignored after a drop") server->Inject("/f", {.ignoreRange = true});
        Downloader& d = Scheduler();
        Add(d, "f", content);
        int finished = 0;
        d.onFinished = [&] { ++finished; };
        virel::LogCapture log;
        d.StartDownload();
        ASSERT_TRUE(testing::RunFramesUntil([&] { return finished > 0; }));
        RunFrames(3);  // the step after the last completion logs its finish
        EXPECT_TRUE(ReadFile(tmp / "dlc" / "f") == content);
        EXPECT_FALSE(fs::exists(tmp / "dlc" / Crc(content)));
        auto served = server->requestsFor("/f");
        // Exactly one failure and one retry; a third request would mean that the retry did not
        // deliver a correct file.
        ASSERT_EQ(served.size(), 2u);
        EXPECT_EQ(served[0].range, "bytes=0-");
        EXPECT_EQ(served[1].range, c.retryRange);
        EXPECT_EQ(log.Count("Retry Download：" + server->base() + "f"), 1u);
        EXPECT_EQ(log.Count("Finish Download：" + server->base() + "f"), 1u);
        if (!c.error.empty()) {
            EXPECT_TRUE(log.Contains(c.error));
        }
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(Downloads, FiveTasksRunThreeAtATimeAndFinishOnce) {
    Downloader& d = Scheduler();
    std::vector<std::string> contents;
    for (int i = 0; i < 5; ++i) {
        // Length and seed differ per file, so the contents and their hashes differ and no two
        // tasks share a temporary file.
        contents.push_back(testing::RandomBytes(200000 + static_cast<std::size_t>(i), static_cast<std::uint32_t>(10 + i)));
        Serve("f" + std::to_string(i), contents.back());
        Add(d, "f" + std::to_string(i), contents.back());
    }
    // The lengths run from 200000 to 200004, and 0 + 1 + 2 + 3 + 4 gives the extra 10.
    EXPECT_EQ(d.size(), 5 * 200000 + 10);
    int finished = 0;
    d.onFinished = [&] { ++finished; };
    virel::LogCapture log;
    // The first three start inside StartDownload; a frame later one of them
    // may already be done and the fourth under way.
    d.StartDownload();
    EXPECT_EQ(log.Count("Start Download："), 3u);
    ASSERT_TRUE(testing::RunFramesUntil([&] { return finished > 0; }));
    // Further frames after the end would reveal a second onFinished call.
    RunFrames(2);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(log.Count("Start Download："), 5u);
    EXPECT_EQ(log.Count("OnFinished:"), 5u);
    EXPECT_TRUE(log.Contains("OnFinished:5, 5"));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(ReadFile(tmp / "dlc" / ("f" + std::to_string(i))) == contents[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(d.started());
}

TEST_F(Downloads, APartialFileCountsOnlyItsMissingBytes) {
    Downloader& d = Scheduler();
    std::string content = testing::RandomBytes(5000, 5);
    WriteFile(tmp / "dlc" / Crc(content), content.substr(0, 1200));
    Add(d, "f", content);
    // 5000 - 1200 bytes already on disk leaves 3800.
    EXPECT_EQ(d.size(), 3800);
    // The unstarted task counts with its full length, which gives -1200. GetDisplaySize() shows
    // negative sizes as "0.00B".
    EXPECT_EQ(d.GetDownloadSize(), 3800 - 5000);  // no task has started
}

TEST_F(Downloads, TwoFailuresThenSuccessLogTwiceAndFinishOnce) {
    std::string content = testing::RandomBytes(10000, 6);
    Serve("f", content);
    // The first two requests fail and the third is served, hence two errors, two retries and one
    // finish.
    server->Inject("/f", {.status = 500, .times = 2});
    Downloader& d = Scheduler();
    Add(d, "f", content);
    int finished = 0;
    d.onFinished = [&] { ++finished; };
    virel::LogCapture log;
    d.StartDownload();
    ASSERT_TRUE(testing::RunFramesUntil([&] { return finished > 0; }));
    RunFrames(3);
    EXPECT_EQ(log.Count("Download Error:" + server->base() + "f, "), 2u);
    EXPECT_EQ(log.Count("Retry Download："), 2u);
    EXPECT_EQ(log.Count("Finish Download："), 1u);
    EXPECT_EQ(log.Count("OnFinished:"), 1u);
}

TEST_F(Downloads, StopKeepsPartialFilesAndRestartFinishesEveryTask) {
    Downloader& d = Scheduler();
    // Two slots match the two files that get a pause, so the other two cannot take a slot before
    // the stop.
    d.maxDownloads = 2;
    std::vector<std::string> contents;
    for (int i = 0; i < 4; ++i) {
        contents.push_back(testing::RandomBytes(300000, static_cast<std::uint32_t>(20 + i)));
        Serve("f" + std::to_string(i), contents.back());
        // The first two hold back after 100000 bytes once, so a stop finds them
        // partial; long enough that both are held at once even when the second
        // starts late on a loaded machine.
        if (i < 2) server->Inject("/f" + std::to_string(i), {.pauseAfter = 100000, .pauseMs = 2500});
        Add(d, "f" + std::to_string(i), contents.back());
    }
    int finished = 0;
    d.onFinished = [&] { ++finished; };
    d.StartDownload();
    // Wait until both first tasks hold their partial bytes, then stop.
    ASSERT_TRUE(testing::RunFramesUntil(
        [&] { return d.downloads()[0]->position == 100000 && d.downloads()[1]->position == 100000; }));
    // While the server holds the rest back, each position stays at exactly 100000, so the partial
    // lengths checked below are exact and do not depend on transfer speed.
    d.Stop();
    EXPECT_FALSE(d.started());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(FileLength(tmp / "dlc" / Crc(contents[static_cast<std::size_t>(i)])), 100000);
    // A stopped scheduler must stay silent: stopping does not count as finishing.
    RunFrames(3);
    EXPECT_EQ(finished, 0);
    // Drops the requests made before the stop, so that served[0] below is the first one after the
    // restart.
    server->ClearLog();
    d.Restart();
    ASSERT_TRUE(testing::RunFramesUntil([&] { return finished > 0; }));
    RunFrames(2);
    EXPECT_EQ(finished, 1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ReadFile(tmp / "dlc" / ("f" + std::to_string(i))) == contents[static_cast<std::size_t>(i)]);
    // Resumed, not fetched again from the start.
    for (int i = 0; i < 2; ++i) {
        auto served = server->requestsFor("/f" + std::to_string(i));
        ASSERT_FALSE(served.empty());
        EXPECT_EQ(served[0].range, "bytes=100000-");
    }
}

TEST_F(Downloads, TheNextDownloadStartsAsSoonAsOneFinishesNotAtTheNextFrame) {
    // 90 small files, three at a time. Bound to frames, each file takes a
    // frame or more, so 30 frames at least; the transfers go on while the
    // loop waits between frames, so a few frames suffice.
    Downloader& d = Scheduler();
    for (int i = 0; i < 90; ++i) {
        std::string content = testing::RandomBytes(1000, static_cast<std::uint32_t>(100 + i));
        Serve("s" + std::to_string(i), content);
        Add(d, "s" + std::to_string(i), content);
    }
    int finished = 0;
    d.onFinished = [&] { ++finished; };
    virel::LogCapture log;
    d.StartDownload();
    int frames = 0;
    // The limit of 200 frames turns a stalled download into a failed check instead of an endless
    // loop.
    while (finished == 0 && frames < 200) {
        virel::WebRequest::Pump();
        virel::Runtime::StepFor(1.0 / 30);
        ++frames;
        // Gives the transfers up to a quarter of a second between frames. Finished files must free
        // their slots here, or the run would need its 90 / 3 = 30 frames and miss the limit of 15.
        Downloader::PumpBetweenFrames(virel::Runtime::clock().Now() + 0.25);
    }
    EXPECT_EQ(finished, 1);
    EXPECT_LT(frames, 15);
    // Order and log lines as before: each file started, finished once.
    EXPECT_EQ(log.Count("Start Download："), 90u);
    EXPECT_EQ(log.Count("OnFinished:"), 90u);
    // Counts alone would not show the order, so the start lines are collected and compared one by
    // one with the order of the Add() calls.
    std::vector<std::string> started;
    for (const auto& line : log.Lines())
        if (line.text.rfind("Start Download：", 0) == 0) started.push_back(line.text);
    ASSERT_EQ(started.size(), 90u);
    for (int i = 0; i < 90; ++i)
        EXPECT_EQ(started[static_cast<std::size_t>(i)], "Start Download：" + server->base() + "s" + std::to_string(i));
}

// An empty queue never reports a finish, so a caller cannot wait for onFinished when it added
// nothing.
TEST_F(Downloads, NoTasksNoFinish) {
    Downloader& d = Scheduler();
    int finished = 0;
    d.onFinished = [&] { ++finished; };
    d.StartDownload();
    RunFrames(5);
    EXPECT_EQ(finished, 0);
}

TEST(DisplayTexts, SizesAndSpeeds) {
    // Sizes in KB lose their fraction (1536 gives "1.00KB"), while MB and GB keep two decimals.
    // Exactly 1024 MB still counts as MB.
    struct Case {
        std::int64_t size;
        const char* text;
    } sizes[] = {{0, "0.00B"}, {512, "512.00B"}, {1023, "1023.00B"}, {1024, "1.00KB"},
                 {1536, "1.00KB"}, {1048575, "1023.00KB"}, {1048576, "1.00MB"}, {1572864, "1.50MB"},
                 // Never negative; above 1,024 MB in GB.
                 {-40000, "0.00B"}, {1024ll << 20, "1024.00MB"}, {3ll << 29, "1.50GB"}, {5ll << 30, "5.00GB"}};
    for (const auto& c : sizes) EXPECT_EQ(Downloader::GetDisplaySize(c.size), c.text) << c.size;
    // Speeds, unlike sizes, keep the fraction in KB too: 1536 gives "1.50KB/s".
    struct Speed {
        float speed;
        const char* text;
    } speeds[] = {{0, "0.00B/s"}, {512.5f, "512.50B/s"}, {1536, "1.50KB/s"}, {1048576, "1.00MB/s"}, {-3, "0.00B/s"}};
    for (const auto& c : speeds) EXPECT_EQ(Downloader::GetDisplaySpeed(c.speed), c.text) << c.speed;
    // Only the two largest units appear: 200 is 3 * 60 + 20, and 3900 is 3600 + 5 * 60. Part
    // seconds are dropped and negative times show as zero.
    struct Time {
        double seconds;
        const char* text;
    } times[] = {{0, "0秒"}, {59.4, "59秒"}, {200, "3分20秒"}, {3900, "1小时5分"}, {-1, "0秒"}};
    for (const auto& c : times) EXPECT_EQ(Downloader::GetDisplayTime(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace pravel

namespace pravel {
namespace {

TEST(RetryPolicyTest, DelaysDoubleWithinTheirJitterUpToTheCapAndTheBudgetEndsSlowFailures) {
    RetryPolicy policy;
    // The base is 0.5 * 2^(failures - 1) seconds: the sixth failure gives 16, and the seventh
    // would give 32 but is held at 30. The case of 40 checks that a long series stays at the cap.
    struct Case {
        int failures;
        double base;
    } cases[] = {{1, 0.5}, {2, 1}, {3, 2}, {4, 4}, {6, 16}, {7, 30}, {40, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        // The second argument is the random number; 0.5 is the middle of the jitter and leaves the
        // base unchanged.
        EXPECT_DOUBLE_EQ(policy.Delay(c.failures, 0.5), c.base);
        EXPECT_GE(policy.Delay(c.failures, 0.0), c.base * 0.75);
        // Jitter adds at most a quarter, and the cap applies after it: a base of 16 may reach 20,
        // but a base of 30 stays at 30.
        EXPECT_LE(policy.Delay(c.failures, 0.999), std::min(c.base * 1.25, 30.0));
    }
    // At 10 seconds the time budget plays no part, so the count alone decides, and the sixth
    // failure is the last.
    EXPECT_FALSE(policy.GiveUp(5, 10));
    EXPECT_TRUE(policy.GiveUp(6, 10));
    EXPECT_FALSE(policy.GiveUp(1, 100));  // one slow failure is tried again
    EXPECT_TRUE(policy.GiveUp(2, 61));    // two time-outs of half a minute each end it
}

}  // namespace
}  // namespace pravel
