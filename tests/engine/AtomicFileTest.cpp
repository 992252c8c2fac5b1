// Replacing a file whole: the new content or the old one, never a mix, and
// no temporary file left behind, whatever fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "engine/io/AtomicFile.h"
#include "tests/support/TmpfsMount.h"

namespace fs = std::filesystem;

namespace virel::test {
namespace {

// A file that does not exist reads as an empty text, which the first test uses to show that a new
// target holds nothing before Commit.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file when the
// function returns.
void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Tests compare the complete set of names in the directory, so a temporary file left behind shows
// up under whatever name it has.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side in separate directories.
        dir_ = fs::temp_directory_path() / ("virel-atomic-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesOrCreatesTheTargetAndLeavesNothingElse) {
    struct Case {
        const char* what;
        Durability durability;
        bool existing;
        bool fixedPart;
    } cases[] = {
        {"fast, new file", Durability::Fast, false, false},
        {"fast, replacing", Durability::Fast, true, false},
        {"durable, new file", Durability::Durable, false, false},
        {"durable, replacing", Durability::Durable, true, false},
        {"durable, fixed temporary name", Durability::Durable, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path target = dir_ / "prefs.json";
        fs::remove(target);
        if (c.existing) Put(target, "old content that is longer than the new");
        {
            // An empty path leaves the choice of the temporary name to AtomicFile. The inner scope
            // ends the object before the directory is listed.
            AtomicFile file(target, c.durability, c.fixedPart ? dir_ / "prefs.json.part" : fs::path());
            file.Write("new ");
            // Written data must not reach the target before Commit: a reader still finds the old
            // content, or no file.
            EXPECT_EQ(Read(target), c.existing ? "old content that is longer than the new" : "");
            file.Write(std::string(100000, 'x'));
            file.Commit();
        }
        EXPECT_EQ(Read(target), "new " + std::string(100000, 'x'));
        EXPECT_EQ(Names(dir_), std::set<std::string>{"prefs.json"});
    }
    // An empty text is valid content and gives a file of zero bytes.
    WriteFileAtomically(dir_ / "prefs.json", "", Durability::Fast);
    EXPECT_EQ(fs::file_size(dir_ / "prefs.json"), 0u);
}

TEST_F(AtomicFileTest, TwoWritersOfOneTargetNeverShareATemporaryFile) {
    fs::path target = dir_ / "out.bin";
    // Both writers are open at once on one target. With a shared temporary file the second would
    // overwrite or take away the first one's data.
    AtomicFile a(target, Durability::Fast);
    AtomicFile b(target, Durability::Fast);
    a.Write("first writer");
    b.Write("second");
    a.Commit();
    EXPECT_EQ(Read(target), "first writer");
    // The last Commit wins and replaces the file whole, with nothing of the longer first text left
    // after it.
    b.Commit();
    EXPECT_EQ(Read(target), "second");
    EXPECT_EQ(Names(dir_), std::set<std::string>{"out.bin"});
}

TEST_F(AtomicFileTest, AFailureLeavesTheOldFileAndNoTemporaryFile) {
    fs::path target = dir_ / "res";
    Put(target, "old");
    {
        // Ends without Commit, so the destructor has to remove the temporary file and leave the
        // target as it was.
        AtomicFile dropped(target, Durability::Durable);
        dropped.Write("never committed");
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Names(dir_), std::set<std::string>{"res"});

    struct Case {
        const char* what;
        fs::path target;
        fs::path part;
        const char* says;
    } cases[] = {
        {"missing directory", dir_ / "missing" / "x", {}, "No such file or directory"},
        {"directory at the fixed temporary name", target, dir_ / "res.part", "Is a directory"},
        {"directory at the target", dir_ / "taken", {}, "Is a directory"},
    };
    // Both directories get an entry inside, so a cleanup that simply removes the path cannot make
    // them disappear unnoticed.
    fs::create_directories(dir_ / "res.part" / "in-the-way");
    fs::create_directories(dir_ / "taken" / "in-the-way");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The error may come from opening, writing or committing, so all three stand inside
            // the try block.
            AtomicFile file(c.target, Durability::Durable, c.part);
            file.Write("new");
            file.Commit();
            ADD_FAILURE() << "no error";
        } catch (const FileWriteError& e) {
            const std::string text = e.what();
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the message begins with the target's path, not the temporary one's.
            EXPECT_EQ(text.rfind("cannot write " + c.target.string() + ": ", 0), 0u) << text;
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
        }
        EXPECT_EQ(Read(target), "old");
        // res.part and taken are the directories put in the way above, not leftovers; the missing
        // directory must not have been created.
        EXPECT_EQ(Names(dir_), (std::set<std::string>{"res", "res.part", "taken"}));
        EXPECT_TRUE(fs::exists(dir_ / "taken" / "in-the-way"));
    }
}

TEST_F(AtomicFileTest, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    pravel::testing::TmpfsMount disk(dir_ / "disk", "64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    fs::path target = dir_ / "disk" / "prefs.json";
    Put(target, "old");
    for (Durability durability : {Durability::Fast, Durability::Durable}) {
        try {
            // 1 << 20 is 1048576 bytes, sixteen times what the 64 KiB disk can hold, so the write
            // fails for either durability.
            WriteFileAtomically(target, std::string(1 << 20, 'x'), durability);
            ADD_FAILURE() << "a megabyte fitted on 64 KiB";
        } catch (const FileWriteError& e) {
            EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
            // The error also carries the system's error number, so callers need not search the
            // message text.
            EXPECT_EQ(e.code(), ENOSPC);
        }
        EXPECT_EQ(Read(target), "old");
        EXPECT_EQ(Names(dir_ / "disk"), std::set<std::string>{"prefs.json"});
    }
    // The space the failed writes took is free again.
    WriteFileAtomically(target, std::string(32 << 10, 'y'), Durability::Durable);
    // 32 << 10 is 32768 bytes, half the disk: it fits only if the failed attempts gave their space
    // back.
    EXPECT_EQ(fs::file_size(target), 32u << 10);
}

}  // namespace
}  // namespace virel::test
