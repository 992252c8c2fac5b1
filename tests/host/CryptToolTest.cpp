// quillan-crypt, run as a program against files on disk and checked with the
// OpenSSL command line.

#include <gtest/gtest.h>

#include <string>

#include "tests/host/OpenSsl.h"

using namespace testutil;

namespace {

const std::string kTool = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-crypt";

// Gives a test its own directory, named after the test, holding the key file and a 1000-byte
// plaintext, so files one test writes stay out of another's way. Tool runs the program through the
// shell and returns its exit status with both output streams.
class CryptTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TempDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
        keyFile = (dir / "key").string();
        // The file ends in a newline that is not part of the key. The tests compare with
        // ciphertext made from the bare key, so the tool has to drop that line end for them to
        // pass.
        WriteFile(keyFile, key + "\n");
        // 1000 is 62 blocks of 16 and 8 bytes more, so padding brings the ciphertext to 1008
        // bytes.
        plain = Pattern(1000, 9);
        WriteFile(dir / "plain", plain);
    }
    Result Tool(const std::string& args) { return testutil::Run(kTool + " " + args); }
    std::string P(const char* name) { return (dir / name).string(); }

    std::filesystem::path dir;
    std::string key = "0123456789abcdefGHIJKLMN";  // AES-192
    std::string keyFile;
    ByteArray plain;
};

TEST_F(CryptTool, EncryptMatchesOpenSslAndDecryptRestores) {
    Result r = Tool("encrypt --key-file " + keyFile + " " + P("plain") + " " + P("cipher"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Hex(ReadBytes(dir / "cipher")), Hex(OpenSslEnc(plain, key, false, true)));
    r = Tool("decrypt --key-file " + keyFile + " " + P("cipher") + " " + P("back"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "back"), plain);
}

TEST_F(CryptTool, ReadPrintsHexOfThePlaintextWindow) {
    WriteFile(dir / "cipher", OpenSslEnc(plain, key, false, true));
    struct Case {
        int offset, count;
        size_t from, to;  // plaintext bytes expected
    };
    for (const Case& c : {Case{5, 10, 5, 15}, Case{0, 1, 0, 1}, Case{990, 200, 990, 1000}, Case{500, 0, 0, 0}}) {
        Result r = Tool("read --key-file " + keyFile + " " + P("cipher") + " --offset " + std::to_string(c.offset) +
                        " --count " + std::to_string(c.count));
        if (c.offset == 990) {
            // The window of 200 bytes at 990 passes the end of the 1008-byte ciphertext.
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("passes the end"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared whole, so the tool must print lower-case hex with no line end, and nothing for
        // a count of 0.
        EXPECT_EQ(r.out, Hex(ByteArray(plain.begin() + static_cast<long>(c.from), plain.begin() + static_cast<long>(c.to))));
    }
}

// A four-character key is not refused when reading: the command succeeds, decrypts with the
// stream's 16-byte default key and says so on standard error.
TEST_F(CryptTool, ShortKeyReadsWithTheStreamsDefaultKey) {
    WriteFile(dir / "short", std::string("tiny"));
    WriteFile(dir / "cipher", OpenSslEnc(plain, "mossy_lantern_9q", false, true));
    Result r = Tool("read --key-file " + P("short") + " " + P("cipher") + " --offset 16 --count 4");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Hex(ByteArray(plain.begin() + 16, plain.begin() + 20)));
    EXPECT_NE(r.err.find("default key"), std::string::npos);
}

TEST_F(CryptTool, FailuresAreClearAndLeaveOutputAlone) {
    WriteFile(dir / "out", std::string("keep me"));
    WriteFile(dir / "badkey", std::string("fifteen-chars!!"));
    struct Case {
        std::string args;
        int status;
        std::string fragment;
    };
    // Status 2 marks a wrong command line, status 1 a well-formed command that fails on its files
    // or key. The decrypt row feeds in the 1000-byte plaintext, which is not a whole number of
    // blocks and is reported as bad padding.
    const Case cases[] = {
        {"", 2, "usage:"},
        {"frobnicate --key-file " + keyFile, 2, "unknown command"},
        {"encrypt " + P("plain") + " " + P("out"), 2, "needs --key-file"},
        {"encrypt --key-file " + keyFile + " " + P("plain"), 2, "takes IN and OUT"},
        {"encrypt --key-file " + P("missing") + " " + P("plain") + " " + P("out"), 1, "cannot read the key file"},
        {"encrypt --key-file " + P("badkey") + " " + P("plain") + " " + P("out"), 1, "15 bytes"},
        {"decrypt --key-file " + keyFile + " " + P("plain") + " " + P("out"), 1, "Padding is invalid"},
        {"encrypt --key-file " + keyFile + " " + P("nothere") + " " + P("out"), 1, "cannot open"},
        {"read --key-file " + keyFile + " " + P("plain") + " --offset -3 --count 1", 2, "--offset"},
        {"read --key-file " + keyFile + " " + P("plain") + " --offset 1", 2, "--count"},
        {"read --key-file " + keyFile + " " + P("plain") + " --offset x1 --count 1", 2, "whole number"},
        {"encrypt --bogus", 2, "unknown option"},
    };
    for (const auto& c : cases) {
        Result r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE((r.err + r.out).find(c.fragment), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ((r.err + r.out).find("fifteen-chars!!"), std::string::npos) << "key text leaked";
        // out was filled before the loop, so a command that truncates its output before finding
        // the error would show here.
        EXPECT_EQ(ReadText(dir / "out"), "keep me") << c.args;
    }
}

// Help wins over missing arguments: encrypt without a key file would exit with 2, but with --help
// it prints the usage on standard output and exits with 0.
TEST_F(CryptTool, Help) {
    for (const char* args : {"--help", "encrypt --help", "read -h"}) {
        Result r = Tool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("encrypt --key-file F IN OUT"), std::string::npos) << args;
    }
}

}  // namespace
