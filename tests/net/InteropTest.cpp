// The component against both server revisions it speaks: a socket.io 2.x
// server (Engine.IO 3) and a socket.io 4.x server (Engine.IO 4, Socket.IO
// protocol 5), each case run against both.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/SocketIOComponent.h"
#include "tests/net/SocketIOFixture.h"
#include "tests/peer/PeerProcess.h"

namespace Quillan::Net {
namespace {

using Testing::PeerProcess;

// The parameter is the Engine.IO revision, 3 or 4. A test has to hand it to both sides, to the
// peer through PeerArgs and to the client through config.engineRevision, or the two would speak
// different protocols. WithParamInterface adds only the parameter, because the fixture class
// already brings in the test base.
class InteropTest : public SocketIOFixture, public ::testing::WithParamInterface<int> {
protected:
    int revision() const { return GetParam(); }
    // Puts the revision ahead of the caller's arguments: {"--token", "secret"} at revision 4
    // becomes --revision 4 --token secret. The vector is taken by value, so the insertion leaves
    // the caller's copy alone.
    std::vector<std::string> PeerArgs(std::vector<std::string> more = {}) const {
        more.insert(more.begin(), {"--revision", std::to_string(revision())});
        return more;
    }
    // Revision 4 carries credentials in the connect packet, revision 3 in the URL.
    void StartWithToken(const PeerProcess& peer, const std::string& token, std::vector<std::string> extra = {}) {
        QSocketConfig config;
        config.engineRevision = revision();
        // For revision 3 the token is appended with "&", which relies on the peer's URL already
        // having a query part.
        std::string url = peer.Url();
        if (revision() == 4) config.auth = Json{{"token", token}};
        else url += "&token=" + token;
        Start(url, config, std::move(extra));
    }
    // Matches whole frames, so counting "2" finds bare pings and not events, which begin with
    // "42".
    long CountFrames(const PeerProcess& peer, const std::string& frame) {
        auto f = peer.Frames();
        return std::count(f.begin(), f.end(), frame);
    }
};

// Two connections run against the same peer, the first with the right token and the second with a
// wrong one. The second must end in an error event and a failed acknowledgement, never in a
// connect.
TEST_P(InteropTest, AuthAcceptedAndRefused) {
    PeerProcess peer(PeerArgs({"--token", "secret"}));
    StartWithToken(peer, "secret");
    ASSERT_TRUE(Connected());
    EXPECT_FALSE(io->sessionId().empty());
    auto connection = peer.WaitFor([](const auto& j) { return j.contains("connection"); }, 5s);
    ASSERT_TRUE(connection);
    EXPECT_EQ(io->sid(), (*connection)["connection"].get<std::string>());
    if (revision() == 4) {
        EXPECT_EQ((*connection)["auth"], Json({{"token", "secret"}}));
        EXPECT_NE(io->sessionId(), io->sid()) << "revision 4 sessions have their own id";
    }

    // The counts further down must describe the refused attempt alone, so the events of the
    // accepted one are forgotten before the second start.
    SetUp();
    ForgetSeen();
    std::vector<Json> acks;
    StartWithToken(peer, "wrong");
    // Emitted before the server has answered. Once the connection is refused, the callback still
    // has to run, with a failure value, so that a caller is not left waiting.
    io->Emit("echo", "waits", [&](const Json& ev) { acks.push_back(ev); });
    ASSERT_TRUE(StepUntil([&] { return Count("error") == 1 && acks.size() == 1; }));
    // Revision 4 delivers the refusal as an object with a message, revision 3 as a bare string.
    EXPECT_EQ(SeenNamed("error")[0].data, revision() == 4 ? R"({"message":"Not authorized"})" : R"("Not authorized")");
    EXPECT_EQ(acks[0], AckFailure("refused by the server: Not authorized"));
    EXPECT_EQ(Count("connect"), 0u);
    EXPECT_FALSE(io->IsConnected());
}

TEST_P(InteropTest, AcksAndEventsWithSeveralArguments) {
    PeerProcess peer(PeerArgs());
    QSocketConfig config;
    config.engineRevision = revision();
    Start(peer.Url(), config, {"multi"});
    ASSERT_TRUE(Connected());
    // A number, a string, an object, an array, a boolean and a null go out in one call, so a kind
    // that is lost or reordered on the way shows up.
    const Json args = Json::array({1, "two", {{"three", 3}}, Json::array({4}), true, nullptr});
    // A null value stands for "no answer yet" in the waits below. That works because an
    // acknowledgement arrives as an array of arguments.
    Json answer;
    io->EmitArgs("echo", args, [&](const Json& a) { answer = a; });
    io->Emit("send", Json{{"name", "multi"}, {"args", args}});
    ASSERT_TRUE(StepUntil([&] { return !answer.is_null() && Count("multi") == 1; }));
    EXPECT_EQ(answer, args);
    EXPECT_EQ(SeenNamed("multi")[0].args, args.dump());
    EXPECT_EQ(SeenNamed("multi")[0].data, "1");
    // In "421" the last digit is the acknowledgement id: the first emit with a callback gets 1.
    // The arguments follow the event name in one flat array and are not wrapped in a second one.
    ASSERT_TRUE(peer.WaitForFrame(R"(421["echo",1,"two",{"three":3},[4],true,null])", 5s));
}

// Binary values travel as attachments both ways: the server sees Buffers,
// the client gets binary JSON values back.
TEST_P(InteropTest, BinaryAttachmentsBothWays) {
    PeerProcess peer(PeerArgs());
    QSocketConfig config;
    config.engineRevision = revision();
    Start(peer.Url(), config, {"bin"});
    ASSERT_TRUE(Connected());
    const Json bytes = Json::binary({0, 1, 2, 0x04, 0xff});
    Json described, echoed;
    // One binary value is an argument by itself and one sits inside an object, so attachments have
    // to be found at depth as well. The acknowledgement is an array of arguments whose single
    // element is the described list, which explains the double Json::array in the expectation.
    io->EmitArgs("describe", Json::array({bytes, "text", Json{{"inner", Json::binary({9})}}}),
                 [&](const Json& a) { described = a; });
    io->EmitArgs("echo", Json::array({bytes, 7}), [&](const Json& a) { echoed = a; });
    // The bytes travel to the server as a plain list of numbers. Only the "bin" event coming back
    // carries them as a binary value.
    io->Emit("bytes", Json{{"name", "bin"}, {"bytes", {5, 6, 7}}, {"text", "after"}});
    ASSERT_TRUE(StepUntil([&] { return !described.is_null() && !echoed.is_null() && Count("bin") == 1; }));
    // The server saw a Buffer where the binary value was; the nested one
    // went there and back as a Buffer too.
    EXPECT_EQ(described, Json::array({Json::array({Json::parse(R"({"buffer":[0,1,2,4,255]})"), "text",
                                                   Json{{"inner", Json::binary({9})}}})}));
    // Its acknowledgement with a Buffer comes back as a binary value.
    ASSERT_EQ(echoed.size(), 2u);
    EXPECT_EQ(echoed[0], bytes);
    EXPECT_EQ(echoed[1], 7);
    auto bin = SeenNamed("bin")[0];
    EXPECT_EQ(bin.args, Json::array({Json::binary({5, 6, 7}), "after"}).dump());
    const auto lines = peer.Lines();
    // This matches the attachments the client sends: two for describe, one for echo and none for
    // "bytes", whose numbers are ordinary JSON.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& j) { return j.contains("binaryFrame"); }), 3);
}

TEST_P(InteropTest, Namespaces) {
    PeerProcess peer(PeerArgs());
    QSocketConfig config;
    config.engineRevision = revision();
    Start(peer.Url(), config, {"echo"});
    for (const char* name : {"connect", "disconnect", "error", "echo"}) {
        // Events recorded in a namespace are counted under a prefixed name such as
        // "/chat:connect", which keeps them apart from the default namespace's "connect".
        RecordIn("/chat", name);
        RecordIn("/private", name);
    }
    io->Join("/chat");
    io->Join("/private");
    Json answer;
    io->EmitTo("/chat", "echo", Json::array({"in chat"}), [&](const Json& a) { answer = a; });  // waits for the join
    io->EmitTo("/chat", "echo", Json::array({"event in chat"}));
    // One wait covers the four outcomes, since nothing here fixes the order in which two
    // namespaces and an acknowledgement are answered. The text built after it is evaluated only if
    // the wait fails.
    ASSERT_TRUE(StepUntil([&] {
        return Count("/chat:connect") == 1 && Count("/private:error") == 1 && !answer.is_null() &&
               Count("/chat:echo") == 1;
    })) << [&] {
        std::string all;
        for (auto& e : SeenEvents()) all += e.name + "=" + e.data + " ";
        for (auto& f : peer.Frames()) all += "\n" + f;
        return all;
    }();
    EXPECT_EQ(answer, Json::array({"in chat"}));
    EXPECT_EQ(SeenNamed("/chat:echo")[0].data, R"("event in chat")");
    EXPECT_EQ(Count("echo"), 0u) << "the default namespace's listeners hear only its own events";
    EXPECT_NE(SeenNamed("/private:error")[0].data.find("Not for you"), std::string::npos);
    // Joining further namespaces must not raise the default namespace's connect event again.
    EXPECT_EQ(Count("connect"), 1u);

    io->Leave("/chat");
    // Waiting until the server has seen the leave makes the next emit a real check that the shared
    // connection outlives it.
    ASSERT_TRUE(peer.WaitFor([](const auto& j) { return j.contains("disconnect") && j["nsp"] == "/chat"; }, 5s));
    io->Emit("echo", "still on /");
    ASSERT_TRUE(StepUntil([&] { return Count("echo") == 1; }));
}

TEST_P(InteropTest, ServerPingSettingsHold) {
    // The server expects traffic every 200 ms and drops after 400 ms more.
    PeerProcess peer(PeerArgs({"--ping-interval", "200", "--ping-timeout", "400"}));
    QSocketConfig config;
    config.engineRevision = revision();
    Start(peer.Url(), config);
    ASSERT_TRUE(Connected());
    // Two seconds is more than three times the 600 ms after which a silent client would be
    // dropped. About ten pings fit in, so asking for at least five leaves room for a slow machine.
    StepFor(2s);
    EXPECT_EQ(Count("disconnect"), 0u);
    EXPECT_TRUE(io->IsConnected());
    // Revision 3: the client pings; revision 4: the server pings and the client answers.
    EXPECT_GE(CountFrames(peer, revision() == 4 ? "3" : "2"), 5);
    // The peer records what the client sends, so the other half of the exchange must be absent: a
    // revision 4 client never pings, and a revision 3 client never answers with a pong.
    EXPECT_EQ(CountFrames(peer, revision() == 4 ? "2" : "3"), 0);
}

TEST_P(InteropTest, KickEndsTheSession) {
    PeerProcess peer(PeerArgs());
    QSocketConfig config;
    config.engineRevision = revision();
    Start(peer.Url(), config);
    ASSERT_TRUE(Connected());
    io->Emit("kick");
    ASSERT_TRUE(StepUntil([&] { return Count("close") >= 1 && Count("disconnect") == 1; }));
    EXPECT_EQ(SeenNamed("close")[0].data, R"({"reason":"io server disconnect"})");
    // Unlike after a lost connection, the client must not come back when the server ends the
    // session. The extra time gives a reconnect the chance to show up as a second connect.
    StepFor(300ms);
    EXPECT_EQ(Count("connect"), 1u);
    EXPECT_FALSE(io->IsConnected());
}

TEST_P(InteropTest, BufferedEmitsGoOutInOrderAfterARestart) {
    // The port is chosen beforehand so that the second peer can listen at the URL the client
    // already has.
    const int port = PeerProcess::QuietPort();
    auto peer = std::make_unique<PeerProcess>(PeerArgs(), port);
    QSocketConfig config;
    config.engineRevision = revision();
    Start(peer->Url(), config, {"echo"});
    ASSERT_TRUE(Connected());
    peer->Kill();
    // The emits below have to find the client offline. Without this wait they could be written to
    // the dying connection and be lost instead of buffered.
    ASSERT_TRUE(StepUntil([&] { return Count("disconnect") == 1; }));
    std::vector<Json> answers;
    io->Emit("echo", "one", [&](const Json& a) { answers.push_back(a); });
    io->Emit("echo", "two");
    io->EmitArgs("echo", Json::array({"three", 3}), [&](const Json& a) { answers.push_back(a); });
    EXPECT_EQ(io->BufferedEmits(), 3u);
    // The new peer is started before the assignment destroys the old object. Both use the same
    // port, which works only because the old process was killed first.
    peer = std::make_unique<PeerProcess>(PeerArgs(), port);
    // "one" and "three" are answered through their callbacks. "two" has none, so its echo comes
    // back as the single "echo" event. The longer limit covers the reconnect as well as the
    // answers.
    ASSERT_TRUE(StepUntil([&] { return answers.size() == 2 && Count("echo") == 1; }, 15s));
    EXPECT_EQ(answers[0], Json::array({"one"}));
    EXPECT_EQ(answers[1], Json::array({"three", 3}));
    std::vector<std::string> events;
    for (auto& f : peer->Frames())
        if (f.rfind("42", 0) == 0) events.push_back(f);
    // Ids are given only to emits with a callback, so "one" gets 1, "two" none and "three" 2.
    // These frames come from the new process alone, and their order must be that of the calls.
    EXPECT_EQ(events, (std::vector<std::string>{R"(421["echo","one"])", R"(42["echo","two"])",
                                                R"(422["echo","three",3])"}));
}

// A joined namespace is joined again after a reconnect; an emit to it made
// during the outage waits for that.
TEST_P(InteropTest, NamespacesAreJoinedAgainAfterARestart) {
    const int port = PeerProcess::QuietPort();
    auto peer = std::make_unique<PeerProcess>(PeerArgs(), port);
    QSocketConfig config;
    config.engineRevision = revision();
    Start(peer->Url(), config);
    RecordIn("/chat", "connect");
    io->Join("/chat");
    ASSERT_TRUE(StepUntil([&] { return Count("/chat:connect") == 1; }));
    peer->Kill();
    ASSERT_TRUE(StepUntil([&] { return Count("disconnect") == 1; }));
    Json answer;
    io->EmitTo("/chat", "echo", Json::array({"after the outage"}), [&](const Json& a) { answer = a; });
    peer = std::make_unique<PeerProcess>(PeerArgs(), port);
    // The count covers both sessions, so 2 means one join before the outage and one after it.
    ASSERT_TRUE(StepUntil([&] { return Count("/chat:connect") == 2 && !answer.is_null(); }, 15s));
    EXPECT_EQ(answer, Json::array({"after the outage"}));
    const auto lines = peer->Lines();
    // The replacement peer has seen only the second session, so exactly one connection to /chat is
    // expected. The waiting emit must not trigger a join of its own beside the automatic one.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& j) { return j.contains("connection") && j["nsp"] == "/chat"; }),
              1) << "asked once";
}

// An EIO parameter in the URL decides wherever it stands in the query, and the setting counts only
// without one. The name must match whole, so XEIO=4 leaves the configured 3 in force. An
// unsupported number throws from either source: EIO=5 is refused even though the setting of 3
// would be valid.
TEST(RevisionChoiceTest, TheUrlsEioWinsOverTheSetting) {
    struct Case {
        const char* url;
        int configured;
        int revision;  // 0: std::invalid_argument
    } cases[] = {
        {"ws://h/socket.io/?EIO=4&transport=websocket", 3, 4},
        {"ws://h/socket.io/?transport=websocket&EIO=3", 4, 3},
        {"ws://h/socket.io/?transport=websocket", 4, 4},
        {"ws://h/", 3, 3},
        {"ws://h/socket.io/?XEIO=4", 3, 3},  // another parameter
        {"ws://h/socket.io/?EIO=5", 3, 0},
        {"ws://h/", 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.revision == 0) {
            EXPECT_THROW(SocketIOComponent::RevisionOf(c.url, c.configured), std::invalid_argument);
        } else {
            EXPECT_EQ(SocketIOComponent::RevisionOf(c.url, c.configured), c.revision);
        }
    }
}

// Names the runs EIO3 and EIO4, so a failure shows which revision broke.
INSTANTIATE_TEST_SUITE_P(Revisions, InteropTest, ::testing::Values(3, 4),
                         [](const auto& p) { return "EIO" + std::to_string(p.param); });

}  // namespace
}  // namespace Quillan::Net
