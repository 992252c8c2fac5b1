// Web requests against real servers on 127.0.0.1: cpp-httplib for the
// well-behaved cases (static files with byte ranges, error statuses, slow
// streams) and a raw socket server for broken responses.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "FaultServer.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/web/WebRequest.h"

namespace fs = std::filesystem;
using quillan_test::FaultServer;
using virel::WebRequest;

namespace {

constexpr double kWait = 15;  // seconds any single request may take here

// The same seed gives the same bytes on every run, as the standard fixes the output of mt19937.
// Each draw supplies one byte, its low 8 bits.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty content
// also proves that the file exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // when the function returns.
    std::ofstream(p, std::ios::binary) << bytes;
}

// Drives the request from the calling thread, which is where the callbacks are expected to run.
// Tests assert the result, so a request that hangs fails the test after `seconds`.
bool Wait(const std::shared_ptr<WebRequest>& r, double seconds = kWait) {
    return WebRequest::PumpUntil([&] { return r->IsDone(); }, seconds);
}

// Records every callback, and on which thread it ran.
class Recorder : public virel::DownloadHandler {
public:
    // The default limit of SIZE_MAX is out of reach, so such a recorder takes the whole body.
    explicit Recorder(size_t stopAfterBytes = SIZE_MAX) : stopAfter_(stopAfterBytes) {}
    void ReceiveContentLength(std::uint64_t n) override {
        Note();
        lengths.push_back(n);
    }
    bool ReceiveData(const std::uint8_t* data, std::size_t n) override {
        Note();
        ++chunks;
        // Checked before `stopped` is updated, so the chunk that reaches the limit does not count
        // as late. With a limit of 65536 and chunks of 16384, the fourth chunk is stored and
        // returns false; a fifth would raise chunksAfterStop. The body may run past the limit,
        // since chunks are stored whole.
        if (stopped) ++chunksAfterStop;
        body.append(reinterpret_cast<const char*>(data), n);
        if (body.size() >= stopAfter_) stopped = true;
        return !stopped;
    }
    void CompleteContent() override {
        Note();
        ++completions;
        // Read inside the callback, to show that the error text is already set when the receiver
        // is told of the end.
        if (request) errorAtCompletion = request->error();
    }
    void Note() {
        if (std::this_thread::get_id() != main) offMainThread = true;
    }

    // Not owned and optional; when it is null, errorAtCompletion keeps its start value.
    WebRequest* request = nullptr;
    std::vector<std::uint64_t> lengths;
    std::string body;
    int chunks = 0, chunksAfterStop = 0, completions = 0;
    bool stopped = false, offMainThread = false;
    // Differs from the empty string, so a callback that did not run cannot pass for a success.
    std::string errorAtCompletion = "(not called)";
    // Taken when the recorder is built, so build it on the thread that pumps; otherwise each
    // callback is flagged as off the main thread.
    std::thread::id main = std::this_thread::get_id();

private:
    size_t stopAfter_;
};

// The server and the files under www are made once and shared by all tests of the suite, which
// must leave them unchanged. Each test writes only to its own dir_ below root_.
class WebRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new fs::path(fs::temp_directory_path() / ("quillan-web-" + std::to_string(::getpid())));
        fs::create_directories(*root_ / "www");
        content_ = new std::string(RandomBytes(5000, 1));
        // 24 MiB, large enough that the transfer is spread over many chunks and can be stopped or
        // paused midway.
        big_ = new std::string(RandomBytes(24u << 20, 2));
        WriteFile(*root_ / "www" / "file.bin", *content_);
        WriteFile(*root_ / "www" / "big.bin", *big_);
        virel::BundleWriter bundle;
        bundle.AddText("Assets/hello.txt", "from the server");
        auto bytes = bundle.Build();
        WriteFile(*root_ / "www" / "ui.bundle", std::string(bytes.begin(), bytes.end()));
        // The same four bytes serve twice: as 2 x 2 Alpha8 pixels of one byte each, and as two
        // mono 16-bit samples at 8000 Hz.
        std::vector<std::uint8_t> pixels = {9, 8, 7, 6};
        auto tex = virel::bundle_format::EncodeTexture({2, 2, virel::TextureFormat::Alpha8}, pixels);
        WriteFile(*root_ / "www" / "icon.tex", std::string(tex.begin(), tex.end()));
        auto wav = virel::bundle_format::EncodeWav({8000, 1, virel::AudioFormat::PCM16, 2}, pixels);
        WriteFile(*root_ / "www" / "click.wav", std::string(wav.begin(), wav.end()));

        server_ = new httplib::Server;
        // Idle keep-alive connections hold a server thread each; let them go soon.
        server_->set_keep_alive_timeout(1);
        server_->set_mount_point("/static", (*root_ / "www").string());
        server_->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello, world", "text/plain");
            res.set_header("X-Test", "yes");
        });
        // Sends 1 KiB every 50 ms for as long as the client stays.
        server_->Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // The write fails once the client has gone, and passing that false on ends the
                // stream. Otherwise an aborted request would keep its server thread busy.
                return sink.write(std::string(1024, 'x').data(), 1024);
            });
        });
        // Binding comes before the listening thread, so port_ is set once and Url can read it
        // without a lock.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = new std::thread([] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static void TearDownTestSuite() {
        // The order matters: stop makes listen_after_bind return, and only after the join may the
        // server go, as the thread uses it until then.
        server_->stop();
        thread_->join();
        delete thread_;
        delete server_;
        fs::remove_all(*root_);
        delete root_;
        delete content_;
        delete big_;
    }
    void SetUp() override { dir_ = *root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name(); fs::create_directories(dir_); }

    static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    static inline fs::path* root_ = nullptr;
    static inline std::string* content_ = nullptr;
    static inline std::string* big_ = nullptr;
    static inline httplib::Server* server_ = nullptr;
    static inline std::thread* thread_ = nullptr;
    static inline int port_ = 0;
    fs::path dir_;
};

TEST_F(WebRequestTest, MemoryBodyWithStatusAndHeaders) {
    auto r = WebRequest::Get(Url("/hello"));
    bool completed = false;
    r->completed = [&](WebRequest& req) {
        completed = true;
        EXPECT_TRUE(req.IsDone());
    };
    r->Send();
    EXPECT_FALSE(r->IsDone());  // state only changes in Pump
    ASSERT_TRUE(Wait(r));
    EXPECT_TRUE(completed);
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->text(), "hello, world");
    // Sent as "X-Test" and asked for in lower case: header lookup ignores case.
    EXPECT_EQ(r->GetResponseHeader("x-test"), "yes");
    // "hello, world" is 12 bytes, the whole body, hence a progress of exactly 1.
    EXPECT_EQ(r->downloadedBytes(), 12u);
    EXPECT_EQ(r->downloadProgress(), 1.0f);
}

TEST_F(WebRequestTest, RangedGetSendsTheRestOfTheFile) {
    auto r = WebRequest::Get(Url("/static/file.bin"));
    // The file has 5000 bytes, numbered 0 to 4999. Starting at byte 1000 leaves 4000, the number
    // the receiver must be told, once, as the content length.
    r->SetRequestHeader("Range", "bytes=1000-");
    Recorder rec;
    rec.request = r.get();
    r->SetReceiver(&rec);
    r->Send();
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->responseCode(), 206);
    EXPECT_EQ(r->GetResponseHeader("Content-Range"), "bytes 1000-4999/5000");
    ASSERT_EQ(rec.lengths, std::vector<std::uint64_t>{4000});
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print kilobytes of binary data.
    EXPECT_TRUE(rec.body == content_->substr(1000));
    EXPECT_EQ(rec.completions, 1);
    EXPECT_EQ(rec.errorAtCompletion, "");
    EXPECT_EQ(r->downloadedBytes(), 4000u);
    EXPECT_FALSE(rec.offMainThread);
}

TEST_F(WebRequestTest, BodyToFileReplacesTheFileOnlyWhenWhole) {
    fs::path target = dir_ / "out.bin";
    WriteFile(target, "old content");

    // The 404 has a response too, but it must not touch the file that is already there.
    auto missing = WebRequest::Get(Url("/static/missing.bin"));
    missing->SetBodyToFile(target.string());
    missing->Send();
    ASSERT_TRUE(Wait(missing));
    EXPECT_NE(missing->error().find("HTTP 404"), std::string::npos) << missing->error();
    EXPECT_EQ(ReadFile(target), "old content");

    // Same target as before: the old content may give way only to the complete body, and the
    // ".part" file must be gone at the end.
    auto r = WebRequest::Get(Url("/static/big.bin"));
    r->SetBodyToFile(target.string());
    r->Send();
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->downloadedBytes(), big_->size());
    EXPECT_TRUE(ReadFile(target) == *big_);
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST_F(WebRequestTest, RoutinesWaitOnRequestsThatFramesDrive) {
    virel::Runtime::Reset();
    std::string text;
    bool finished = false;
    // The URL is taken by value, so the coroutine keeps its own copy while suspended; the
    // temporary passed below dies with its statement. The lambda needs a name for the same reason:
    // its captures live in the closure object, which must outlast the coroutine.
    auto routine = [&](std::string url) -> virel::Routine {
        auto r = WebRequest::Get(url);
        r->Send();
        co_await r;
        text = r->text();
        finished = true;
    };
    virel::StartRoutine(routine(Url("/hello")));
    // No Pump call here: stepping frames alone must move the request along and resume the routine.
    // The sleeps let real network time pass, at least 4 s over 2000 frames before the test gives
    // up.
    for (int frame = 0; frame < 2000 && !finished; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        virel::Runtime::StepFor(0.016);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(text, "hello, world");
}

TEST_F(WebRequestTest, ResetEndsRunningRequestsSilently) {
    virel::Runtime::Reset();
    auto r = WebRequest::Get(Url("/slow"));
    Recorder rec;
    r->SetReceiver(&rec);
    r->Send();
    // Waits for a first chunk, so that the reset below hits a transfer in full flow.
    for (int frame = 0; frame < 2000 && rec.chunks == 0; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        virel::Runtime::StepFor(0.016);
    }
    ASSERT_GT(rec.chunks, 0);
    virel::Runtime::Reset();
    // Done at once, without a further frame.
    EXPECT_TRUE(r->IsDone());
    int chunks = rec.chunks;
    // 20 frames of 10 ms are 200 ms, time for about four more chunks from /slow if the transfer
    // were still alive.
    for (int frame = 0; frame < 20; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        virel::Runtime::StepFor(0.016);
    }
    EXPECT_EQ(rec.chunks, chunks);
    EXPECT_EQ(rec.completions, 0);
    EXPECT_EQ(WebRequest::activeCount(), 0u);
}

TEST_F(WebRequestTest, BodiesDecodeAsBundleTextureAndAudio) {
    // Hands back the request even when it failed, as the cases below need. It uses EXPECT because
    // ASSERT returns void and does not compile in a lambda that returns a value.
    auto get = [&](const std::string& path) {
        auto r = WebRequest::Get(Url(path));
        r->Send();
        EXPECT_TRUE(Wait(r));
        return r;
    };
    auto bundle = get("/static/ui.bundle")->GetAssetBundle();
    ASSERT_TRUE(bundle);
    // Stored as "Assets/hello.txt" and found by its bare file name.
    EXPECT_EQ(bundle->LoadAsset<virel::TextAsset>("hello.txt")->text(), "from the server");
    bundle->Unload(true);

    auto texture = get("/static/icon.tex")->GetTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 2u);
    // The texture takes its name from the last part of the URL.
    EXPECT_EQ(texture->name(), "icon.tex");

    auto clip = get("/static/click.wav")->GetAudioClip();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frequency(), 8000u);
    EXPECT_EQ(clip->samples(), 2u);

    // A failed request or a body of another kind gives nothing and says why.
    virel::LogCapture log;
    EXPECT_FALSE(get("/static/missing.bundle")->GetAssetBundle());
    EXPECT_TRUE(log.Contains("HTTP 404"));
    EXPECT_FALSE(get("/hello")->GetAssetBundle());
    EXPECT_TRUE(log.Contains("wrong magic number"));
    EXPECT_TRUE(log.Contains(Url("/hello")));
    EXPECT_FALSE(get("/hello")->GetTexture());
    EXPECT_FALSE(get("/static/icon.tex")->GetAudioClip());
    // Four calls gave nothing since the capture began: two for a bundle, one for a texture, one
    // for a clip. Each must log exactly one line.
    EXPECT_EQ(log.Lines().size(), 4u);
}

TEST_F(WebRequestTest, FileUrlsAndPlainPaths) {
    fs::path spaced = dir_ / "with space.txt";
    WriteFile(spaced, "local bytes");
    for (const std::string& url : {"file://" + spaced.string(), spaced.string()}) {
        auto r = WebRequest::Get(url);
        r->Send();
        ASSERT_TRUE(Wait(r)) << url;
        EXPECT_EQ(r->error(), "") << url;
        EXPECT_EQ(r->text(), "local bytes") << url;
    }
}

TEST_F(WebRequestTest, ReceiverThatStopsEarlyHearsNothingMore) {
    auto r = WebRequest::Get(Url("/static/big.bin"));
    // Stops after 64 KiB of the 24 MiB, so most of the body is still to come when ReceiveData
    // returns false.
    Recorder rec(64 * 1024);
    rec.request = r.get();
    r->SetReceiver(&rec);
    bool completed = false;
    r->completed = [&](WebRequest&) { completed = true; };
    r->Send();
    ASSERT_TRUE(Wait(r));
    EXPECT_TRUE(rec.stopped);
    EXPECT_NE(r->error().find("stopped by the receiver"), std::string::npos) << r->error();
    EXPECT_EQ(rec.chunksAfterStop, 0);
    // Stopping is the receiver's own choice, so neither CompleteContent nor `completed` runs. A
    // failing server is different: there both are called.
    EXPECT_EQ(rec.completions, 0);
    EXPECT_FALSE(completed);
    EXPECT_LT(rec.body.size(), big_->size());
    // What did arrive must be an unbroken start of the file.
    EXPECT_TRUE(rec.body == big_->substr(0, rec.body.size()));
}

TEST_F(WebRequestTest, SlowMainThreadLosesNothing) {
    // Pumping only every 20 ms lets the engine's queue fill, which pauses the
    // transfer until the receiver has caught up.
    auto r = WebRequest::Get(Url("/static/big.bin"));
    Recorder rec;
    rec.request = r.get();
    r->SetReceiver(&rec);
    r->Send();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Pumps by hand because Wait would set its own pace. In 30 s there is room for about 1500
    // pumps, so each has to deliver some 16 KiB on average for 24 MiB to arrive in time.
    while (!r->IsDone() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WebRequest::Pump();
    }
    ASSERT_TRUE(r->IsDone());
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(rec.completions, 1);
    EXPECT_TRUE(rec.body == *big_);
}

TEST_F(WebRequestTest, AbortEndsTheRequestWithoutCallbacks) {
    auto r = WebRequest::Get(Url("/slow"));
    Recorder rec;
    r->SetReceiver(&rec);
    bool completed = false;
    r->completed = [&](WebRequest&) { completed = true; };
    r->Send();
    ASSERT_TRUE(WebRequest::PumpUntil([&] { return rec.chunks > 0; }, kWait));
    r->Abort();
    // Abort takes effect at once; no pump is needed to see it.
    EXPECT_TRUE(r->IsDone());
    EXPECT_NE(r->error().find("aborted"), std::string::npos);
    int chunks = rec.chunks;
    // The condition is never true, so this pumps for the full 0.3 s, in which /slow would have
    // sent about six more chunks.
    WebRequest::PumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(rec.chunks, chunks);
    EXPECT_EQ(rec.completions, 0);
    EXPECT_FALSE(completed);
}

TEST_F(WebRequestTest, ReleasingARequestFromItsOwnCallbackIsSafe) {
    auto r = WebRequest::Get(Url("/static/file.bin"));
    struct Releaser : virel::DownloadHandler {
        std::shared_ptr<WebRequest> held;
        bool ReceiveData(const std::uint8_t*, std::size_t) override {
            held->Dispose();
            held.reset();  // drops the last reference from inside the callback
            return false;
        }
    } releaser;
    // The handler and the test share the request until r is reset below. After that the test's
    // only reference is the one ReceiveData drops while the engine is still inside the call.
    releaser.held = r;
    r->SetReceiver(&releaser);
    r->Send();
    std::weak_ptr<WebRequest> weak = r;
    r.reset();
    // Watches a weak pointer, since the test no longer owns the request. It expires only when the
    // engine has let go as well, so a leaked reference fails here.
    ASSERT_TRUE(WebRequest::PumpUntil([&] { return weak.expired(); }, kWait));
}

TEST_F(WebRequestTest, PumpingFromInsideACallbackKeepsTheBodyInOrder) {
    struct Nested : virel::DownloadHandler {
        std::string body;
        bool ReceiveData(const std::uint8_t* data, std::size_t n) override {
            // Append before pumping: if the inner Pump delivers the next chunk, it has to land
            // behind this one.
            body.append(reinterpret_cast<const char*>(data), n);
            WebRequest::Pump();  // e.g. a tool waiting inside a callback
            return true;
        }
    } nested;
    auto r = WebRequest::Get(Url("/static/big.bin"));
    r->SetReceiver(&nested);
    r->Send();
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(r->error(), "");
    EXPECT_TRUE(nested.body == *big_);
}

TEST_F(WebRequestTest, ManyRequestsAtOnceDoNotStallEachOther) {
    std::vector<std::shared_ptr<WebRequest>> slow;
    // These four streams have no end of their own, so they stay open during the whole test and
    // compete with the twenty short requests.
    for (int i = 0; i < 4; ++i) {
        slow.push_back(WebRequest::Get(Url("/slow")));
        slow.back()->Send();
    }
    std::vector<std::shared_ptr<WebRequest>> quick;
    for (int i = 0; i < 20; ++i) {
        quick.push_back(WebRequest::Get(Url("/static/file.bin")));
        quick.back()->Send();
    }
    EXPECT_TRUE(WebRequest::PumpUntil(
        [&] { return std::all_of(quick.begin(), quick.end(), [](auto& q) { return q->IsDone(); }); }, kWait));
    for (auto& q : quick) EXPECT_TRUE(q->text() == *content_) << q->error();
    // Still running, which shows that the quick requests finished beside them and not after them.
    for (auto& s : slow) EXPECT_FALSE(s->IsDone());
    // Without the abort the streams would run on into the next tests and hold their server
    // threads.
    for (auto& s : slow) s->Abort();
}

TEST_F(WebRequestTest, RequestsInARowTakeNothingFromTheOneBefore) {
    // A range and a short time limit on the first request; the ones after it
    // (which may run on the same libcurl handle) set neither.
    auto ranged = WebRequest::Get(Url("/static/file.bin"));
    ranged->SetRequestHeader("Range", "bytes=1000-");
    ranged->SetTimeout(0.5);
    ranged->Send();
    ASSERT_TRUE(Wait(ranged));
    EXPECT_EQ(ranged->responseCode(), 206);
    EXPECT_EQ(ranged->data().size(), 4000u);

    // About 0.8 s of the slow stream: a time limit left over would end it first.
    auto slow = WebRequest::Get(Url("/slow"));
    Recorder rec(16 * 1024);
    rec.request = slow.get();
    slow->SetReceiver(&rec);
    slow->Send();
    ASSERT_TRUE(Wait(slow));
    // The recorder's own limit must be what ends the stream, not a timeout.
    EXPECT_NE(slow->error().find("stopped by the receiver"), std::string::npos) << slow->error();

    fs::path target = dir_ / "whole.bin";
    auto whole = WebRequest::Get(Url("/static/file.bin"));
    whole->SetBodyToFile(target.string());
    whole->Send();
    ASSERT_TRUE(Wait(whole));
    EXPECT_EQ(whole->error(), "");
    // 200 and not 206: the Range header of the first request was not sent again. A header that is
    // absent reads as an empty string.
    EXPECT_EQ(whole->responseCode(), 200);
    EXPECT_EQ(whole->GetResponseHeader("Content-Range"), "");
    EXPECT_TRUE(ReadFile(target) == *content_);
}

// ---- broken servers and networks: every one ends with done and a clear error ----

struct FailureCase {
    const char* name;
    // Empty: the URL comes from `url`.
    std::function<void(int fd)> answer;
    // A function, so that its work, such as finding a closed port, is done when the test runs and
    // not while the static table is built.
    std::function<std::string()> url;
    const char* expected;  // fragment of the error text
    // In seconds; 0 leaves the request's own setting alone.
    double stallTimeout = 0;
};

// `announced` need not match the body, which is the point: 1000 with a body of 400 leaves the
// client waiting for 600 bytes, and 10 with a body of 30 sends 20 too many.
std::string Response(size_t announced, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + body;
}

const FailureCase kFailures[] = {
    {"ConnectionRefused", nullptr,
     [] { return "http://127.0.0.1:" + std::to_string(quillan_test::ClosedPort()) + "/ver"; },
     "connection refused"},
    {"NameNotResolved", nullptr, [] { return std::string("http://no-such-host.invalid/ver"); },
     "name not resolved"},
    {"MissingFileUrl", nullptr, [] { return std::string("file:///no/such/dir/ver"); }, "cannot read file"},
    {"ResetMidBody",
     [](int fd) {
         FaultServer::SendAll(fd, Response(100000, std::string(3000, 'a')));
         // Gives the client time to read the headers and the first 3000 bytes, as a reset can
         // discard data that has not been read yet.
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         FaultServer::Reset(fd);
     },
     nullptr, "connection reset"},
    {"ClosedEarly",
     [](int fd) {
         FaultServer::SendAll(fd, Response(1000, std::string(400, 'a')));
         // When the answer returns, the server closes the socket in the normal way, with 600 bytes
         // still owed.
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
     },
     nullptr, "connection closed early"},
    {"MoreBodyThanAnnounced", [](int fd) { FaultServer::SendAll(fd, Response(10, std::string(30, 'a'))); },
     nullptr, "more body than the announced 10 bytes"},
    {"EmptyReply", [](int) {}, nullptr, "connection closed before any response"},
    {"ServerError",
     [](int fd) { FaultServer::SendAll(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy"); },
     nullptr, "HTTP 503 Service Unavailable"},
    {"SilentServerTimesOut",
     [](int fd) {
         FaultServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
         // Silent for up to 5 s, while the case sets a stall timeout of 1 s. The client gives up
         // first, and its close ends this wait early.
         FaultServer::WaitForClose(fd, 5000);
     },
     nullptr, "timed out", 1},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WebRequestFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WebRequestFailure, EndsDoneWithAClearError) {
    const FailureCase& c = GetParam();
    std::unique_ptr<FaultServer> server;
    if (c.answer) server = std::make_unique<FaultServer>(c.answer);
    // Worked out once, so both body kinds below meet the same address. A FaultServer takes a new
    // connection for each and plays its answer again.
    std::string url = server ? server->url("/Android/ver") : c.url();

    for (WebRequest::Body body : {WebRequest::Body::Memory, WebRequest::Body::Receiver}) {
        SCOPED_TRACE(body == WebRequest::Body::Memory ? "memory body" : "receiver");
        auto r = WebRequest::Get(url);
        Recorder rec;
        rec.request = r.get();
        if (body == WebRequest::Body::Receiver) r->SetReceiver(&rec);
        if (c.stallTimeout > 0) r->SetStallTimeout(c.stallTimeout);
        r->SetConnectTimeout(5);  // bounds a resolver that never answers
        bool completed = false;
        r->completed = [&](WebRequest&) { completed = true; };
        r->Send();
        ASSERT_TRUE(Wait(r)) << url;
        // A failure still counts as an ending: `completed` runs here, unlike after Abort or a
        // receiver that stops.
        EXPECT_TRUE(completed);
        EXPECT_NE(r->error().find(c.expected), std::string::npos) << r->error();
        EXPECT_NE(r->error().find(url), std::string::npos) << "the error names the URL: " << r->error();
        if (body == WebRequest::Body::Receiver) {
            EXPECT_EQ(rec.completions, 1);
            // The receiver saw the final error text in its last callback, not an earlier or empty
            // one.
            EXPECT_EQ(rec.errorAtCompletion, r->error());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, WebRequestFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
