// The flushes of a durable replace, seen through the system's own calls:
// this binary defines fsync and fdatasync, so the AtomicFile code linked into
// it calls them here. Each call is logged (what was flushed, and whether the
// target held it yet) and passed on, or fails as a test asks.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/io/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

struct Flush {
    bool directory;
    ino_t inode;
    ino_t targetInode;  // the watched target's file at that moment (0: none)
};

struct FlushLog {
    std::mutex mutex;
    fs::path target;
    std::vector<Flush> flushes;
    int failFiles = 0;        // errno for flushes of files, 0 to pass them on
    int failDirectories = 0;  // errno for flushes of directories
};

FlushLog& Log() {
    static FlushLog log;
    return log;
}

int Intercept(int fd, const char* name) {
    struct stat flushed {};
    if (::fstat(fd, &flushed) == 0) {
        FlushLog& log = Log();
        std::lock_guard lock(log.mutex);
        if (!log.target.empty()) {
            struct stat target {};
            ino_t targetInode = ::stat(log.target.c_str(), &target) == 0 ? target.st_ino : 0;
            bool directory = S_ISDIR(flushed.st_mode);
            log.flushes.push_back({directory, flushed.st_ino, targetInode});
            if (int err = directory ? log.failDirectories : log.failFiles) {
                errno = err;
                return -1;
            }
        }
    }
    using Call = int (*)(int);
    static Call fsyncNext = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fsync"));
    static Call fdatasyncNext = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "fdatasync"));
    Call next = std::string_view(name) == "fsync" ? fsyncNext : fdatasyncNext;
    return next(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return Intercept(fd, "fsync"); }
extern "C" int fdatasync(int fd) { return Intercept(fd, "fdatasync"); }

namespace virel::test {
namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

ino_t InodeOf(const fs::path& p) {
    struct stat s {};
    return ::stat(p.c_str(), &s) == 0 ? s.st_ino : 0;
}

class AtomicFileFlushTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("virel-flush-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        target_ = dir_ / "prefs.json";
        std::ofstream(target_) << "old";
        Watch(target_);
    }
    void TearDown() override {
        Watch({});
        fs::remove_all(dir_);
    }
    static void Watch(const fs::path& target, int failFiles = 0, int failDirectories = 0) {
        std::lock_guard lock(Log().mutex);
        Log().target = target;
        Log().flushes.clear();
        Log().failFiles = failFiles;
        Log().failDirectories = failDirectories;
    }
    static std::vector<Flush> Flushes() {
        std::lock_guard lock(Log().mutex);
        return Log().flushes;
    }
    fs::path dir_, target_;
};

// A durable commit flushes the new file before it is in place, then the
// directory once it is; a fast one flushes nothing.
TEST_F(AtomicFileFlushTest, ADurableCommitFlushesTheFileThenItsDirectory) {
    struct Case {
        const char* what;
        Durability durability;
        bool fixedPart;
    } cases[] = {
        {"durable", Durability::Durable, false},
        {"durable, fixed temporary name", Durability::Durable, true},
        {"fast", Durability::Fast, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watch(target_);
        AtomicFile file(target_, c.durability, c.fixedPart ? dir_ / "prefs.json.part" : fs::path{});
        file.Write("new");
        file.Commit();
        EXPECT_EQ(Read(target_), "new");
        const auto flushes = Flushes();
        if (c.durability == Durability::Fast) {
            EXPECT_TRUE(flushes.empty());
            continue;
        }
        ASSERT_EQ(flushes.size(), 2u);
        EXPECT_FALSE(flushes[0].directory);
        EXPECT_EQ(flushes[0].inode, InodeOf(target_)) << "the flushed file is the one now in place";
        EXPECT_NE(flushes[0].targetInode, flushes[0].inode) << "flushed before the rename";
        EXPECT_TRUE(flushes[1].directory);
        EXPECT_EQ(flushes[1].inode, InodeOf(dir_));
        EXPECT_EQ(flushes[1].targetInode, flushes[0].inode) << "the directory flushed after the rename";
        EXPECT_EQ(Names(dir_), std::set<std::string>{"prefs.json"});
    }
}

// A device that fails the flush: before the rename the old file stays and
// nothing is left behind; after it the new file is in place but the commit
// still reports that it may not survive a power cut. A file system that
// cannot flush at all is no failure.
TEST_F(AtomicFileFlushTest, AFailedFlushIsReportedAndAnUnsupportedOneIsNot) {
    struct Case {
        const char* what;
        int failFiles, failDirectories;
        const char* says;  // empty: the commit succeeds
        const char* content;
    } cases[] = {
        {"file flush fails", EIO, 0, ": flushing: ", "old"},
        {"directory flush fails", 0, EIO, ": flushing the directory: ", "new"},
        {"file system cannot flush", EINVAL, EINVAL, "", "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(target_) << "old";
        Watch(target_, c.failFiles, c.failDirectories);
        try {
            WriteFileAtomically(target_, "new", Durability::Durable);
            EXPECT_STREQ(c.says, "") << "no error";
        } catch (const FileWriteError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
            EXPECT_EQ(text.rfind("cannot write " + target_.string(), 0), 0u) << text;
            EXPECT_EQ(e.code(), EIO);
        }
        EXPECT_EQ(Read(target_), c.content);
        EXPECT_EQ(Names(dir_), std::set<std::string>{"prefs.json"});
    }
    Watch(target_, EIO, EIO);
    EXPECT_THROW(SyncFile(target_), FileWriteError);
    EXPECT_THROW(SyncDirectory(dir_), FileWriteError);
    Watch(target_, EINVAL, EINVAL);
    EXPECT_NO_THROW(SyncFile(target_));
    EXPECT_NO_THROW(SyncDirectory(dir_));
}

}  // namespace
}  // namespace virel::test
