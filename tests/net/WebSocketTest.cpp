// The WebSocket client against the real Socket.IO peer on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/WebSocket.h"
#include "tests/peer/PeerProcess.h"

namespace Quillan::Net {
namespace {

using namespace std::chrono_literals;
using Testing::PeerProcess;

// Everything a client raised, in order, with the thread it came from.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    // The mutex guards this list and `threads`. Both grow together in Add, so entry i of one
    // belongs to entry i of the other.
    std::vector<std::string> events;  // "open", "message:<text>", "error:<text>", "close:<code>"
    std::vector<std::thread::id> threads;

    // Declared after its client, so it shuts the client down (its last close
    // event included) before it goes.
    explicit Recorder(WebSocket& ws) : client(ws) {
        ws.OnOpen = [this](WebSocket&) { Add("open"); };
        ws.OnMessage = [this](WebSocket&, const std::string& text) { Add("message:" + text); };
        ws.OnError = [this](WebSocket&, const std::string& text) { Add("error:" + text); };
        ws.OnClose = [this](WebSocket&, int code, const std::string&) { Add("close:" + std::to_string(code)); };
    }
    // The handlers capture `this`, and members are destroyed only after this body ends, so an
    // event raised during Shutdown still finds the mutex and lists alive.
    ~Recorder() { client.Shutdown(); }
    WebSocket& client;
    void Add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
        threads.push_back(std::this_thread::get_id());
        cv.notify_all();
    }
    // Matches from the start of an event, so "close:" accepts any code. The whole list is
    // searched, so an event that came before the call counts, and a second wait for the same
    // prefix returns at once instead of waiting for a new one.
    bool WaitFor(const std::string& prefix, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] {
            for (auto& e : events)
                if (e.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }
    // Returns a copy, so a test can index it without the lock while further events arrive.
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST(WebSocketTest, HandshakeMessagesHeadersAndClose) {
    PeerProcess peer;
    WebSocket ws(peer.Url());
    Recorder rec(ws);
    ws.SetHeader("X-Quillan-Test", "header-value");
    ASSERT_TRUE(ws.Connect());
    EXPECT_TRUE(ws.IsConnected());
    // "40" is an Engine.IO message (4) holding a Socket.IO connect (0). It follows the client's
    // own open event and the peer's "0{...}" handshake packet, so waiting for it makes the first
    // two entries safe to index.
    ASSERT_TRUE(rec.WaitFor("message:40"));
    auto events = rec.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "open");
    EXPECT_EQ(events[1].rfind("message:0{\"sid\":", 0), 0u) << events[1];
    {
        // `threads` is read directly here rather than through a copy, so the lock must be held. No
        // handler may have run on the thread that called Connect.
        std::lock_guard lock(rec.mutex);
        for (auto id : rec.threads) EXPECT_NE(id, std::this_thread::get_id());
    }
    auto connection = peer.WaitFor([](const auto& j) { return j.contains("connection"); }, 5s);
    ASSERT_TRUE(connection);
    // Node lower-cases header names, hence the different spelling from the one set above.
    EXPECT_EQ((*connection)["headers"]["x-quillan-test"], "header-value");

    EXPECT_TRUE(ws.Send(R"(42["echo","plain"])"));
    std::promise<bool> sent;
    ws.SendAsync(R"(42["echo",{"a":1}])", [&](bool ok) { sent.set_value(ok); });
    // Blocks until the callback has run, and checks the result it was given.
    EXPECT_TRUE(sent.get_future().get());
    EXPECT_TRUE(rec.WaitFor(R"(message:42["echo","plain"])"));
    EXPECT_TRUE(rec.WaitFor(R"(message:42["echo",{"a":1}])"));

    ws.Close();
    // The state must have changed by the time Close returns, while the close event may still be on
    // its way and is waited for. Code 1000 is WebSocket's normal closure.
    EXPECT_FALSE(ws.IsConnected());
    EXPECT_TRUE(rec.WaitFor("close:1000"));
    EXPECT_EQ(rec.Events().back(), "close:1000");
    EXPECT_FALSE(ws.Send("2"));
    // -1 means the callback has not run. It is read without waiting, so on a closed client
    // SendAsync must report false (0) before it returns.
    std::atomic<int> after{-1};
    ws.SendAsync("2", [&](bool ok) { after = ok; });
    EXPECT_EQ(after, 0);
}

TEST(WebSocketTest, ReconnectsOnTheSameClientAfterThePeerRestarts) {
    const int port = PeerProcess::QuietPort();
    auto peer = std::make_unique<PeerProcess>(std::vector<std::string>{}, port);
    WebSocket ws(peer->Url());
    Recorder rec(ws);
    ASSERT_TRUE(ws.Connect());
    // SIGKILL leaves the peer no chance to send a close frame, so the client has to notice the
    // loss itself. The test therefore accepts any close code.
    peer->Kill();
    ASSERT_TRUE(rec.WaitFor("close:"));
    EXPECT_FALSE(ws.IsConnected());
    EXPECT_TRUE(rec.WaitFor("error:WebSocket connection to " + ws.url() + " lost"));
    // The new peer is constructed before the old object is destroyed. That works because Kill has
    // already ended the old process and released the port. The constructor returns only once the
    // peer listens, so Connect cannot come too early.
    peer = std::make_unique<PeerProcess>(std::vector<std::string>{}, port);
    ASSERT_TRUE(ws.Connect());
    EXPECT_TRUE(ws.IsConnected());
    ws.Send(R"(42["echo","again"])");
    EXPECT_TRUE(rec.WaitFor(R"(message:42["echo","again"])"));
}

// Frames leave in the order Send was called, also when one is sent from a
// handler on the I/O thread while another thread sends meanwhile.
TEST(WebSocketTest, FramesFromAHandlerAndAnotherThreadKeepTheirOrder) {
    PeerProcess peer;
    WebSocket ws(peer.Url());
    std::promise<void> handlerSent, otherSent;
    auto otherDone = otherSent.get_future().share();
    std::atomic<bool> once{false};
    ws.OnMessage = [&](WebSocket& self, const std::string& text) {
        // Only the first "40" gets through; setting `handlerSent` a second time would throw.
        if (text != "40" || once.exchange(true)) return;
        self.Send(R"(42["m","first"])");
        handlerSent.set_value();
        otherDone.wait_for(5s);  // the other thread sends before this handler returns
    };
    auto sentInHandler = handlerSent.get_future();
    ASSERT_TRUE(ws.Connect());
    // Makes sure the first Send has been made before the second starts, so the expected order is
    // fixed while the handler still occupies the I/O thread.
    ASSERT_EQ(sentInHandler.wait_for(5s), std::future_status::ready);
    ws.Send(R"(42["m","second"])");
    otherSent.set_value();
    ASSERT_TRUE(peer.WaitForFrame(R"(42["m","second"])", 5s));
    std::vector<std::string> events;
    // Keeps only Socket.IO events (42) and drops other frames the client may send.
    for (auto& f : peer.Frames())
        if (f.rfind("42", 0) == 0) events.push_back(f);
    EXPECT_EQ(events, (std::vector<std::string>{R"(42["m","first"])", R"(42["m","second"])"}));
    // The handler refers to locals declared after `ws`, which are destroyed before it, so the
    // client must be stopped first.
    ws.Shutdown();
}

// Lone frames, which the sending thread writes to the socket itself, and the
// pongs the I/O thread sends for a server's pings never break into each
// other: the server reads every frame whole and in order, and every pong.
TEST(WebSocketTest, LoneFramesAndPongsToAPingingServerStayWhole) {
    PeerProcess server("hostile.js", {"--mode", "pings"});
    WebSocket ws("ws://127.0.0.1:" + std::to_string(server.port()) + "/");
    Recorder rec(ws);
    ASSERT_TRUE(ws.Connect());
    constexpr int kFrames = 300;
    std::vector<std::string> sent;
    for (int i = 0; i < kFrames; ++i) {
        // The number makes each frame unique and the tail varies its length from 0 to 49: frame 53
        // ends in three x's, frame 100 in none.
        sent.push_back("frame " + std::to_string(i) + " " + std::string(i % 50, 'x'));
        ASSERT_TRUE(ws.Send(sent.back()));
        std::this_thread::sleep_for(100us);  // apart: each one is a lone frame
    }
    ASSERT_TRUE(server.WaitForFrame(sent.back(), 5s));
    EXPECT_EQ(server.Frames(), sent);
    const auto lines = server.Lines();
    // Enough pongs to show that pings really were answered during the run; otherwise the order
    // check above would prove little.
    EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const auto& j) { return j.contains("pong"); }), 10);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& j) { return j.contains("closed"); }), 0);
    EXPECT_TRUE(ws.IsConnected());
    for (const auto& e : rec.Events()) EXPECT_EQ(e.rfind("error:", 0), std::string::npos) << e;
}

TEST(WebSocketTest, RefusedConnectionNamesUrlAndCause) {
    const int port = PeerProcess::QuietPort();
    WebSocket ws("ws://127.0.0.1:" + std::to_string(port) + "/socket.io/?EIO=3&transport=websocket");
    Recorder rec(ws);
    EXPECT_FALSE(ws.Connect());
    EXPECT_FALSE(ws.IsConnected());
    auto events = rec.Events();
    // Read without waiting: the error must be raised before Connect returns, with no open or close
    // event beside it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("error:WebSocket connection to ws://127.0.0.1:"), std::string::npos) << events[0];
    EXPECT_NE(events[0].find("failed at connect: Connection refused"), std::string::npos) << events[0];
}

TEST(WebSocketTest, DeclinedHandshakeReportsHttpStatus) {
    PeerProcess peer;
    WebSocket ws("ws://127.0.0.1:" + std::to_string(peer.port()) + "/not-socket-io");
    Recorder rec(ws);
    EXPECT_FALSE(ws.Connect());
    // The peer does answer on this port, so the failure comes at the handshake, a later step than
    // a refused connection.
    ASSERT_TRUE(rec.WaitFor("error:"));
    EXPECT_NE(rec.Events()[0].find("failed at WebSocket handshake"), std::string::npos) << rec.Events()[0];
}

class WebSocketUrlTest : public ::testing::TestWithParam<const char*> {};

// The constructor itself must throw; no connection is tried.
TEST_P(WebSocketUrlTest, RejectsUnusableUrl) { EXPECT_THROW(WebSocket{GetParam()}, std::invalid_argument); }

// Covers a missing or wrong scheme, an empty host, ports that are empty, zero, above 65535 or
// followed by letters, user info, and malformed IPv6 brackets.
INSTANTIATE_TEST_SUITE_P(Urls, WebSocketUrlTest,
                         ::testing::Values("", "http://127.0.0.1/", "ws://", "ws:///path", "ws://host:/",
                                           "ws://host:0/", "ws://host:65536/", "ws://host:12a/", "ws://u@host/",
                                           "ws://[::1/", "ws://[::1]x/"));

// Port and path are optional, and a query may follow the host directly. The URLs are only parsed,
// so the hosts need not exist.
TEST(WebSocketUrlTest, AcceptsUsualForms) {
    for (const char* url : {"ws://127.0.0.1:1", "wss://example.invalid/a?b=c", "ws://[::1]:8080/x", "ws://h?x=1"})
        EXPECT_NO_THROW(WebSocket{url}) << url;
}

// A self-signed certificate for 127.0.0.1, made with the openssl tool, and a
// TLS peer using it.
struct TlsCase {
    // Also used as the test name's suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    const char* host;
    // Whether the client is given the peer's certificate as its CA file.
    bool trust;
    bool opens;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.label; }

class SecureWebSocketTest : public ::testing::TestWithParam<TlsCase> {
protected:
    static void SetUpTestSuite() {
        // Per process: CTest runs each case as its own process, at the same time.
        dir_ = std::filesystem::path(QUILLAN_BINARY_DIR) / "tests" / ("net-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        // The key is left unencrypted (-nodes) so the peer can load it without a passphrase. The
        // certificate names the IP address only.
        std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                          (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() +
                          " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // One peer serves all cases of the suite and is deleted in TearDownTestSuite, which also
        // stops its process.
        peer_ = new PeerProcess({"--tls", (dir_ / "key.pem").string(), (dir_ / "cert.pem").string()});
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
        // With an error code, a failed cleanup does not throw.
        std::error_code ignore;
        std::filesystem::remove_all(dir_, ignore);
    }
    static std::filesystem::path dir_;
    static PeerProcess* peer_;
};
std::filesystem::path SecureWebSocketTest::dir_;
PeerProcess* SecureWebSocketTest::peer_ = nullptr;

TEST_P(SecureWebSocketTest, VerifiesTheServerCertificate) {
    const TlsCase& c = GetParam();
    WebSocket ws("wss://" + std::string(c.host) + ":" + std::to_string(peer_->port()) +
                 "/socket.io/?EIO=3&transport=websocket");
    Recorder rec(ws);
    if (c.trust) ws.SetCaFile((dir_ / "cert.pem").string());
    EXPECT_EQ(ws.Connect(), c.opens);
    if (c.opens) {
        // Shows that data passes over the encrypted connection, beyond the handshake succeeding.
        EXPECT_TRUE(rec.WaitFor("message:40"));
    } else {
        ASSERT_TRUE(rec.WaitFor("error:"));
        EXPECT_NE(rec.Events()[0].find("failed at TLS handshake"), std::string::npos) << rec.Events()[0];
        EXPECT_FALSE(ws.IsConnected());
    }
}

// "untrusted" and "wrong_name" each change one thing from "trusted", so each failure isolates one
// check: the issuer or the host name.
INSTANTIATE_TEST_SUITE_P(Certificates, SecureWebSocketTest,
                         ::testing::Values(TlsCase{"trusted", "127.0.0.1", true, true},
                                           TlsCase{"untrusted", "127.0.0.1", false, false},
                                           // the name is not in the certificate
                                           TlsCase{"wrong_name", "localhost", true, false}),
                         [](const ::testing::TestParamInfo<TlsCase>& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace Quillan::Net
