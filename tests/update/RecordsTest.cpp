/*
 * Checks the binary files behind a content update, from single length-prefixed strings up to the
 * merge of downloads into the data file. Inputs are either written byte by byte through ListBytes,
 * which lets a case be malformed, or published with BuildVersions, and are then read back through
 * Versions and VDisk. Versions keeps its tables in static state, so the fixture resets it on both
 * sides of a test. The merge tests build on that fixture: they need the server's list and the old
 * data file loaded, and the loose downloads on disk, before they merge.
 */
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "tests/update/TestSupport.h"
#include "update/BinaryIO.h"
#include "update/Utility.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A list row exactly as it will be written. Nothing is checked here, so negative lengths and
// forbidden names can reach the reader.
struct Rec {
    std::string name;
    std::int64_t len;
    std::string hash;
};

// The count is taken separately from the rows so that the two can disagree, as in a list claiming
// 1000000 records and holding one. The version goes first because LoadVersion needs just those
// four bytes.
std::string ListBytes(std::int32_t version, std::int32_t count, const std::vector<Rec>& recs) {
    BinaryWriter w;
    w.WriteInt32(version);
    w.WriteInt32(count);
    for (const auto& r : recs) {
        w.WriteString(r.name);
        w.WriteInt64(r.len);
        w.WriteString(r.hash);
    }
    return w.data();
}

std::string Crc(const std::string& s) { return Utility::GetCRC32Hash(std::string_view(s)); }

class Records : public ::testing::Test {
protected:
    // The tables are static and outlive the fixture object; without the reset a list loaded by one
    // test would answer lookups in the next.
    void SetUp() override { Versions::Reset(); }
    void TearDown() override { Versions::Reset(); }
    // Publishes `files` (name -> content) into dir and returns dir.
    fs::path Publish(const std::vector<std::pair<std::string, std::string>>& files, int version,
                     const std::string& sub = "pub") {
        fs::path out = tmp / sub;
        std::vector<std::string> names;
        // The order of the pairs is passed on to BuildVersions, and the offset test relies on
        // records coming back in that order.
        for (const auto& [name, content] : files) {
            WriteFile(out / name, content);
            names.push_back(name);
        }
        // With no files the loop writes nothing, so this call is what creates the directory.
        fs::create_directories(out);
        Versions::BuildVersions(out, names, version);
        return out;
    }
    TempDir tmp;
};

// Each prefix byte carries seven bits, lowest group first, with the high bit set while more
// follow. So 127 fits in one byte, 128 becomes 80 01, 16383 is ff 7f, and 16384 needs a third
// byte: 80 80 01. The lengths sit on both sides of each step.
TEST(BinaryIO, StringPrefixIsSevenBitGroups) {
    struct Case {
        std::size_t len;
        // The explicit sizes in these literals matter for the first one: built from a plain C
        // string, a zero byte would end it and leave an empty prefix.
        std::string prefix;
    } cases[] = {{0, std::string("\x00", 1)},
                 {127, std::string("\x7f", 1)},
                 {128, std::string("\x80\x01", 2)},
                 {16383, std::string("\xff\x7f", 2)},
                 {16384, std::string("\x80\x80\x01", 3)}};
    for (const auto& c : cases) {
        BinaryWriter w;
        w.WriteString(std::string(c.len, 'x'));
        EXPECT_EQ(w.data().substr(0, c.prefix.size()), c.prefix) << c.len;
        EXPECT_EQ(w.data().size(), c.prefix.size() + c.len);
        BinaryReader r(w.data(), "mem");
        EXPECT_EQ(r.ReadString().size(), c.len);
        // Nothing may be left over; a reader that took too few bytes would pass the size check on
        // a string but misread the next field.
        EXPECT_EQ(r.remaining(), 0);
    }
}

// Input that runs out must throw instead of giving a partial value. The last prefix decodes to
// 2^32 - 1, which no signed 32-bit length can hold.
TEST(BinaryIO, ReaderStopsAtItsEnd) {
    struct Case {
        const char* what;
        // The literal for the second case is split after \x05 because a hex escape would otherwise
        // swallow the letters a and b as further digits. It promises five bytes and supplies two.
        std::string bytes;
        bool asInt;
    } cases[] = {
        {"short int", std::string("\x01\x02", 2), true},
        {"prefix past the end", std::string("\x05" "ab", 3), false},
        {"unterminated prefix", std::string("\x80\x80", 2), false},
        {"prefix over 2^31", std::string("\xff\xff\xff\xff\x0f", 5), false},
    };
    for (const auto& c : cases) {
        BinaryReader r(c.bytes, "mem");
        if (c.asInt)
            EXPECT_THROW(r.ReadInt32(), IOException) << c.what;
        else
            EXPECT_THROW(r.ReadString(), IOException) << c.what;
    }
}

// The checks return text that is empty when the value is acceptable, hence the comparison of
// empty() with ok. Dots are refused only as a whole component, so "..a" passes while "a/../../x"
// does not; "a//b" and "a/" fail for their empty component.
TEST(RecordNames, OnlyPlainRelativePathsPass) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {{"a.bundle", true},   {"dir/a.bundle", true}, {"", false},        {"/etc/passwd", false},
                 {"../x", false},      {"a/../../x", false},   {"a\\b", false},    {"a//b", false},
                 {"./a", false},       {"a/", false},          {"C:x", false},     {"a\nb", false},
                 {"..a", true}};
    for (const auto& c : cases) EXPECT_EQ(CheckRecordName(c.name).empty(), c.ok) << "\"" << c.name << "\"";
    // A component longer than file systems allow could never be saved.
    EXPECT_TRUE(CheckRecordName("d/" + std::string(255, 'x')).empty());
    // The limit applies to one component, not to the whole name: "d/" plus 255 characters is 257
    // long and passes, while 256 in either the last or the first component fails.
    EXPECT_FALSE(CheckRecordName("d/" + std::string(256, 'x')).empty());
    EXPECT_FALSE(CheckRecordName(std::string(256, 'x') + "/a").empty());
    EXPECT_TRUE(CheckRecordHash("cbf43926").empty());
    EXPECT_FALSE(CheckRecordHash("").empty());
    EXPECT_FALSE(CheckRecordHash("../x").empty());
    EXPECT_FALSE(CheckRecordHash("ab/cd").empty());
}

// A missing or empty file quietly means version -1, but one to three bytes is a damaged file and
// also logs an exception. Four bytes suffice: 07 00 00 00 is read low byte first as 7, whatever
// follows it.
TEST_F(Records, LoadVersionOfMissingEmptyShortAndWholeFiles) {
    struct Case {
        const char* what;
        // nullopt means that no file exists, which is a different case from a file of zero bytes.
        std::optional<std::string> bytes;
        std::int32_t version;
        bool logsException;
    } cases[] = {
        {"none", std::nullopt, -1, false},
        {"empty", std::string(), -1, false},
        {"one byte", std::string("\x01", 1), -1, true},
        {"three bytes", std::string("\x01\x02\x03", 3), -1, true},
        {"four bytes", std::string("\x07\x00\x00\x00", 4), 7, false},
        {"a whole list", ListBytes(12, 0, {}), 12, false},
    };
    for (const auto& c : cases) {
        fs::path p = tmp / "ver";
        // All cases share one path, so a leftover file would give the case without bytes something
        // to read.
        fs::remove(p);
        if (c.bytes) WriteFile(p, *c.bytes);
        // A new capture for each case keeps an exception logged earlier from counting again.
        virel::LogCapture log;
        EXPECT_EQ(Versions::LoadVersion(p), c.version) << c.what;
        bool logged = false;
        for (const auto& line : log.Lines()) logged |= line.level == virel::LogLevel::Exception;
        EXPECT_EQ(logged, c.logsException) << c.what;
    }
}

// Most cases start with a valid "res" row and put the fault in the second, so a reader that filled
// its table row by row would already have stored something when it threw. In "string past the end"
// the prefix announces 127 bytes and three follow; in "short record" the eight-byte length has
// only two.
TEST_F(Records, DamagedListsAreRejectedBeforeAnythingIsTouched) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"count beyond the bytes", ListBytes(1, 1000000, {{"res", 1, "aa"}})},
        {"negative count", ListBytes(1, -1, {})},
        {"negative length", ListBytes(1, 2, {{"res", 1, "aa"}, {"a", -5, "aa"}})},
        {"string past the end", ListBytes(1, 1, {}) + std::string("\x7f" "abc")},
        {"absolute name", ListBytes(1, 2, {{"res", 1, "aa"}, {"/tmp/evil", 1, "aa"}})},
        {"dot-dot name", ListBytes(1, 2, {{"res", 1, "aa"}, {"../evil", 1, "aa"}})},
        {"dot-dot inside", ListBytes(1, 2, {{"res", 1, "aa"}, {"sub/../../evil", 1, "aa"}})},
        {"backslash", ListBytes(1, 2, {{"res", 1, "aa"}, {"..\\evil", 1, "aa"}})},
        {"empty name", ListBytes(1, 2, {{"res", 1, "aa"}, {"", 1, "aa"}})},
        {"hash as a path", ListBytes(1, 2, {{"res", 1, "aa"}, {"a", 1, "../x"}})},
        {"reserved name", ListBytes(1, 2, {{"res", 1, "aa"}, {"ver", 1, "aa"}})},
        {"res after the first", ListBytes(1, 2, {{"a", 1, "aa"}, {"res", 1, "aa"}})},
        {"duplicate", ListBytes(1, 3, {{"res", 1, "aa"}, {"a", 1, "aa"}, {"a", 1, "aa"}})},
        {"short record", ListBytes(1, 2, {{"res", 1, "aa"}}) + std::string("\x01" "a\x01\x02", 4)},
    };
    fs::path dir = tmp / "dlc";
    fs::create_directories(dir);
    for (const auto& c : cases) {
        WriteFile(dir / "ver", c.bytes);
        EXPECT_THROW(Versions::LoadVersions(dir / "ver", true), IOException) << c.what;
        // The whole list has to be checked before the update table receives a row.
        EXPECT_TRUE(Versions::updateData().empty()) << c.what;
    }
    // From dlc, both "../evil" and "sub/../../evil" lead to this path.
    EXPECT_FALSE(fs::exists(tmp / "evil"));
    // Unlike LoadVersion, which answers -1, loading the full list treats a missing file as an
    // error.
    EXPECT_THROW(Versions::LoadVersions(dir / "missing", false), IOException);
}

TEST_F(Records, ListsFillTheirTableAndMakeSubdirectories) {
    fs::path dir = tmp / "dlc";
    WriteFile(dir / "ver", ListBytes(5, 3, {{"res", 10, "aa"}, {"ui/panel.bundle", 3, "bb"}, {"a", 1, "cc"}}));
    virel::LogCapture log;
    auto list = Versions::LoadVersions(dir / "ver", false);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].name, "ui/panel.bundle");
    // Lists carry no offset field; -1 marks a record whose place in a data file is not known.
    EXPECT_EQ(list[1].offset, -1);
    // The directory is made next to the list, so a loose download of "ui/panel.bundle" finds its
    // parent in place.
    EXPECT_TRUE(fs::is_directory(dir / "ui"));
    // The second argument of LoadVersions picks the table: false fills the base one and leaves the
    // update one alone, true fills the update one.
    EXPECT_EQ(Versions::baseData().size(), 3u);
    EXPECT_TRUE(Versions::updateData().empty());
    EXPECT_TRUE(log.Contains("LoadVersions:5"));
}

// Four zero bytes are a count of 0. Loading succeeds, yet Exists() is false because it asks for
// files, and pos() is 4, directly behind the count.
TEST_F(Records, EmptyDiskHasOnlyItsCount) {
    WriteFile(tmp / "res", std::string("\0\0\0\0", 4));
    VDisk disk;
    ASSERT_TRUE(disk.Load(tmp / "res"));
    EXPECT_FALSE(disk.Exists());
    EXPECT_EQ(disk.pos(), 4);
    EXPECT_EQ(disk.len(), 0);
    // A missing file returns false without throwing, and the disk keeps the name of the one it
    // loaded before.
    EXPECT_FALSE(disk.Load(tmp / "none"));
    EXPECT_EQ(disk.name(), (tmp / "res").string());
}

// Empty files are placed beside large and small ones, so an offset that skipped or doubled a
// neighbour's length would cut the wrong bytes for the next file.
TEST_F(Records, OffsetsMatchTheBodiesForAnyMixOfSizes) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"a", "x"}, {"zero", ""}, {"big", testing::RandomBytes(70000, 1)}, {"zero2", ""}, {"c", "hello"}};
    fs::path out = Publish(files, 2);
    VDisk disk;
    ASSERT_TRUE(disk.Load(out / "res"));
    ASSERT_EQ(disk.files().size(), files.size());
    std::string res = ReadFile(out / "res");
    std::int64_t expectLen = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const VFile& r = disk.files()[i];
        EXPECT_EQ(r.id, static_cast<std::int64_t>(i));
        EXPECT_EQ(r.name, files[i].first);
        // Offsets count from the start of the data file, index included, not from pos().
        EXPECT_EQ(res.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.len)), files[i].second);
        EXPECT_EQ(r.hash, Crc(files[i].second));
        expectLen += r.len;
    }
    EXPECT_EQ(disk.len(), expectLen);
    // Index and bodies together account for every byte of the file.
    EXPECT_EQ(disk.pos() + disk.len(), static_cast<std::int64_t>(res.size()));

    auto list = Versions::LoadVersions(out / "ver", true);
    // The list has one row more than the disk: the first describes the data file itself, and its
    // length and hash cover the index as well as the bodies.
    ASSERT_EQ(list.size(), files.size() + 1);
    EXPECT_EQ(list[0].name, "res");
    EXPECT_EQ(list[0].len, static_cast<std::int64_t>(res.size()));
    EXPECT_EQ(list[0].hash, Crc(res));
    EXPECT_EQ(Versions::LoadVersion(out / "ver"), 2);
}

// Loading is all or nothing. A reader that cleared its records before checking the new file would
// fail here, because after each throw the two earlier records and the earlier name must still be
// there.
TEST_F(Records, DamagedDiskIsRejectedAndTheLoadedOneStays) {
    fs::path out = Publish({{"a", "aaaa"}, {"b", "bbbbbbbb"}}, 1);
    std::string good = ReadFile(out / "res");
    VDisk disk;
    ASSERT_TRUE(disk.Load(out / "res"));
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated body", good.substr(0, good.size() - 1)},
        {"truncated index", good.substr(0, 12)},
        {"huge count", std::string("\xff\xff\xff\x7f", 4) + good.substr(4)},
        {"negative count", std::string("\xff\xff\xff\xff", 4)},
    };
    for (const auto& c : cases) {
        // The damaged copy goes to its own path, so the name check can tell the two files apart.
        WriteFile(tmp / "bad", c.bytes);
        EXPECT_THROW(disk.Load(tmp / "bad"), IOException) << c.what;
        EXPECT_EQ(disk.files().size(), 2u) << c.what;
        EXPECT_EQ(disk.name(), (out / "res").string()) << c.what;
    }
}

// GetFile cuts its argument down to the last component and compares that with the full recorded
// name. "/some/dir/plain" becomes "plain" and is found; "ui/panel" becomes "panel", which is no
// recorded name, so a record with a directory is not found either way.
TEST_F(Records, LookupIsByTheLastPathComponent) {
    VDisk disk;
    disk.AddFile("ui/panel", 3, "aa");
    disk.AddFile("plain", 3, "bb");
    EXPECT_EQ(disk.GetFile("panel"), nullptr);
    EXPECT_EQ(disk.GetFile("ui/panel"), nullptr);
    ASSERT_NE(disk.GetFile("/some/dir/plain"), nullptr);
    EXPECT_EQ(disk.GetFile("/some/dir/plain")->hash, "bb");
    disk.AddFile("plain", 4, "cc");  // replaces the lookup, appends the record
    EXPECT_EQ(disk.GetFile("plain")->hash, "cc");
    // Three records for two names: files() keeps the replaced one.
    EXPECT_EQ(disk.files().size(), 3u);
    disk.Clear();
    EXPECT_FALSE(disk.Exists());
}

// Covers the three places a file can already be: the packaged list, the data file, then loose in
// the directory. Hashes compare without regard to case, and a packaged "res" is never new, even
// with another length and hash.
TEST_F(Records, IsNewDecidesInItsOrder) {
    fs::path dlc = tmp / "dlc";
    // Packaged list: p (len 3, hash upper case), and res.
    WriteFile(dlc / "ver.tmp", ListBytes(1, 2, {{"res", 99, "00"}, {"p", 3, "ABCDEF01"}}));
    // Passing false puts the rows in the base table, which is where IsNew looks for packaged
    // files.
    Versions::LoadVersions(dlc / "ver.tmp", false);
    // Disk holding d.
    fs::path pub = Publish({{"d", "ddd"}}, 1);
    // This data file lies outside dlc, yet dlc / "d" is found in it, because the disk is searched
    // by the last path component.
    ASSERT_TRUE(Versions::LoadDisk(pub / "res"));
    WriteFile(dlc / "loose", "12345");
    WriteFile(dlc / "wronglen", "123");

    struct Case {
        const char* what;
        std::string name;
        std::int64_t len;
        std::string hash;
        VerifyBy by;
        bool isNew;
    } cases[] = {
        {"packaged, hash in other case", "p", 3, "abcdef01", VerifyBy::Hash, false},
        {"packaged, other length", "p", 4, "abcdef01", VerifyBy::Hash, true},
        {"packaged res", "res", 1, "ff", VerifyBy::Hash, false},
        {"on the disk", "d", 3, Crc("ddd"), VerifyBy::Hash, false},
        {"on the disk, other hash", "d", 3, "00000000", VerifyBy::Hash, true},
        {"missing", "nothing", 1, "aa", VerifyBy::Hash, true},
        {"loose, right", "loose", 5, Crc("12345"), VerifyBy::Hash, false},
        {"loose, other content", "loose", 5, Crc("54321"), VerifyBy::Hash, true},
        {"loose, other content, by size", "loose", 5, Crc("54321"), VerifyBy::Size, false},
        {"loose, other length", "wronglen", 5, Crc("12345"), VerifyBy::Size, true},
    };
    for (const auto& c : cases) {
        // A static setting shared by all calls, so each case sets it anew. By size, "loose" with
        // the CRC of "54321" passes, since five bytes are all that is compared.
        Versions::verifyBy = c.by;
        EXPECT_EQ(Versions::IsNew(dlc / c.name, c.len, c.hash), c.isNew) << c.what;
    }
}

// The content directory after a packaged copy of v1, the server's v2 list
// read, and the loose downloads written.
class Merge : public Records {
protected:
    // The old "b" and the new one are both six bytes long, so only the hash tells them apart.
    // "gone" is in the old data file but not in the version 2 list, which makes it the file a
    // merge must drop.
    void SetUp() override {
        Records::SetUp();
        dlc = tmp / "dlc";
        fs::path v1 = Publish({{"a", "a1"}, {"b", "b1-old"}, {"gone", "zz"}, {"keep", "kkk"}}, 1, "v1");
        fs::create_directories(dlc);
        fs::copy_file(v1 / "res", dlc / "res");
        WriteFile(dlc / "ver", ListBytes(2, 4, {{"res", 1, "aa"}, {"a", 2, Crc("a1")}, {"b", 6, Crc("b2-new")},
                                               {"keep", 3, Crc("kkk")}}));
        Versions::LoadVersions(dlc / "ver", true);
        ASSERT_TRUE(Versions::LoadDisk(dlc / "res"));
        // Downloads wait beside the data file under their record name, which is where the merge
        // picks them up.
        WriteFile(dlc / "b", "b2-new");
        // Kept byte for byte so that failed merges can be shown to have changed nothing.
        oldRes = ReadFile(dlc / "res");
    }
    std::vector<VFile> Downloads() {
        VFile b;
        b.name = "b";
        b.len = 6;
        b.hash = Crc("b2-new");
        return {b};
    }
    // Reads the data file afresh instead of trusting loaded state, and checks each body against
    // its recorded CRC. The map sorts by name and folds duplicates, so tests about order or
    // repeats look at files() instead.
    std::map<std::string, std::string> DiskContents() {
        VDisk disk;
        EXPECT_TRUE(disk.Load(dlc / "res"));
        std::string res = ReadFile(dlc / "res");
        std::map<std::string, std::string> out;
        for (const auto& r : disk.files()) {
            EXPECT_EQ(Crc(res.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.len))), r.hash)
                << r.name;
            out[r.name] = res.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.len));
        }
        return out;
    }
    fs::path dlc;
    std::string oldRes;
};

TEST_F(Merge, DownloadsComeFirstKeptFilesAfterAndNoLooseFileStays) {
    Versions::UpdateDisk(dlc / "res", Downloads());
    VDisk disk;
    ASSERT_TRUE(disk.Load(dlc / "res"));
    std::vector<std::string> order;
    for (const auto& r : disk.files()) order.push_back(r.name);
    // "b" leads as the download; "a" and "keep" follow in their old order. "gone" is absent
    // because the update list no longer names it.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "keep"}));
    EXPECT_EQ(DiskContents(), (std::map<std::string, std::string>{{"a", "a1"}, {"b", "b2-new"}, {"keep", "kkk"}}));
    // The loose copy is deleted once its bytes are in the data file, and the temporary file has
    // taken the data file's place.
    EXPECT_FALSE(fs::exists(dlc / "b"));
    EXPECT_FALSE(fs::exists(dlc / "res.part"));
}

TEST_F(Merge, AVerifiedLooseFileLeftByAnInterruptedPassGoesIn) {
    // "a" changed on the server and was downloaded by a pass that died before
    // its merge; this pass only downloaded "b".
    WriteFile(dlc / "ver", ListBytes(3, 4, {{"res", 1, "aa"}, {"a", 6, Crc("a3-new")}, {"b", 6, Crc("b2-new")},
                                           {"keep", 3, Crc("kkk")}}));
    // Loaded again so that the merge goes by version 3: the "a" in the old data file no longer
    // matches its row, while the loose one does.
    Versions::LoadVersions(dlc / "ver", true);
    WriteFile(dlc / "a", "a3-new");
    Versions::UpdateDisk(dlc / "res", Downloads());
    EXPECT_EQ(DiskContents(), (std::map<std::string, std::string>{{"a", "a3-new"}, {"b", "b2-new"}, {"keep", "kkk"}}));
    EXPECT_FALSE(fs::exists(dlc / "a"));
}

TEST_F(Merge, AFailedMergeKeepsTheOldDataFileAndTheDownloads) {
    struct Case {
        const char* what;
        // Runs after a good "b" has been written, so each case starts from the same state and
        // spoils it in one way.
        std::function<void()> damage;
    } cases[] = {
        {"download missing", [&] { fs::remove(dlc / "b"); }},
        {"download of another length", [&] { WriteFile(dlc / "b", "short"); }},
    };
    for (const auto& c : cases) {
        WriteFile(dlc / "b", "b2-new");
        c.damage();
        // Empty stands for a missing file, for which there are no bytes to compare afterwards. The
        // other case leaves five bytes where the record says six.
        std::string before = fs::exists(dlc / "b") ? ReadFile(dlc / "b") : "";
        EXPECT_THROW(Versions::UpdateDisk(dlc / "res", Downloads()), IOException) << c.what;
        EXPECT_EQ(ReadFile(dlc / "res"), oldRes) << c.what;
        EXPECT_FALSE(fs::exists(dlc / "res.part")) << c.what;
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(dlc / "b"), before) << c.what;
        }
    }
}

TEST_F(Merge, ACopyWhoseSourceEndsEarlyIsAnError) {
    VFile kept = Versions::disk().files()[0];
    kept.len += 1000;  // claims more than the data file holds
    VDisk disk;
    // Update takes the kept records as given and copies by their offset and length. The source
    // running dry must surface before the old file is replaced or the download deleted.
    EXPECT_THROW(disk.Update(dlc / "res", Downloads(), {kept}), IOException);
    EXPECT_EQ(ReadFile(dlc / "res"), oldRes);
    EXPECT_TRUE(fs::exists(dlc / "b"));
}

// The kept list still contains the old "b". The download wins and the old record is skipped,
// giving "b", "a", "gone", "keep". "gone" survives here because Update does not consult the list;
// choosing what to keep happens in UpdateDisk.
TEST_F(Merge, AKeptFileWithAFreshDownloadIsWrittenOnce) {
    std::vector<VFile> saveFiles = Versions::disk().files();
    VDisk disk;
    disk.Update(dlc / "res", Downloads(), saveFiles);
    VDisk result;
    ASSERT_TRUE(result.Load(dlc / "res"));
    std::vector<std::string> order;
    for (const auto& r : result.files()) order.push_back(r.name);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "gone", "keep"}));
    EXPECT_EQ(DiskContents()["b"], "b2-new");
}

// "ok" exists and is valid, so each refusal is due to the second name. "ver" and "res" are the
// names of the list and the data file themselves.
TEST_F(Records, PublishingRejectsNamesThatCannotBeRecords) {
    fs::create_directories(tmp / "p");
    WriteFile(tmp / "p" / "ok", "1");
    for (std::string bad : {"../x", "ver", "res", "/abs", "ok\\x"})
        EXPECT_THROW(Versions::BuildVersions(tmp / "p", {"ok", bad}, 1), IOException) << bad;
    EXPECT_THROW(Versions::BuildVersions(tmp / "p", {"ok", "ok"}, 1), IOException);
    EXPECT_THROW(Versions::BuildVersions(tmp / "p", {"missing"}, 1), IOException);
    // None of the refusals may leave a half-built data file behind.
    EXPECT_FALSE(fs::exists(tmp / "p" / "res.part"));
}

}  // namespace
}  // namespace pravel
