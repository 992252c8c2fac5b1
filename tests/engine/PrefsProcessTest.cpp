// Stored preferences survive the process: one run writes, a second reads.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the tool through the shell and returns all it printed. Error output is merged in, so a
// complaint from the tool shows up in the compared text; the exit status is not passed on.
std::string RunTool(const std::string& args) {
    std::string cmd = std::string(PREFS_TOOL) + " " + args + " 2>&1";
    // The deleter waits for the child to exit before RunTool returns, so a write has finished
    // before the next run reads. If popen fails, the result is an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    return out;
}

TEST(PrefsAcrossProcesses, WrittenByOneRunReadByTheNext) {
    // The process id keeps test runs going on at the same time in separate directories.
    auto dir = fs::temp_directory_path() / ("virel-prefs-proc-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string d = "'" + dir.string() + "'";
    struct Case {
        const char* set;
        const char* key;
        const char* value;
        const char* expected;
    };
    // "level" is written twice, so the last row also checks overwriting.
    for (const Case& c : {Case{"set-int", "level", "42", "int:42\n"}, Case{"set-float", "volume", "0.75", "float:0.75\n"},
                          Case{"set-string", "language", "ChineseSimplified", "string:ChineseSimplified\n"},
                          Case{"set-int", "level", "-3", "int:-3\n"}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(RunTool(d + " " + c.set + " " + c.key + " " + c.value), "");
        EXPECT_EQ(RunTool(d + " get " + c.key), c.expected);
    }
    EXPECT_EQ(RunTool(d + " get volume"), "float:0.75\n");  // earlier keys survive later writes
    EXPECT_EQ(RunTool(d + " get missing"), "none\n");
    fs::remove_all(dir);
}

}  // namespace
