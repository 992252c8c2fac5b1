// Every program's command line as one table: --help and --version answer on
// standard output with 0, usage errors answer on standard error with 2, and
// failures with 1 and one line; the client's own codes follow its --help.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/RunCommand.h"

namespace {

namespace fs = std::filesystem;

// The two streams are kept apart so that a test can tell on which one a program answered.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs bin/PROGRAM ARGS with standard input from /dev/null.
Outcome Program(const std::string& program, const std::string& args, const fs::path& scratch) {
    // Each call writes the same stderr.txt and truncates what the call before left, so calls that
    // share a scratch directory must not overlap.
    fs::path err = scratch / "stderr.txt";
    // The arguments go into the shell command as they are: one string can hold several of them,
    // and a caller has to quote its own paths.
    auto r = quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/" + program + " " + args +
                                      " </dev/null 2>'" + err.string() + "'");
    std::ifstream in(err);
    return {r.code, r.out, std::string(std::istreambuf_iterator<char>(in), {})};
}

// Counts line breaks, not pieces of text: "x\n" gives 1 but "x" gives 0. A check for one line
// therefore also requires the final line break.
std::size_t Lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class ProgramConventions : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in the string it is given, so the buffer must be writable and
        // dir is set only after the call. If it fails, the ASSERT ends SetUp and the test body is
        // skipped.
        std::string tmpl = (fs::temp_directory_path() / "quillan-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // With an error_code, remove_all does not throw, and a directory that cannot be removed
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// Each name serves twice: as the file under bin/ and as the text the program must print for itself
// in its usage, version and error lines.
const char* const kPrograms[] = {"quillan",      "quillan-publish", "quillan-serve",
                                 "quillan-bundle", "quillan-crypt",  "quillan-sio",
                                 "quillan-bindgen", "quillan-demo",  "quillan-listdemo",
                                 "quillan-scripts"};

TEST_F(ProgramConventions, HelpVersionAndUnknownOptionsAlike) {
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        Outcome help = Program(program, "--help", dir);
        EXPECT_EQ(help.code, 0);
        // rfind with position 0 tries only the start of the text, so this is a prefix test:
        // nothing may be printed before the usage line.
        EXPECT_EQ(help.out.rfind("usage: " + std::string(program), 0), 0u) << help.out;
        EXPECT_NE(help.out.find("exit codes"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        Outcome version = Program(program, "--version", dir);
        EXPECT_EQ(version.code, 0);
        // The space after the name keeps "quillan" from matching "quillan-serve", and "0." fixes
        // the major version: a release numbered 1.0 needs a change here.
        EXPECT_EQ(version.out.rfind(std::string(program) + " 0.", 0), 0u) << version.out;
        EXPECT_EQ(Lines(version.out), 1u);

        // An unknown option is a usage error, never taken for a file name.
        Outcome bogus = Program(program, "--bogus-option", dir);
        EXPECT_EQ(bogus.code, 2);
        EXPECT_EQ(bogus.out, "");
        // The whole text is compared, so a second line or a different wording fails too.
        EXPECT_EQ(bogus.err, std::string(program) + ": unknown option --bogus-option (see " + program + " --help)\n");
    }
}

TEST_F(ProgramConventions, ExitCodesOfEveryProgram) {
    // The temporary stream is closed at the end of the statement, so the key is on disk before
    // quillan-crypt reads it. With a valid key file, the encrypt row can fail only over its
    // missing input.
    std::ofstream(dir / "key.txt") << "0123456789abcdef";
    // The quotes are part of the string. Appending "/out" after the closing quote still makes one
    // shell word, as in '/tmp/x'/out.
    std::string d = "'" + dir.string() + "'";
    // Nothing creates this path, so it stands for a missing file or directory in the rows below.
    std::string none = "'" + (dir / "none").string() + "'";
    // The text in says may stand anywhere in standard error. A false oneLine leaves the number of
    // lines unchecked; it does not ask for several. Rows with port 1 count on nothing listening
    // there.
    struct Case {
        const char* program;
        std::string args;
        int code;
        std::string says;  // on standard error
        bool oneLine;
    } cases[] = {
        // Usage errors: 2.
        {"quillan-publish", d, 2, "--content-version N is required", true},
        {"quillan-serve", "", 2, "no directory given", true},
        {"quillan-serve", d + " --port 70000", 2, "--port needs a port number from 0 to 65535, not 70000", true},
        {"quillan-serve", d + " --port abc", 2, "--port needs a port number from 0 to 65535, not abc", true},
        {"quillan-serve", d + " --port 8080x", 2, "--port needs a port number", true},
        {"quillan-publish", d + " --content-version -5", 2, "--content-version needs a whole number", true},
        {"quillan-bundle", "", 2, "no command given", true},
        {"quillan-crypt", "encrypt a b", 2, "encrypt needs --key-file F", true},
        {"quillan-sio", "", 2, "no URL given", true},
        {"quillan-bindgen", "", 2, "no declaration list given", true},
        {"quillan-demo", "--fps 0", 2, "--fps takes a number from 1 to 1000", true},
        {"quillan-listdemo", "--count x", 2, "--count needs a number", true},
        {"quillan", "--max-downloads 99", 2, "--max-downloads needs a number from 1 to 64", true},
        {"quillan", "stray", 2, "unexpected argument stray", true},
        {"quillan", "--quiet --verbose", 2, "--quiet and --verbose exclude each other", true},
        {"quillan", "--tags 'level1,'", 2, "--tags needs tags separated by commas (--tags level1,level2): an empty tag",
         true},
        {"quillan", "--tags", 2, "--tags needs tags separated by commas", true},
        // Failures: 1, with one line that names what failed.
        {"quillan-publish", none + " --content-version 1", 1, "is not a directory", true},
        {"quillan-publish", "--list " + none, 1, "no such file", true},
        {"quillan-serve", none, 1, "is not a directory", true},
        {"quillan-bundle", "build " + none + " " + d + "/out", 1, "is not a directory", true},
        {"quillan-crypt", "encrypt --key-file " + d + "/key.txt " + none + " " + d + "/out", 1, "cannot open", true},
        {"quillan-sio", "ws://127.0.0.1:1/socket.io/ --timeout 0.2", 1, "cannot connect", true},
        {"quillan-bindgen", none, 1, "cannot read", true},
        {"quillan-demo", "--scene " + none, 1, "cannot load the scene", false},
        {"quillan-scripts", "build " + none + " --plain", 1, "is not a folder", true},
        {"quillan-scripts", "pack", 2, "unknown command pack", true},
        // The client's own codes: 3 time-out, 6 a prompt that cannot be answered.
        {"quillan", "--server http://127.0.0.1:1/DLC/ --data-dir " + d + "/t --yes --exit-after-update --timeout 1",
         3, "did not complete within", false},
        {"quillan", "--server http://127.0.0.1:1/DLC/ --data-dir " + d + "/n --exit-after-update --timeout 20", 6,
         "a prompt needs an answer (提示：获取服务器版本失败", false},
    };
    for (const auto& c : cases) {
        // The checks below do not stop the loop, so one run can report several failing rows, and
        // the trace tells them apart by command line.
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        Outcome r = Program(c.program, c.args, dir);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.oneLine) { EXPECT_EQ(Lines(r.err), 1u) << r.err; }
    }
}

TEST_F(ProgramConventions, PublishKeepsTheOldVersionSpellingAndWarnsOnNothingToPublish) {
    // A directory of its own is needed because Program puts stderr.txt into dir, and publishing
    // dir itself would find that file.
    fs::create_directories(dir / "empty");
    std::string d = "'" + (dir / "empty").string() + "'";
    // With a number after it, --version sets the content version here, while alone, as in the
    // first test, it prints the program's version. The old spelling and the empty directory each
    // give a warning, and the exit code stays 0.
    Outcome old = Program("quillan-publish", d + " --version 3", dir);
    EXPECT_EQ(old.code, 0) << old.err;
    EXPECT_NE(old.err.find("warning: --version N is the old spelling of --content-version N"), std::string::npos);
    EXPECT_NE(old.err.find("warning: "), std::string::npos);
    EXPECT_NE(old.err.find("holds no files to publish"), std::string::npos) << old.err;
    EXPECT_NE(old.out.find("as version 3"), std::string::npos) << old.out;
}

}  // namespace
