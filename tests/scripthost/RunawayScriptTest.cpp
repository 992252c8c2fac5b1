// Scripts that never return or never stop allocating end the client with
// their exit code and a clear line, within the limit and a few seconds: the
// watchdog interrupts a frame longer than --frame-limit (exit 4, or 3 once
// --timeout has passed), and past --script-heap-limit script code gets
// OutOfMemoryException instead of the system ending the process.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tests/support/RunCommand.h"

namespace {

namespace fs = std::filesystem;

struct ClientRun {
    int code;
    std::string out;
    double seconds;
};

// The client in development mode over a tree whose scene starts Runaway.cs.
ClientRun Client(const std::string& runaway, const std::string& flags) {
    fs::path dir = fs::temp_directory_path() / ("quillan-runaway-" + std::to_string(getpid()));
    fs::create_directories(dir / "src/Assets/HotUpdateResources/Scene");
    std::ofstream(dir / "src/Assets/HotUpdateResources/Scene/Game.virel")
        << R"({"format": "virel-scene", "version": 1, "objects": [
               {"name": "Init", "components": [{"type": "InitQuillan", "fields": {"usePdb": true}}]}]})";
    auto start = std::chrono::steady_clock::now();
    auto r = quillan_test::RunCommand("RUNAWAY=" + runaway + " " QUILLAN_BINARY_DIR "/bin/quillan --yes --plain "
                                      "--development --source-dir '" + (dir / "src").string() + "' --assembly-dir '"
                                      QUILLAN_BINARY_DIR "/tests/scripthost/runaway' --data-dir '" +
                                      (dir / "data").string() + "' " + flags + " </dev/null 2>&1");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(dir);
    return {r.code, r.out, seconds};
}

TEST(RunawayScript, AFrameThatNeverEndsIsInterruptedWithItsExitCode) {
    struct Case {
        const char* runaway;
        std::string flags;
        int code;
        const char* says;
    } cases[] = {
        {"rungame", "--frame-limit 1", 4, "a frame has run for more than 1 s (the frame limit)"},
        {"start", "--frame-limit 1", 4, "a frame has run for more than 1 s (the frame limit)"},
        {"rungame", "--frame-limit 30 --timeout 2", 3, "--timeout (2 s) passed inside a frame"},
        {"start", "--frame-limit 1 --exit-after-game", 4, "a frame has run for more than 1 s (the frame limit)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.runaway) + " " + c.flags);
        ClientRun r = Client(c.runaway, c.flags);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("[Runaway] RunGame"), std::string::npos) << r.out;
        // The script's stack names where it was stopped.
        std::size_t abort = r.out.find("ThreadAbortException");
        ASSERT_NE(abort, std::string::npos) << r.out;
        EXPECT_NE(r.out.find("at HotUpdateScripts.Program.Spin () ", abort), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Runaway.cs:", abort), std::string::npos) << r.out;
        EXPECT_LT(r.seconds, 8.0) << r.out;
    }
}

TEST(RunawayScript, RunawayAllocationGetsOutOfMemoryWithinTheHeapLimit) {
    ClientRun r = Client("allocate", "--script-heap-limit 64 --exit-after-game --frame-limit 20");
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_NE(r.out.find("System.OutOfMemoryException"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HotUpdateScripts.Program.RunGame"), std::string::npos) << r.out;
    EXPECT_LT(r.seconds, 8.0) << r.out;
    ClientRun bad = Client("allocate", "--script-heap-limit lots");
    EXPECT_EQ(bad.code, 2) << bad.out;
    EXPECT_NE(bad.out.find("--script-heap-limit needs a number of MiB"), std::string::npos) << bad.out;
}

}  // namespace

namespace {

// In development with symbols the JIT keeps the throw where it is, so the
// trace names the throw's own line, not the method's closing brace.
TEST(ScriptTrace, AThrowIsReportedAtItsLineInDevelopment) {
    ClientRun r = Client("throw", "--exit-after-game");
    EXPECT_EQ(r.code, 4) << r.out;
    std::size_t thrown = r.out.find("InvalidOperationException: thrown on line 27");
    ASSERT_NE(thrown, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HotUpdateScripts.Program.Throw (System.Int32 n) [0x", thrown), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Runaway.cs:27", thrown), std::string::npos) << r.out;
}

}  // namespace
