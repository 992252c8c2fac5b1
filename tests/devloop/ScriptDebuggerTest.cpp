// The script debugger through the client: a debugger client on Mono's soft
// debugger protocol attaches to a development run, breaks on a line of the
// game's script, reads a local there and lets the game go on.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/devloop/DevRun.h"

namespace {

using namespace devloop_test;

// LineOf and the debugger client both get this path, so the line number and the file to break in
// come from the same source.
const std::string kSource = QUILLAN_SOURCE_DIR "/tests/devloop/cs/DevLoop.cs";

// The 1-based line of the source that holds `marker`.
int LineOf(const std::string& path, const std::string& marker) {
    // ReadFile gives an empty string for a file it cannot open, so a missing source ends in the
    // same 0 as a missing marker.
    std::istringstream in(ReadFile(path));
    std::string text;
    // The first match wins, so a marker has to be unique in the source or stand first on the
    // wanted line.
    for (int n = 1; std::getline(in, text); ++n)
        if (text.find(marker) != std::string::npos) return n;
    // Lines start at 1, so 0 can only mean not found; the callers assert on it before they pass
    // the number on.
    return 0;
}

// Two processes meet on one port: the client waits there with its scripts held back, while the
// debugger sets the breakpoint, reads `answer`, steps once and lets go. Both must then end with 0.
TEST(ScriptDebugger, ABreakpointInTheScriptsIsHitALocalReadAndALineSteppedOver) {
    TempDir dir;
    WriteDevTree(dir / "src", dir / "bin");
    int port = FreePort();
    int line = LineOf(kSource, "the debugger test's breakpoint");
    ASSERT_GT(line, 0);
    // The client waits for the debugger before the scripts run; coreutils'
    // timeout bounds it should the debugger never come.
    std::string quillan = "timeout 60 " QUILLAN_BINARY_DIR "/bin/quillan --data-dir " + (dir / "data").string() +
                          " --plain --yes --fps 200 --exit-after-game --development --source-dir " +
                          (dir / "src").string() + " --assembly-dir " + (dir / "bin").string() +
                          " --script-debugger 127.0.0.1:" + std::to_string(port) + " --script-debugger-wait";
    std::string debugger = QUILLAN_MONO " " QUILLAN_BINARY_DIR "/tests/devloop/DebugClient.exe " +
                           std::to_string(port) + " " + kSource + " " + std::to_string(line) + " answer 30";
    // The shell runs the client in the background and keeps its process id in q, with the debugger
    // in the foreground. The debugger's code is saved in d at once, because `wait` overwrites $?
    // with the client's. The client writes to its own file, so the two outputs do not mix.
    std::string cmd = quillan + " >" + (dir / "client.out").string() + " 2>&1 </dev/null & q=$!; " + debugger +
                      "; d=$?; wait $q; echo \"exit codes: debugger $d, client $?\"";
    auto run = quillan_test::RunCommand(cmd + " 2>&1");
    std::string client = ReadFile(dir / "client.out");
    // The codes are read from the echoed text because the shell's own exit code is that of the
    // final echo. coreutils' timeout passes on the client's code, or gives 124 when the time runs
    // out, so 0 also shows that the client ended by itself.
    EXPECT_NE(run.out.find("exit codes: debugger 0, client 0"), std::string::npos) << run.out << "\n" << client;
    EXPECT_NE(run.out.find("breakpoint set in HotUpdateScripts.Program.RunGame at line " + std::to_string(line)),
              std::string::npos) << run.out;
    // A breakpoint stops before its line runs, so `answer` is still 41 here; the step runs that
    // line and shows 42 on the next one.
    EXPECT_NE(run.out.find("hit DevLoop.cs:" + std::to_string(line) + " in HotUpdateScripts.Program.RunGame, answer = 41"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("stepped to DevLoop.cs:" + std::to_string(line + 1) +
                           " in HotUpdateScripts.Program.RunGame, answer = 42"),
              std::string::npos) << run.out;
    // Resumed, the game goes on from the breakpoint.
    EXPECT_NE(client.find("script debugger: waiting on 127.0.0.1:" + std::to_string(port)), std::string::npos) << client;
    // The same 42 in the game's own output: the script finished RunGame after the debugger had let
    // go.
    EXPECT_NE(client.find("[DevLoop] RunGame first 42"), std::string::npos) << client;
    EXPECT_NE(client.find("[DevLoop] first Update of the first build"), std::string::npos) << client;
}

TEST(ScriptDebugger, AttachesToAGameThatDidNotWaitAndBreaksInItsFrames) {
    TempDir dir;
    WriteDevTree(dir / "src", dir / "bin");
    int port = FreePort();
    int line = LineOf(kSource, "the attach test's breakpoint");
    ASSERT_GT(line, 0);
    // Only a port is given here; the check on the listening line below expects the host to default
    // to 127.0.0.1. With no --exit-after-game the client keeps running until its destructor sends
    // SIGTERM.
    RunningClient client(dir.path(), "--development --source-dir " + (dir / "src").string() + " --assembly-dir " +
                                         (dir / "bin").string() + " --script-debugger " + std::to_string(port));
    // Waiting for the first Update makes sure the scripts are already running when the debugger
    // connects; attaching sooner would not test a late attach.
    ASSERT_NE(client.WaitFor("[DevLoop] first Update of the first build"), std::string::npos) << client.out();
    auto run = quillan_test::RunCommand(QUILLAN_MONO " " QUILLAN_BINARY_DIR "/tests/devloop/DebugClient.exe " +
                                        std::to_string(port) + " " + kSource + " " + std::to_string(line) +
                                        " frame 30 2>&1");
    EXPECT_EQ(run.code, 0) << run.out << "\n" << client.out();
    EXPECT_NE(run.out.find("breakpoint set in HotUpdateScripts.Ticker.Update at line " + std::to_string(line)),
              std::string::npos) << run.out;
    // The value of `frame` is left out because it depends on when the debugger attached.
    EXPECT_NE(run.out.find("hit DevLoop.cs:" + std::to_string(line) + " in HotUpdateScripts.Ticker.Update, frame = "),
              std::string::npos) << run.out;
    // A step over the line stays in the same call of Update.
    EXPECT_NE(run.out.find("stepped to DevLoop.cs:" + std::to_string(line + 1) + " in HotUpdateScripts.Ticker.Update"),
              std::string::npos) << run.out;
    EXPECT_NE(client.out().find("script debugger: listening on 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << client.out();
    // Detached, the game goes on.
    std::size_t at = client.out().size();
    // `at` is the output's length once the debugger has exited, so only a line printed after that
    // counts; earlier copies of the same message are skipped.
    EXPECT_NE(client.WaitFor("[DevLoop] the first build runs", at), std::string::npos) << client.out();
}

TEST(ScriptDebugger, IsRefusedOutsideDevelopmentAndOnABadAddress) {
    // A port another program listens on.
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one and getsockname reads it back. Unlike in
    // FreePort, the socket stays open and listening, which keeps the port taken.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string busyPort = std::to_string(ntohs(addr.sin_port));

    TempDir dir;
    // An empty directory will do as the source tree, since these runs are expected to stop at
    // their debugger arguments.
    std::string dev = "--development --source-dir " + dir.path().string() + " ";
    // Code 2 stands for arguments that are wrong in themselves, 1 for a well-formed address that
    // cannot be listened on. The bare --script-debugger comes last on its command line, so no
    // value follows it.
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"--script-debugger 5555", 2, "--script-debugger is for --development only"},
        {dev + "--script-debugger-wait", 2, "--script-debugger-wait needs --script-debugger"},
        {dev + "--script-debugger", 2, "--script-debugger needs [HOST:]PORT"},
        {dev + "--script-debugger 70000", 2, "the port must be 1 to 65535"},
        {dev + "--script-debugger host:port", 2, "needs [HOST:]PORT, got host:port"},
        {dev + "--script-debugger :5555", 2, "needs [HOST:]PORT"},
        {dev + "--script-debugger 127.0.0.1:" + busyPort, 1, "cannot listen on 127.0.0.1:" + busyPort},
        {"--help", 0, "--script-debugger-wait"},
    };
    for (const Case& c : cases) {
        auto run = quillan_test::RunCommand(QUILLAN_BINARY_DIR "/bin/quillan " + c.args + " </dev/null 2>&1");
        EXPECT_EQ(run.code, c.code) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << "\n" << run.out;
    }
    // Closed only after the loop: released earlier, the port would be free and the busy case could
    // listen on it.
    close(busy);
}

}  // namespace
