// The socket component on the real frame loop against the real Socket.IO 2.x
// peer under Node on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "net/SocketIOComponent.h"
#include "net/SocketIOException.h"
#include "tests/net/SocketIOFixture.h"
#include "tests/peer/PeerProcess.h"

namespace Quillan::Net {
namespace {

using namespace std::chrono_literals;
using Testing::PeerProcess;
using virel::Runtime;

// The tests share the fixture's component `io` and its record of raised events, read through Count
// and SeenNamed, while a PeerProcess plays the server. Start's third argument lists further events
// to record. Server events meant for the main thread and answers to emits are seen only once
// frames have run, so the tests wait with StepUntil or StepFor and not with a plain sleep.
class SocketIOComponentTest : public SocketIOFixture {};

TEST_F(SocketIOComponentTest, HandshakeAndServerEvents) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default(), {"news", "num"});
    ASSERT_TRUE(Connected());
    auto connection = peer.WaitFor([](const auto& j) { return j.contains("connection"); }, 5s);
    ASSERT_TRUE(connection);
    // The peer prints the id it gave the connection, so this compares the two ends of the
    // handshake and not the component with its own log.
    EXPECT_EQ(io->sid(), (*connection)["connection"].get<std::string>());
    EXPECT_TRUE(HasTrace("[SocketIO] Socket.IO sid: " + io->sid()));
    EXPECT_TRUE(io->IsConnected());
    // open: once for the WebSocket, once for the open packet; off the main thread.
    auto opens = SeenNamed("open");
    ASSERT_EQ(opens.size(), 2u);
    for (auto& s : opens) EXPECT_FALSE(s.mainThread);
    auto connects = SeenNamed("connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_TRUE(connects[0].mainThread);

    // The peer's "send" handler emits the named event back with these arguments. The brace depth
    // matters: the innermost pair is a key and its value, the next level makes it an object, and
    // the outer one is the argument array, so args is [{"headline":"up"}].
    io->Emit("send", Json{{"name", "news"}, {"args", {{{"headline", "up"}}}}});
    io->Emit("send", Json{{"name", "news"}, {"args", {"plain text"}}});
    io->Emit("send", Json{{"name", "num"}, {"args", {42}}});
    io->Emit("send", Json{{"name", "news"}, {"args", {"after"}}});
    ASSERT_TRUE(StepUntil([&] { return Count("news") == 3; }));
    auto news = SeenNamed("news");
    EXPECT_EQ(news[0].data, R"({"headline":"up"})");
    EXPECT_EQ(news[1].data, R"("plain text")");
    EXPECT_EQ(news[2].data, R"("after")");
    for (auto& s : news) EXPECT_TRUE(s.mainThread);
    // Arguments of any kind and number arrive.
    ASSERT_TRUE(StepUntil([&] { return Count("num") == 1; }));
    EXPECT_EQ(SeenNamed("num")[0].data, "42");
    EXPECT_EQ(Count("error"), 0u);
}

// Only emits with a callback take an id, counting from 1. The frames show it right after the "42":
// 421 and 422 for the first two, a bare 42 for the third, whose echo comes back as an event and
// not as an answer.
TEST_F(SocketIOComponentTest, AcknowledgedEmitsGetIdsAndAnswersOnce) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default(), {"echo"});
    ASSERT_TRUE(Connected());
    std::vector<std::pair<std::string, bool>> answers;
    io->Emit("echo", Json{{"n", 1}}, [&](const Json& args) { answers.push_back({args.dump(), Runtime::IsMainThread()}); });
    // Without data the frame holds the event name alone, and the callback gets an empty argument
    // array, not null.
    io->Emit("echo", [&](const Json& args) { answers.push_back({args.dump(), Runtime::IsMainThread()}); });
    io->Emit("echo", "no ack");
    ASSERT_TRUE(StepUntil([&] { return answers.size() == 2 && Count("echo") == 1; }));
    // Both answers are already in; the extra frames give a repeated call time to show as a third
    // entry.
    StepFor(100ms);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, R"([{"n":1}])");
    EXPECT_EQ(answers[1].first, "[]");
    EXPECT_TRUE(answers[0].second && answers[1].second);
    EXPECT_EQ(SeenNamed("echo")[0].data, R"("no ack")");
    EXPECT_EQ(io->PendingAcks(), 0u);
    auto frames = peer.Frames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), R"(421["echo",{"n":1}])"), frames.end());
    EXPECT_NE(std::find(frames.begin(), frames.end(), R"(422["echo"])"), frames.end());
    EXPECT_NE(std::find(frames.begin(), frames.end(), R"(42["echo","no ack"])"), frames.end());
}

// Every text must survive encoding, the peer's echo and decoding unchanged. The third one would
// split the frame if pasted in unescaped: ["echo","","injected":""] is no longer the two-element
// array that was meant.
TEST_F(SocketIOComponentTest, QuotesAndBackslashesArriveAsSent) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    const std::vector<std::string> texts = {R"(say "hi")", R"(back\slash)", R"(","injected":")", "line\nbreak",
                                            "\"]", "消息"};
    std::vector<std::string> echoed;
    for (const auto& text : texts)
        io->Emit("echo", Json(text), [&](const Json& args) { echoed.push_back(args.at(0).get<std::string>()); });
    // The event name needs the same escaping as the data. No echo is awaited for it, so the check
    // below reads the frame the peer received.
    const std::string oddName = R"(na"me\)";
    io->Emit(oddName, "x");
    ASSERT_TRUE(StepUntil([&] { return echoed.size() == texts.size(); }));
    EXPECT_EQ(echoed, texts);
    // Cutting the first two characters leaves the JSON array. Requiring "42[" passes over the
    // acknowledged echoes, which have an id before the bracket, and parsing without exceptions
    // turns bad JSON into a value that is_array() rejects.
    ASSERT_TRUE(peer.WaitFor([&](const auto& j) {
        if (!j.contains("frame")) return false;
        const std::string f = j["frame"];
        if (f.rfind("42[", 0) != 0) return false;
        Json payload = Json::parse(f.substr(2), nullptr, false);
        return payload.is_array() && payload[0] == oddName && payload[1] == "x";
    }, 5s));
}

TEST_F(SocketIOComponentTest, UnknownAndExpiredAcknowledgements) {
    PeerProcess peer;
    QSocketConfig config;
    config.ackExpirationTime = 0.2f;
    Start(peer.Url(), config);
    ASSERT_TRUE(Connected());
    // The peer's "raw" handler sends the given text back as a frame of its own. Here that is an
    // acknowledgement (43) with id 99, which no emit is waiting for; it must be traced and
    // otherwise ignored.
    io->Emit("raw", "4399[1]");
    ASSERT_TRUE(StepUntil([&] { return HasTrace("[SocketIO] Ack received for invalid Action: 99"); }));

    // An acknowledgement that does not come in time is reported as a failure, once.
    std::vector<Json> got;
    io->Emit("nobody-answers", [&](const Json& ev) { got.push_back(ev); });
    EXPECT_EQ(io->PendingAcks(), 1u);
    // Twice the 0.2 s limit, so the expiry has run and a second report would have had time to come
    // too.
    StepFor(400ms);
    EXPECT_EQ(io->PendingAcks(), 0u);
    ASSERT_EQ(got.size(), 1u);
    // The callback serves both outcomes: an array of arguments on success, an object with an
    // "error" text on failure. Callers have to check with IsAckFailure before they read arguments.
    EXPECT_TRUE(IsAckFailure(got[0]));
    EXPECT_NE(got[0]["error"].get<std::string>().find("no acknowledgement within 0.2 s"), std::string::npos);
}

TEST_F(SocketIOComponentTest, TraceLinesFollowTheDebugSetting) {
    PeerProcess peer;
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "quiet");
        SetUp();
        virel::LogCapture log;
        QSocketConfig config;
        config.debug = debug;
        io->Init(peer.Url(), config);
        // Removing a callback from an event that has none is worth a trace line, which gives one
        // more line to look for without any help from the server.
        io->Off("never", EventCallback([](const SocketIOEvent&) {}));
        io->Connect();
        // With debug on, the wait is for the trace line itself. With it off no such line comes, so
        // a filled sid is the sign that the open packet has been handled.
        StepUntil([&] { return log.Contains("Socket.IO sid: ") || (!debug && !io->sid().empty()); });
        EXPECT_EQ(log.Contains("[Quillan] [SocketIO] Raw message: 0{"), debug);
        EXPECT_EQ(log.Contains("[Quillan] [SocketIO] No callbacks registered for event: never"), debug);
        EXPECT_EQ(log.Contains("[SocketIO]"), debug);
        io->Close();
        TearDown();
    }
}

// Connect is never called and EmitEvent raises the event before it returns, so this test needs
// neither a server nor frames.
TEST_F(SocketIOComponentTest, OnAndOffKeepOrderAndMayChangeTheListDuringARaise) {
    io->Init("ws://127.0.0.1:1/", std::nullopt);
    std::vector<std::string> calls;
    EventCallback a = [&](const SocketIOEvent&) { calls.push_back("a"); };
    // Declared before it is assigned, so that the lambda can capture the variable by reference and
    // hand itself to Off.
    EventCallback b;
    b = [&](const SocketIOEvent&) {
        calls.push_back("b");
        io->Off("tick", b);  // removes itself while the list is being raised
        io->On("tick", [&](const SocketIOEvent&) { calls.push_back("late"); });
    };
    io->On("tick", a);
    io->On("tick", b);
    io->On("tick", a);  // the same callback twice
    io->EmitEvent("tick");
    // Changes made during a raise count from the next one: the second "a" still runs after b has
    // removed itself, and "late" does not run yet.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));
    calls.clear();
    // Off takes away one registration, not every equal one: the list goes from a, a, late to a,
    // late.
    io->Off("tick", a);
    io->EmitEvent("tick");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "late"}));

    std::vector<std::string> traces;
    io->debugMethod = [&](const std::string& t) { traces.push_back(t); };
    // The event still has listeners but b is no longer among them, which gets a different message
    // from an event without any listener.
    io->Off("tick", b);
    io->Off("none", a);
    EXPECT_EQ(traces, (std::vector<std::string>{"[SocketIO] Couldn't remove callback action for event: tick",
                                                "[SocketIO] No callbacks registered for event: none"}));
}

TEST_F(SocketIOComponentTest, PingsAndPongs) {
    PeerProcess peer({"--ping-interval", "100"});  // the server's setting wins over the configured 25 s
    Start(peer.Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    io->Emit("raw", "2");  // the server pings: the client answers
    // Frames() lists what the peer received: "2" is a ping the client sent by itself, "3" its
    // answer to the ping provoked above. Three pings show that the client keeps a rhythm and does
    // not ping just once.
    ASSERT_TRUE(StepUntil([&] {
        auto f = peer.Frames();
        return std::count(f.begin(), f.end(), "2") >= 3 && std::count(f.begin(), f.end(), "3") >= 1;
    }));
    EXPECT_EQ(Count("disconnect"), 0u);
}

// A huge ping interval in an open packet is clamped to a day, not turned
// into the shortest pause by an overflowing cast.
TEST_F(SocketIOComponentTest, HugeServerPingIntervalDoesNotMakeTheClientSpin) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    // A second open packet on the live connection replaces both the sid and the ping timing, so
    // the changed sid tells when the new interval has been taken over.
    io->Emit("raw", R"(0{"sid":"again","upgrades":[],"pingInterval":1e308,"pingTimeout":1e308})");
    ASSERT_TRUE(StepUntil([&] { return io->sid() == "again"; }));
    const auto pingsBefore = [&] {
        auto f = peer.Frames();
        return std::count(f.begin(), f.end(), "2");
    }();
    StepFor(1s);
    auto f = peer.Frames();
    // None is due for a day; the one allowed covers a ping already on its way when the first count
    // was taken.
    EXPECT_LE(std::count(f.begin(), f.end(), "2") - pingsBefore, 1);
    EXPECT_TRUE(io->IsConnected());
}

// Frames the client does not deliver are named in the log: events of a
// namespace it has not joined (they no longer reach the default listeners),
// events the parser rejects, binary packets without attachments.
TEST_F(SocketIOComponentTest, UndeliveredEventsAreNamedInTheLog) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default(), {"news", "num", "bin"});
    ASSERT_TRUE(Connected());
    virel::LogCapture log;
    io->Emit("raw", R"(42/elsewhere,["news","not yours"])");
    io->Emit("raw", R"(42[5,"num"])");
    // 45 is a binary event and the 0 before the dash its number of attachments, yet the
    // placeholder refers to attachment 0, so there is nothing to fill it with.
    io->Emit("raw", R"(450-["bin",{"_placeholder":true,"num":0}])");
    // Frames of one connection arrive in order. Once this event is here, the three before it have
    // been dealt with, and the zero counts below are final.
    io->Emit("send", Json{{"name", "news"}, {"args", {"after"}}});
    ASSERT_TRUE(StepUntil([&] { return Count("news") == 1; }));
    EXPECT_EQ(SeenNamed("news")[0].data, R"("after")");
    EXPECT_EQ(Count("num"), 0u);
    EXPECT_EQ(Count("bin"), 0u);
    EXPECT_TRUE(log.Contains(R"(Socket.IO event "news" of namespace /elsewhere dropped: the client has not joined it)"));
    EXPECT_TRUE(log.Contains(R"(Socket.IO event (without a name) rejected: Invalid parameter type. NUMBER)"));
    EXPECT_TRUE(log.Contains(R"(Socket.IO binary packet "bin" with 0 attachments dropped)"));
}

// Idle, the connection's threads sleep: a few wake-ups a second, not hundreds.
TEST_F(SocketIOComponentTest, AnIdleConnectionLetsItsThreadsSleep) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    StepFor(100ms);
    // Voluntary context switches of every thread but this one.
    auto switches = [] {
        long total = 0;
        const std::string self = std::to_string(gettid());
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            // The test's own thread is left out because its sleep below would add to the total.
            if (task.path().filename() == self) continue;
            std::ifstream status(task.path() / "status");
            // The prefix is 24 characters long, which is where the number is cut off. Matching at
            // position 0 keeps out the nonvoluntary_ctxt_switches line, which contains the same
            // text further in.
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
        }
        return total;
    };
    const long before = switches();
    // A plain sleep on purpose: stepping frames would wake threads and blur what the connection
    // does by itself.
    std::this_thread::sleep_for(1s);
    // The limit is for all the other threads together. A single thread polling every 10 ms would
    // already add about 100.
    EXPECT_LT(switches() - before, 30);
    EXPECT_TRUE(io->IsConnected());
}

TEST_F(SocketIOComponentTest, MissingPongDropsAndReconnects) {
    PeerProcess peer({"--no-pong", "--ping-interval", "100", "--ping-timeout", "300"});
    Start(peer.Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    // The peer never answers pings, so each connection ends after the timeout and the cycle
    // repeats. Waiting for the second connect ensures the three entries compared below exist;
    // later ones are ignored because their number depends on timing.
    ASSERT_TRUE(StepUntil([&] { return Count("disconnect") >= 1 && Count("connect") >= 2; }));
    auto events = SeenEvents();
    std::vector<std::string> order;
    for (auto& s : events)
        if (s.name == "connect" || s.name == "disconnect") order.push_back(s.name);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{"connect", "disconnect", "connect"}));
}

TEST_F(SocketIOComponentTest, ReconnectsAfterTheServerIsKilledAndRestarted) {
    const int port = PeerProcess::QuietPort();
    // The port is fixed because the component keeps the URL it was started with; the second peer
    // has to listen at the same address to be found.
    auto peer = std::make_unique<PeerProcess>(std::vector<std::string>{}, port);
    Start(peer->Url(), QSocketConfig::Default(), {"echo"});
    ASSERT_TRUE(Connected());
    const std::string firstSid = io->sid();
    peer->Kill();
    ASSERT_TRUE(StepUntil([&] { return Count("disconnect") == 1; }));
    StepFor(300ms);  // a few refused attempts while the server is away
    peer = std::make_unique<PeerProcess>(std::vector<std::string>{}, port);
    ASSERT_TRUE(StepUntil([&] { return Count("connect") == 2; }, 10s));
    EXPECT_TRUE(SeenNamed("disconnect")[0].mainThread);
    EXPECT_TRUE(SeenNamed("connect")[1].mainThread);
    // The restarted server hands out a new session id. Checking that it differs from the first
    // shows that the old session's id was not kept.
    ASSERT_TRUE(StepUntil([&] { return !io->sid().empty() && io->sid() != firstSid; }));
    std::string answer;
    io->Emit("echo", "again", [&](const Json& args) { answer = args.dump(); });
    ASSERT_TRUE(StepUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, R"(["again"])");
}

TEST_F(SocketIOComponentTest, FailedConnectsBackOffAndResetAfterSuccess) {
    const int port = PeerProcess::QuietPort();
    QSocketConfig config;  // reconnectDelay 5 ms
    // A connection has to last this long before the pauses start again from the shortest. It is
    // set below the 300 ms for which the peer is left up further down.
    config.reconnectStableTime = 0.2f;
    Start("ws://127.0.0.1:" + std::to_string(port) + "/socket.io/?EIO=3&transport=websocket", config);
    StepFor(1200ms);
    // Pauses of about 5, 10, 20, ... 640 ms: around eight attempts, not thousands.
    const std::size_t attempts = Count("error");
    // Refusals come at once, so attempts start near 0, 5, 15, 35, 75, 155, 315 and 635 ms. The
    // ninth would be at 1275 ms, after the 1200 ms have passed; the bounds leave room around
    // eight.
    EXPECT_GE(attempts, 5u);
    EXPECT_LE(attempts, 11u);
    for (auto& e : SeenNamed("error")) EXPECT_NE(e.data.find("Connection refused"), std::string::npos) << e.data;

    PeerProcess peer({}, port);
    // The pause has grown to a second or more by now, so the client may notice the new server
    // late; hence the long limit.
    ASSERT_TRUE(StepUntil([&] { return Count("connect") == 1; }, 8s));
    StepFor(300ms);  // up for longer than reconnectStableTime
    peer.Kill();
    ASSERT_TRUE(StepUntil([&] { return Count("disconnect") == 1; }));
    const std::size_t before = Count("error");
    StepFor(150ms);
    // Back at the short pauses after the successful connect.
    EXPECT_GE(Count("error") - before, 3u);
}

TEST_F(SocketIOComponentTest, CloseSendsDisconnectThenClose) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    io->Close();
    // False as soon as Close returns, while the disconnect event needs frames to reach its
    // listeners.
    EXPECT_FALSE(io->IsConnected());
    // "1" closes the transport and is the last frame sent, so once it is there the "41" that
    // leaves the namespace must stand just before it.
    ASSERT_TRUE(peer.WaitForFrame("1", 5s));
    auto frames = peer.Frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], "41");
    EXPECT_EQ(frames.back(), "1");
    ASSERT_TRUE(StepUntil([&] { return Count("disconnect") == 1; }));
    EXPECT_TRUE(SeenNamed("disconnect")[0].mainThread);
    StepFor(100ms);
    EXPECT_EQ(Count("connect"), 1u);  // no reconnect after Close
}

TEST_F(SocketIOComponentTest, ApplicationQuitSendsTheClosePackets) {
    auto peer = std::make_unique<PeerProcess>();
    Start(peer->Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    virel::Application::Quit();
    // One frame is enough for the quit request to reach the component, which then says goodbye
    // just as Close does.
    Runtime::StepFor(0.016);
    EXPECT_FALSE(io->IsConnected());
    ASSERT_TRUE(peer->WaitForFrame("1", 5s));
    auto frames = peer->Frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], "41");
    EXPECT_EQ(Count("error"), 0u);
}

TEST_F(SocketIOComponentTest, AsynchronousEmits) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default(), {"echo"});
    ASSERT_TRUE(Connected());
    std::atomic<int> completed{0};
    std::string answer;
    // Adding the bool counts successes only, so a failed send would leave the total short and the
    // wait below would time out. The counter is atomic, so nothing here depends on which thread
    // reports completion.
    io->EmitAsync("echo", "first", SendCompletion{[&](bool ok) { completed += ok; }});
    io->EmitAsync("echo", Json{{"k", 2}}, [&](const Json& args) { answer = args.dump(); },
                  SendCompletion{[&](bool ok) { completed += ok; }});
    EmitTask task = io->EmitAsync("echo", Json{{"k", 3}});
    // The test runs no frames while it waits here, so the send has to finish without the frame
    // loop.
    EXPECT_TRUE(task.Wait());
    EXPECT_TRUE(task.IsDone());
    // Two echo events, not three: the emit with a callback is answered through its acknowledgement
    // and raises no event.
    ASSERT_TRUE(StepUntil([&] { return completed == 2 && !answer.empty() && Count("echo") == 2; }));
    EXPECT_EQ(answer, R"([{"k":2}])");
    ASSERT_TRUE(peer.WaitForFrame(R"(421["echo",{"k":2}])", 5s));

    // A routine awaits the result.
    bool routineDone = false, routineResult = false;
    // The pointers are parameters and not captures because a coroutine copies its parameters into
    // its own frame, whereas captures stay in the lambda object, which may be gone when the
    // routine resumes.
    auto awaitEmit = [](SocketIOComponent* self, bool* done, bool* result) -> virel::Routine {
        EmitTask sending = self->EmitAsync("echo", "from a routine");
        co_await sending;
        *result = sending.Result();
        *done = true;
    };
    io->StartCoroutine(awaitEmit(io.get(), &routineDone, &routineResult));
    ASSERT_TRUE(StepUntil([&] { return routineDone; }));
    EXPECT_TRUE(routineResult);
    ASSERT_TRUE(peer.WaitForFrame(R"(42["echo","from a routine"])", 5s));

    // Text that is not UTF-8 cannot be encoded: the sync form traces it, the
    // awaitable form fails with the exception, neither sends or keeps an ack.
    io->Emit("echo", std::string("bad\xff"), [](const Json&) {});
    EXPECT_TRUE(HasTrace("Quillan::Net::SocketIOException: Packet encoding failed: "));
    // The failure is kept in the task: EmitAsync itself does not throw, the task is done at once,
    // and Result() throws.
    EmitTask failed = io->EmitAsync("echo", Json(std::string("bad\xff")), [](const Json&) {});
    EXPECT_TRUE(failed.IsDone());
    EXPECT_THROW(failed.Result(), SocketIOException);
    EXPECT_EQ(io->PendingAcks(), 0u);

    io->Close();
    StepUntil([&] { return Count("disconnect") == 1; });
    // After Close the emit is refused without waiting, and Result() returns false. Only the
    // encoding failure above throws, so callers have both cases to handle.
    EmitTask late = io->EmitAsync("echo", "late");
    EXPECT_TRUE(late.IsDone());
    EXPECT_FALSE(late.Result());
}

TEST_F(SocketIOComponentTest, OwnMessageHandlerTakesOverFrames) {
    PeerProcess peer;
    // Shared with the handler, which runs on the WebSocket's thread until the
    // component is gone.
    struct Frames {
        std::mutex m;
        std::vector<std::string> list;
    };
    auto frames = std::make_shared<Frames>();
    // The handler given to Init takes the place of the component's own frame handling, so the open
    // packet is not parsed and the sid stays empty.
    io->Init(peer.Url(), std::nullopt, [frames](WebSocket&, const std::string& text) {
        std::lock_guard lock(frames->m);
        frames->list.push_back(text);
    });
    Record("connect");
    io->Connect();
    ASSERT_TRUE(StepUntil([&] {
        std::lock_guard lock(frames->m);
        return frames->list.size() >= 2;
    }));
    std::lock_guard lock(frames->m);
    EXPECT_EQ(frames->list[0].rfind("0{", 0), 0u);
    EXPECT_EQ(frames->list[1], "40");
    EXPECT_TRUE(io->sid().empty());  // the component's own handling is bypassed
}

// --- hostile and reconfigured servers ------------------------------------------

TEST_F(SocketIOComponentTest, DeeplyNestedFrameIsRefusedAndTheConnectionGoesOn) {
    PeerProcess peer({"--quiet"});
    Start(peer.Url(), QSocketConfig::Default(), {"deep"});
    ASSERT_TRUE(Connected());
    // 100,000 levels in a 200 KB frame, once as an event and once as an ack.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    // On the way out the nesting is only text inside a JSON string; it becomes real structure when
    // the peer sends it back as a frame. The second form is an acknowledgement with id 1.
    io->Emit("raw", "42[\"deep\"," + nested + "]");
    io->Emit("raw", "431" + nested);
    ASSERT_TRUE(StepUntil([&] { return Count("error") == 2; }));
    for (auto& e : SeenNamed("error")) {
        EXPECT_NE(e.data.find("Packet decoding failed"), std::string::npos);
        EXPECT_LT(e.data.size(), 1000u) << "the message quotes the frame's start, not its 200 KB";
    }
    EXPECT_EQ(Count("deep"), 0u);
    std::string answer;
    // A full round trip after the two refusals, and the counts below show that it used the first
    // connection and not a new one.
    io->Emit("echo", "still here", [&](const Json& args) { answer = args.dump(); });
    ASSERT_TRUE(StepUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, R"(["still here"])");
    EXPECT_EQ(Count("connect"), 1u);
    EXPECT_EQ(Count("disconnect"), 0u);
}

TEST_F(SocketIOComponentTest, ShortServerPingIntervalHoldsWithoutADrop) {
    // The server expects a ping every 2 s (dropping after 2 + 4 s without
    // one); the configured 25 s would lose the connection.
    PeerProcess peer({"--ping-interval", "2000", "--ping-timeout", "4000"});
    Start(peer.Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    // More than twice the 6 s after which the server gives up, so keeping to the configured 25 s
    // would show as a drop.
    StepFor(15s);
    EXPECT_EQ(Count("disconnect"), 0u);
    EXPECT_EQ(Count("connect"), 1u);
    auto frames = peer.Frames();
    // 15 s at one ping every 2 s makes seven; six allows for a late start.
    EXPECT_GE(std::count(frames.begin(), frames.end(), "2"), 6);
    EXPECT_TRUE(io->IsConnected());
}

TEST_F(SocketIOComponentTest, ServerKickEndsTheSessionWithoutReconnecting) {
    PeerProcess peer;
    Start(peer.Url(), QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    io->Emit("kick");
    ASSERT_TRUE(StepUntil([&] { return Count("close") >= 1 && Count("disconnect") == 1; }));
    EXPECT_EQ(SeenNamed("close")[0].data, R"({"reason":"io server disconnect"})");
    EXPECT_FALSE(io->IsConnected());
    // Default reconnect pauses start at 5 ms, so a second would be ample for an unwanted attempt
    // to show, both in the component's events and in the peer's list of connections.
    StepFor(1s);
    EXPECT_EQ(Count("close"), 1u);
    EXPECT_EQ(Count("connect"), 1u);
    auto lines = peer.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& j) { return j.contains("connection"); }), 1);
    // Nothing is sent into the ended session; an acknowledged emit fails.
    std::vector<Json> got;
    io->Emit("echo", [&](const Json& ev) { got.push_back(ev); });
    ASSERT_TRUE(StepUntil([&] { return got.size() == 1; }));
    EXPECT_TRUE(IsAckFailure(got[0]));
}

// A refusal ("44" before the server's "40") ends the session: no connect,
// the waiting emits fail at once with the server's reason.
TEST_F(SocketIOComponentTest, RefusedLoginIsNotConnectedAndFailsWaitingEmits) {
    PeerProcess peer({"--token", "secret"});
    Start(peer.Url(), QSocketConfig::Default());
    std::vector<Json> got;
    std::atomic<int> sent{0};
    io->Emit("echo", "waiting", [&](const Json& ev) { got.push_back(ev); });
    // Success adds 1 and failure 100, so the final 100 means exactly one failure: a success as
    // well would give 101, a second failure 200.
    io->EmitAsync("echo", "also waiting", SendCompletion{[&](bool ok) { sent += ok ? 1 : 100; }});
    ASSERT_TRUE(StepUntil([&] { return Count("error") == 1 && got.size() == 1; }));
    EXPECT_EQ(SeenNamed("error")[0].data, R"("Not authorized")");
    // Like "open", this event is raised off the main thread, so its listeners must not touch
    // anything that belongs to the frame loop.
    EXPECT_FALSE(SeenNamed("error")[0].mainThread);
    ASSERT_TRUE(IsAckFailure(got[0]));
    EXPECT_EQ(got[0]["error"], "refused by the server: Not authorized");
    EXPECT_EQ(sent, 100);
    EXPECT_EQ(io->BufferedEmits(), 0u);
    EXPECT_FALSE(io->IsConnected());
    StepFor(300ms);
    EXPECT_EQ(Count("connect"), 0u);
    // disconnect pairs with connect: a session that was never accepted raises neither.
    EXPECT_EQ(Count("disconnect"), 0u);
    // Later emits fail at once too; Connect tries again.
    io->Emit("echo", [&](const Json& ev) { got.push_back(ev); });
    ASSERT_TRUE(StepUntil([&] { return got.size() == 2; }));
    EXPECT_TRUE(IsAckFailure(got[1]));
}

// connect comes with the server's "40", after its middleware, so an emit
// made before it has gone out by then.
TEST_F(SocketIOComponentTest, ConnectWaitsForTheServersAcceptance) {
    PeerProcess peer({"--connect-delay", "300"});
    Start(peer.Url(), QSocketConfig::Default(), {"echo"});
    std::vector<std::size_t> bufferedAtConnect;
    // Read inside the listener, because the point is the state at the moment connect is raised:
    // the early emit must have left the buffer by then, not some frames later.
    io->On("connect", [&](const SocketIOEvent&) { bufferedAtConnect.push_back(io->BufferedEmits()); });
    io->Emit("echo", "early");
    // Two "open" events mean that the WebSocket and the open packet are both through. Only the
    // server's delayed acceptance is still to come, so the 100 ms that follow fall within its 300
    // ms.
    ASSERT_TRUE(StepUntil([&] { return Count("open") == 2; }));
    StepFor(100ms);
    EXPECT_EQ(Count("connect"), 0u) << "the WebSocket is open, the server has not connected the client yet";
    ASSERT_TRUE(StepUntil([&] { return Count("connect") == 1 && Count("echo") == 1; }));
    EXPECT_EQ(bufferedAtConnect, std::vector<std::size_t>{0});
    EXPECT_EQ(SeenNamed("echo")[0].data, R"("early")");
}

TEST_F(SocketIOComponentTest, EmitsDuringAnOutageAreSentInOrderAfterTheRestart) {
    const int port = PeerProcess::QuietPort();
    auto peer = std::make_unique<PeerProcess>(std::vector<std::string>{}, port);
    QSocketConfig config;
    config.emitBufferSize = 3;
    Start(peer->Url(), config, {"echo"});
    ASSERT_TRUE(Connected());
    peer->Kill();
    ASSERT_TRUE(StepUntil([&] { return Count("disconnect") == 1; }));

    std::vector<std::string> answers;
    std::atomic<int> sent{0};
    io->Emit("echo", "one", [&](const Json& args) { answers.push_back(args.dump()); });
    io->Emit("echo", "two");
    io->EmitAsync("echo", "three", SendCompletion{[&](bool ok) { sent += ok ? 1 : 100; }});
    // The first three fill the buffer of three. This one is turned away and not put in an older
    // one's place, and its callback learns of it while the server is still down.
    io->Emit("echo", "four", [&](const Json& args) { answers.push_back(args.dump()); });  // over the bound
    EXPECT_EQ(io->BufferedEmits(), 3u);
    StepFor(100ms);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("emit buffer is full (3)"), std::string::npos) << answers[0];

    peer = std::make_unique<PeerProcess>(std::vector<std::string>{}, port);
    // Only "two" and "three" come back as echo events, since "one" is answered through its
    // callback.
    ASSERT_TRUE(StepUntil([&] { return answers.size() == 2 && Count("echo") == 2 && sent == 1; }, 15s));
    EXPECT_EQ(answers[1], R"(["one"])");
    EXPECT_EQ(SeenNamed("echo")[0].data, R"("two")");
    EXPECT_EQ(SeenNamed("echo")[1].data, R"("three")");
    std::vector<std::string> events;
    for (auto& f : peer->Frames())
        if (f.rfind("42", 0) == 0) events.push_back(f);
    // The new peer has seen only this connection, so the list shows the buffered emits in the
    // order they were made and nothing of "four".
    EXPECT_EQ(events, (std::vector<std::string>{R"(421["echo","one"])", R"(42["echo","two"])",
                                                R"(42["echo","three"])"}));
    EXPECT_EQ(io->BufferedEmits(), 0u);
}

TEST_F(SocketIOComponentTest, ServerThatAcceptsAndClosesMeetsGrowingPauses) {
    PeerProcess server("hostile.js", {"--mode", "accept-close"});
    Start("ws://127.0.0.1:" + std::to_string(server.port()) + "/", QSocketConfig::Default());
    StepFor(2s);
    auto lines = server.Lines();
    const auto connections =
        std::count_if(lines.begin(), lines.end(), [](const auto& j) { return j.contains("connection"); });
    // Pauses of about 5, 10, 20, ... 1280 ms: around nine, not hundreds.
    EXPECT_GE(connections, 4);
    // The WebSocket does open here, but so short a connection must not reset the pauses. Attempts
    // fall near 0, 5, 15, 35, 75, 155, 315, 635 and 1275 ms; the tenth would come at 2555 ms,
    // after the 2 s.
    EXPECT_LE(connections, 12);
    auto closes = SeenNamed("close");
    ASSERT_FALSE(closes.empty());
    // A close frame from the server passes on its code as well as its reason, unlike the kick,
    // which has a reason only.
    EXPECT_EQ(closes[0].data, R"({"code":4000,"reason":"go away"})");
}

TEST_F(SocketIOComponentTest, DestroyAndCloseDuringAStalledConnectReturnPromptly) {
    PeerProcess server("hostile.js", {"--mode", "stall"});
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
    auto connections = [&] {
        auto lines = server.Lines();
        return std::count_if(lines.begin(), lines.end(), [](const auto& j) { return j.contains("connection"); });
    };
    using Clock = std::chrono::steady_clock;

    Start(url, QSocketConfig::Default());
    // Waiting until the server has seen the connection makes sure the client is in the middle of
    // an upgrade that will never be answered, and not still before it.
    ASSERT_TRUE(StepUntil([&] { return connections() == 1; }));
    std::vector<Json> acks;
    io->Emit("echo", [&](const Json& ev) { acks.push_back(ev); });  // waits for the connection
    auto begin = Clock::now();
    io->Close();
    // Only the call itself is timed. Joining the stalled attempt would take far longer, so Close
    // has to leave it behind.
    EXPECT_LT(Clock::now() - begin, 100ms);
    ASSERT_TRUE(StepUntil([&] { return acks.size() == 1; }));
    EXPECT_TRUE(IsAckFailure(acks[0]));

    SetUp();
    Start(url, QSocketConfig::Default());
    // The same server process goes on counting, so the second component's attempt is connection
    // number two.
    ASSERT_TRUE(StepUntil([&] { return connections() == 2; }));
    EmitTask waiting = io->EmitAsync("echo", "x");
    EXPECT_FALSE(waiting.IsDone());
    const auto seenBefore = SeenEvents().size();
    begin = Clock::now();
    virel::Object::DestroyImmediate(io->sceneObjectRef());
    EXPECT_LT(Clock::now() - begin, 100ms);
    // Destruction has to settle the emits still waiting; a task left open would hold up for good
    // whoever waits on it.
    EXPECT_TRUE(waiting.IsDone());
    EXPECT_FALSE(waiting.Result());
    // The abandoned attempt ends on its own; no listener hears of it.
    StepFor(300ms);
    EXPECT_EQ(SeenEvents().size(), seenBefore);
}

TEST_F(SocketIOComponentTest, OversizedFrameIsReportedAndTheConnectionGoesOn) {
    PeerProcess server("hostile.js", {"--mode", "big-frame", "--bytes", "300000"});
    QSocketConfig config;
    config.maxFrameSize = 100000;
    Start("ws://127.0.0.1:" + std::to_string(server.port()) + "/", config, {"big", "after"});
    // "after" follows the big frame on the same connection, so its arrival shows that exactly the
    // big frame was skipped and the next one read from its proper start.
    ASSERT_TRUE(StepUntil([&] { return Count("after") == 1; }));
    EXPECT_EQ(Count("big"), 0u);
    auto errors = SeenNamed("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].data.find("of 300000 bytes discarded: longer than the limit of 100000 bytes"),
              std::string::npos)
        << errors[0].data;
    StepFor(200ms);
    EXPECT_EQ(Count("connect"), 1u);
    EXPECT_EQ(Count("disconnect"), 0u);
}

// A joined namespace's connect is asked once per connection, however often
// the server's connect answer for the default namespace comes.
TEST_F(SocketIOComponentTest, ANamespacesConnectIsAskedOnce) {
    PeerProcess server("hostile.js", {"--mode", "connect-twice"});
    // Joined before there is a connection: the wish is remembered, and "40/chat," goes out once
    // the server has accepted the default namespace.
    io->Join("/chat");
    Start("ws://127.0.0.1:" + std::to_string(server.port()) + "/", QSocketConfig::Default());
    ASSERT_TRUE(Connected());
    ASSERT_TRUE(server.WaitForFrame("40/chat,", 5s));
    StepFor(300ms);  // time for a second ask to arrive
    auto frames = server.Frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "40/chat,"), 1);
}

}  // namespace
}  // namespace Quillan::Net
