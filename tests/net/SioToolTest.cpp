// quillan-sio against the real Socket.IO peer: commands on standard input,
// JSON lines on standard output, exit status.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/peer/PeerProcess.h"

namespace {

using Quillan::Testing::PeerProcess;

struct Outcome {
    int status;
    std::vector<std::string> lines;
    std::string errors;
};

// Runs the tool with `input` on its standard input.
Outcome RunTool(const std::string& args, const std::string& input) {
    const auto dir = std::filesystem::path(QUILLAN_BINARY_DIR) / "tests" / ("sio-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in") << input;
    const std::string cmd = "timeout 20 " + std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-sio " + args + " < " +
                            (dir / "in").string() + " 2> " + (dir / "err").string();
    Outcome out;
    FILE* pipe = popen(cmd.c_str(), "r");
    char buf[4096];
    std::string text;
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    out.status = WEXITSTATUS(pclose(pipe));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out.lines.push_back(line);
    std::ifstream err(dir / "err");
    out.errors.assign(std::istreambuf_iterator<char>(err), {});
    std::filesystem::remove_all(dir);
    return out;
}

struct ToolCase {
    const char* label;
    const char* input;
    // Expected standard output: connect first, disconnect last; events and
    // acknowledgements come through separate queues, so the lines between
    // are compared without their order.
    std::vector<std::string> lines;
    const char* error;               // expected on standard error ("" none)
    std::vector<std::string> frames; // the peer receives these, in order
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.label; }

class SioToolTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(SioToolTest, PrintsWhatHappens) {
    const ToolCase& c = GetParam();
    PeerProcess peer;
    Outcome out = RunTool("'" + peer.Url() + "'", c.input);
    EXPECT_EQ(out.status, 0) << out.errors;
    auto middleSorted = [](std::vector<std::string> v) {
        if (v.size() > 2) std::sort(v.begin() + 1, v.end() - 1);
        return v;
    };
    EXPECT_EQ(middleSorted(out.lines), middleSorted(c.lines)) << out.errors;
    if (*c.error) {
        EXPECT_NE(out.errors.find(c.error), std::string::npos) << out.errors;
    } else {
        EXPECT_EQ(out.errors, "");
    }
    // The peer reports each frame on its own output, which may come in a
    // little after the tool has ended: wait for the last one.
    if (!c.frames.empty()) peer.WaitForFrame(c.frames.back(), std::chrono::seconds(5));
    auto frames = peer.Frames();
    std::erase(frames, "2");  // pings
    EXPECT_EQ(frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SioToolTest,
    ::testing::Values(
        ToolCase{"acks_and_events",
                 // The tool stops once the input has ended and no acknowledgement
                 // is pending, so the emit without one goes first: its echo
                 // arrives before the last acknowledgement.
                 "emit echo \"x\"\nemit-ack echo {\"a\":1}\nemit-ack send {\"name\":\"news\",\"args\":[\"hi\"]}\n",
                 {R"({"event":"connect","data":null})", R"({"ack":1,"data":[{"a":1}]})",
                  R"({"event":"news","data":"hi"})", R"({"event":"echo","data":"x"})", R"({"ack":2,"data":["sent"]})",
                  R"({"event":"disconnect","data":null})"},
                 "",
                 {R"(42["echo","x"])", R"(421["echo",{"a":1}])", R"(422["send",{"args":["hi"],"name":"news"}])", "41",
                  "1"}},
        ToolCase{"close_stops_reading", "close\nemit echo 1\n",
                 {R"({"event":"connect","data":null})", R"({"event":"disconnect","data":null})"},
                 "",
                 {"41", "1"}},
        ToolCase{"bad_lines_are_reported", "bogus\nemit-ack echo [1,\nemit\n",
                 {R"({"event":"connect","data":null})", R"({"event":"disconnect","data":null})"},
                 "line 3: emit needs an event name",
                 {"41", "1"}}),
    [](const ::testing::TestParamInfo<ToolCase>& param) { return std::string(param.param.label); });

// A server that takes a moment to connect the client (a slow middleware):
// piped emits wait for it and arrive.
TEST(SioToolDeliveryTest, PipedEmitsWaitForASlowConnect) {
    PeerProcess peer({"--connect-delay", "300"});
    Outcome out = RunTool("'" + peer.Url() + "'", "emit echo \"a\"\nemit echo \"b\"\n");
    EXPECT_EQ(out.status, 0) << out.errors;
    // Both reached the server (their echoes may come after the tool has gone).
    ASSERT_TRUE(peer.WaitForFrame(R"(42["echo","b"])", std::chrono::seconds(5)));
    auto frames = peer.Frames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), R"(42["echo","a"])"), frames.end());
}

// The server ends the session: its close is shown with the reason, the
// acknowledged emit after it fails, and the tool says so with status 1.
TEST(SioToolDeliveryTest, FailedEmitsAndTheServersCloseAreReported) {
    PeerProcess peer;
    Outcome out = RunTool("'" + peer.Url() + "' --ack-timeout 0.5", "emit kick\nemit-ack echo 1\n");
    EXPECT_EQ(out.status, 1) << out.errors;
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(),
                        R"({"event":"close","data":{"reason":"io server disconnect"}})"),
              out.lines.end());
    auto ack = std::find_if(out.lines.begin(), out.lines.end(),
                            [](const std::string& l) { return l.rfind(R"({"ack":1,"data":{"error":)", 0) == 0; });
    EXPECT_NE(ack, out.lines.end());
    EXPECT_NE(out.errors.find("quillan-sio: 1 emit failed"), std::string::npos) << out.errors;
}

// A 4.x server: the URL's EIO=4 chooses the revision, --auth carries the token.
TEST(SioToolDeliveryTest, RevisionFourWithAuth) {
    PeerProcess peer({"--revision", "4", "--token", "secret"});
    Outcome out = RunTool("'" + peer.Url() + "' --auth '{\"token\":\"secret\"}'", "emit-ack echo [1,2]\n");
    EXPECT_EQ(out.status, 0) << out.errors;
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), R"({"ack":1,"data":[[1,2]]})"), out.lines.end())
        << out.errors;
    Outcome refused = RunTool("'" + peer.Url() + "' --timeout 1 --auth '{\"token\":\"wrong\"}'", "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("Not authorized"), std::string::npos) << refused.errors;
}

TEST(SioToolUsageTest, HelpUsageErrorsAndUnreachableServer) {
    const int port = PeerProcess::QuietPort();
    struct Case {
        std::string args;
        int status;
        std::string fragment;  // on standard output for --help, else on standard error
    } cases[] = {
        {"--help", 0, "usage: quillan-sio URL"},
        {"", 2, "no URL given"},
        {"ws://x --timeout abc", 2, "--timeout needs a positive number of seconds"},
        {"ws://x --ping-interval 0", 2, "--ping-interval needs a positive number of seconds"},
        {"ws://x --ping-timeout", 2, "--ping-timeout needs a value"},
        {"ws://x --connect-timeout -1", 2, "--connect-timeout needs a positive number of seconds"},
        {"ws://x --max-frame 12k", 2, "--max-frame needs a positive number of bytes"},
        {"ws://x --auth [1]", 2, "--auth needs a JSON object"},
        {"http://127.0.0.1/", 2, "Not a usable WebSocket URL"},
        {"ws://127.0.0.1:" + std::to_string(port) + "/socket.io/ --timeout 0.3", 1,
         "cannot connect to ws://127.0.0.1:" + std::to_string(port) + "/socket.io/ within 0.3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome out = RunTool(c.args, "");
        EXPECT_EQ(out.status, c.status);
        std::string all = out.errors;
        for (auto& l : out.lines) all += l + "\n";
        EXPECT_NE(all.find(c.fragment), std::string::npos) << all;
    }
}

// --connect-timeout bounds each attempt against a server that never answers
// the upgrade, so the reason shows within --timeout.
TEST(SioToolUsageTest, ConnectTimeoutBoundsEachAttempt) {
    PeerProcess stall("hostile.js", {"--mode", "stall"});
    const std::string url = "ws://127.0.0.1:" + std::to_string(stall.port()) + "/";
    Outcome out = RunTool(url + " --connect-timeout 0.2 --timeout 2", "");
    EXPECT_EQ(out.status, 1);  // a failure, not a usage error
    EXPECT_NE(out.errors.find("within 2 s: WebSocket connection to " + url + " failed at WebSocket handshake"),
              std::string::npos)
        << out.errors;
    EXPECT_EQ(out.errors.find("HTTP"), std::string::npos) << "no answer came, so no status: " << out.errors;
}

}  // namespace
