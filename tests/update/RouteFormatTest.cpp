// The pieces of the smaller routes without a server: zstd frames (compressed
// forms and deltas, decoded into a file), the sidecar "ver.routes" as text,
// and publishing them with quillan-publish (--patch-from, --list, --plan).

#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"
#include "tests/update/ContentFiles.h"
#include "tests/update/TestSupport.h"
#include "update/RouteBuilder.h"
#include "update/RouteList.h"
#include "update/Sha256.h"
#include "update/SigningKey.h"
#include "update/Utility.h"
#include "update/ZstdCodec.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Tests the routes in layers: frames are encoded to a file and decoded again, a route list is
// written as text and parsed back, and at last the tool publishes a folder whose list is compared
// with the frames on disk. Bytes lends the codec a view of a string without copying it, so the
// string must outlive the call. Edited makes the small differences that a delta should encode
// cheaply. The PublishRoutes fixture leaves version 2 unpublished, so its tests run the tool
// before they load a list.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Overwrites 64 bytes at offset 100 and then at each further step of "every", keeping the length;
// the loop bound keeps each edit inside the string. A 3 MiB string with a step of 300000 gets 11
// edits, the last at 3000100, so 704 bytes change at most. A step of 0 would never end.
std::string Edited(std::string s, std::size_t every, char with) {
    for (std::size_t at = 100; at + 64 < s.size(); at += every) s.replace(at, 64, std::string(64, with));
    return s;
}

quillan_test::CommandResult Publish(const std::string& args) {
    return quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-publish " + args + " 2>&1");
}

TEST(ZstdFrames, CompressedFormsAndDeltasDecodeToTheFileExactly) {
    testing::TempDir tmp;
    const std::string base = testing::RandomBytes(3 << 20, 5);
    struct Case {
        const char* what;
        std::string file;
        bool delta;
    } cases[] = {
        {"empty file", "", false},
        {"text", std::string(200000, 'a') + "tail", false},
        {"scattered edits of a 3 MiB file", Edited(base, 300000, 'x'), true},
        {"a file that grew", base + testing::RandomBytes(1000, 6), true},
        {"an empty file from a base", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Zstd::Encoded frame = c.delta ? Zstd::Delta(Bytes(base), Bytes(c.file), tmp / "frame", 3)
                                      : Zstd::Compress(Bytes(c.file), tmp / "frame", 3);
        // The length and CRC-32 returned by the encoder describe the frame on disk, not the file
        // it decodes to; a route list carries the same two values for a client to check.
        EXPECT_EQ(frame.length, static_cast<std::int64_t>(fs::file_size(tmp / "frame")));
        EXPECT_EQ(frame.crc32, Utility::GetFileCRC32Hash((tmp / "frame").string()));
        // The base is random and does not compress, so a delta that failed to match it would be
        // about 3 MiB; staying under 65536 bytes shows that the unchanged stretches are copied
        // from the base.
        if (c.delta && !c.file.empty()) { EXPECT_LT(frame.length, 64 << 10) << "the base is matched"; }
        // A compressed form decodes with an empty base. All cases share one output path, and the
        // last, an empty file, follows an output of 3146728 bytes, so anything left over from the
        // earlier decoding would show in the comparison.
        Zstd::Decoded out = Zstd::Decode(tmp / "frame", c.delta ? Bytes(base) : Bytes(""), tmp / "out",
                                         static_cast<std::int64_t>(c.file.size()), true);
        EXPECT_TRUE(ReadFile(tmp / "out") == c.file);
        EXPECT_EQ(out.crc32, Utility::GetCRC32Hash(std::string_view(c.file)));
        EXPECT_EQ(out.sha256, Sha256::Of(c.file));
    }
}

TEST(ZstdFrames, ADamagedFrameOrTheWrongBaseIsCaught) {
    testing::TempDir tmp;
    const std::string base = testing::RandomBytes(1 << 20, 1);
    const std::string file = Edited(base, 100000, 'y');
    Zstd::Encoded frame = Zstd::Delta(Bytes(base), Bytes(file), tmp / "frame", 3);
    const std::string good = ReadFile(tmp / "frame");
    const std::string crc = Utility::GetCRC32Hash(std::string_view(file));
    // The file has edits at 100, 100100, 200100 and so on; this base also differs at 50100, 150100
    // and the like, where the file still equals the true base. A delta copying those stretches
    // brings in the wrong bytes.
    const std::string otherBase = Edited(base, 50000, 'q');
    struct Case {
        const char* what;
        std::string frame;
        const std::string* base;
        std::int64_t length;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), &base, static_cast<std::int64_t>(file.size())},
        {"a byte flipped", [&] { std::string f = good; f[f.size() / 2] ^= 1; return f; }(), &base,
         static_cast<std::int64_t>(file.size())},
        {"data after the frame", good + "junk", &base, static_cast<std::int64_t>(file.size())},
        {"another base", good, &otherBase, static_cast<std::int64_t>(file.size())},
        {"longer than listed", good, &base, static_cast<std::int64_t>(file.size()) - 1},
        {"shorter than listed", good, &base, static_cast<std::int64_t>(file.size()) + 1},
        {"not a frame", "plain text, not zstd", &base, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(tmp / "bad", c.frame);
        bool caught = false;
        try {
            // Damage may surface in two ways, and either counts: the decoder throws CodecError, or
            // it finishes with a file whose CRC-32 differs. A caller therefore has to compare the
            // CRC-32 even when decoding succeeds. An exception of another type fails the test.
            Zstd::Decoded out = Zstd::Decode(tmp / "bad", Bytes(*c.base), tmp / "out", c.length, false);
            caught = out.crc32 != crc;  // decodes, but not to the file: the CRC-32 says so
        } catch (const Zstd::CodecError&) {
            caught = true;
        }
        EXPECT_TRUE(caught);
    }
    EXPECT_GT(frame.length, 0);
}

TEST(RouteListText, ReadsBackWhatItWritesAndRefusesAnythingElse) {
    RouteList list;
    list.version = 7;
    list.listLength = 131;
    list.listSha256 = std::string(64, 'a');
    // The name holds both a folder and a space, so reading must not cut it at the space. This file
    // has a compressed form and a delta; the one added after it has an empty SHA-256, which the
    // text spells as "-".
    RoutedFile f{"dir/a b.bundle", 1000, "0badcafe", std::string(64, 'b'), {}};
    f.objects.push_back({false, 0, 0, "", 400, "00000001"});
    f.objects.push_back({true, 6, 990, "12345678", 40, "00000002"});
    list.files.push_back(f);
    list.files.push_back({"c.json", 5, "00000003", "", {{false, 0, 0, "", 3, "00000004"}}});
    for (bool sign : {false, true}) {
        SCOPED_TRACE(sign ? "signed" : "unsigned");
        // Signing changes the copy alone, so "list" stays unsigned for the damaged texts built
        // from it further down.
        RouteList copy = list;
        SigningKey key = SigningKey::Generate();
        if (sign) copy.Sign(key);
        std::string signedPart;
        RouteList back = RouteList::Parse(copy.Text(), &signedPart);
        EXPECT_EQ(back.Text(), copy.Text());
        ASSERT_EQ(back.files.size(), 2u);
        EXPECT_EQ(back.files[0].name, "dir/a b.bundle");
        EXPECT_EQ(back.files[0].objects[1].baseVersion, 6);
        EXPECT_EQ(back.files[1].sha256, "");
        // A delta's path joins the file name, the CRC-32 of its base and the CRC-32 of the frame,
        // so deltas from different bases do not collide.
        EXPECT_EQ(RouteList::ObjectPath(back.files[0], back.files[0].objects[1]), "routes/dir/a b.bundle.12345678.00000002.zst");
        // Parse hands back the exact text that the signature covers; verifying must use that part,
        // not the whole text, which also holds the signature.
        if (sign) { EXPECT_TRUE(key.Verify(signedPart, back.signature)); }
    }
    const std::string good = list.Text();
    // Changes the first occurrence only. The searched text has to exist in the good list, or
    // std::string::replace throws out_of_range before any case is tried.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Each row spoils a text that the unsigned pass above has read successfully, so the refusal is
    // due to that one change. The "frame twice" row adds a second plain frame to c.json, the last
    // file in the list, with another CRC-32: the kind of frame may not repeat, whatever its
    // checksum.
    struct Bad {
        const char* what;
        std::string text;
    } bad[] = {
        {"empty", ""},
        {"other format", replaced("quillan-routes 1", "quillan-routes 2")},
        {"not a route list", replaced("quillan-routes", "quillan-signed-list")},
        {"no line feed at the end", good.substr(0, good.size() - 1)},
        {"frame before any file", replaced("version 7\nlist", "version 7\nzstd 1 00000001\nlist")},
        {"upper-case CRC-32", replaced("0badcafe", "0BADCAFE")},
        {"negative length", replaced("zstd 400", "zstd -400")},
        {"bad name", replaced("c.json", "../c.json")},
        {"file twice", good + "file 5 00000003 - c.json\n"},
        {"frame twice", good + "zstd 3 00000005\n"},
        {"unknown line", good + "chunk 1 2\n"},
        {"key without signature", good + "key 0123456789abcdef\n"},
        {"text after the signature",
         [&] {
             RouteList s = list;
             s.Sign(SigningKey::Generate());
             return s.Text() + "zstd 1 00000001\n";
         }()},
    };
    for (const auto& b : bad) EXPECT_THROW(RouteList::Parse(b.text), RouteListError) << b.what;
}

class PublishRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        // Each file leads to a different choice: big.bin is incompressible but barely edited,
        // text.txt compresses and grows, random.bin is incompressible and wholly replaced, and
        // same.txt compresses but does not change.
        v1 = {{"big.bin", testing::RandomBytes(2 << 20, 1)},
              {"text.txt", std::string(100000, 't')},
              {"random.bin", testing::RandomBytes(100000, 2)},
              {"same.txt", std::string(5000, 's')}};
        v2 = v1;
        // Six edits of 64 bytes, at 100 up to 2000100, so at most 384 of 2097152 bytes differ from
        // version 1.
        v2["big.bin"] = Edited(v1["big.bin"], 400000, 'z');
        v2["text.txt"] = std::string(100000, 't') + "more";
        v2["random.bin"] = testing::RandomBytes(100000, 3);
        testing::Publish(tmp / "v1", v1, 1);
        // Version 2 is written as loose files only; "ver", "res" and the routes come from the tool
        // run in each test.
        for (const auto& [name, content] : v2) WriteFile(tmp / "v2" / name, content);
    }
    testing::TempDir tmp;
    testing::Files v1, v2;
};

TEST_F(PublishRoutes, WritesFormsAndDeltasWhereSmallerAndLeavesTheRestAlone) {
    auto r = Publish((tmp / "v2").string() + " --content-version 2 --compress-level 3 --patch-from " +
                     (tmp / "v1").string());
    ASSERT_EQ(r.code, 0) << r.out;
    // The two are text.txt and same.txt; neither random file shrinks under compression.
    EXPECT_NE(r.out.find("routes: 2 compressed forms"), std::string::npos) << r.out;
    RouteList routes = RouteList::Load(tmp / "v2" / RouteList::Filename);
    EXPECT_EQ(routes.version, 2);
    EXPECT_FALSE(routes.Find("random.bin")) << "incompressible and wholly changed: plain only";
    ASSERT_TRUE(routes.Find("big.bin"));
    EXPECT_EQ(routes.Find("big.bin")->objects.size(), 1u) << "random data: the delta only";
    EXPECT_TRUE(routes.Find("big.bin")->objects[0].delta);
    EXPECT_LT(routes.Find("big.bin")->objects[0].length, 20000);
    ASSERT_TRUE(routes.Find("same.txt"));
    for (const auto& o : routes.Find("same.txt")->objects) EXPECT_FALSE(o.delta) << "unchanged: no delta";
    // Every listed frame is there with its length and CRC-32.
    for (const auto& f : routes.files)
        for (const auto& o : f.objects) {
            fs::path frame = tmp / "v2" / RouteList::ObjectPath(f, o);
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(frame)), o.length);
            EXPECT_EQ(Utility::GetFileCRC32Hash(frame.string()), o.crc32);
        }
    // The plain files and "ver" are what a publication without routes writes.
    std::string ver = ReadFile(tmp / "v2" / "ver");
    testing::TempDir plain;
    for (const auto& [name, content] : v2) WriteFile(plain / name, content);
    // With --no-compress and no --patch-from there is nothing to route, which makes this the plain
    // publication to compare with byte for byte.
    ASSERT_EQ(Publish(plain.path().string() + " --content-version 2 --no-compress").code, 0);
    EXPECT_EQ(ReadFile(plain / "ver"), ver);
    EXPECT_EQ(ReadFile(plain / "res"), ReadFile(tmp / "v2" / "res"));
    EXPECT_FALSE(fs::exists(plain / RouteList::Filename));
    EXPECT_FALSE(fs::exists(plain / RouteList::Folder));

    auto list = Publish("--list " + (tmp / "v2" / RouteList::Filename).string());
    ASSERT_EQ(list.code, 0) << list.out;
    EXPECT_NE(list.out.find("big.bin\tplain 2097152\tdelta from v1 ("), std::string::npos) << list.out;

    auto plan = Publish("--plan 1 " + (tmp / "v2").string() + " --patch-from " + (tmp / "v1").string());
    ASSERT_EQ(plan.code, 0) << plan.out;
    // Three of the four files differ between the versions; same.txt is the one left out.
    EXPECT_NE(plan.out.find("update from version 1 to 2: 3 files"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("big.bin\tdelta from v1\t"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("random.bin\tplain\t100000 bytes"), std::string::npos) << plan.out;
    EXPECT_EQ(plan.out.find("same.txt"), std::string::npos) << "unchanged files are not downloaded";
}

TEST_F(PublishRoutes, TheBaseComesFromResAndStaleFramesGo) {
    // The earlier folder without its loose copy of big.bin: read from its "res".
    fs::remove(tmp / "v1" / "big.bin");
    ASSERT_EQ(Publish((tmp / "v2").string() + " --content-version 2 --patch-from " + (tmp / "v1").string()).code, 0);
    RouteList routes = RouteList::Load(tmp / "v2" / RouteList::Filename);
    ASSERT_TRUE(routes.Find("big.bin"));
    // The delta is the first entry because big.bin has no compressed form. This reference points
    // into the list loaded here, which outlives the next publication and so can still name the old
    // frame afterwards.
    const RouteObject& delta = routes.Find("big.bin")->objects[0];
    ASSERT_TRUE(delta.delta);
    // The checksum of the original content shows that the copy read out of "res" is the same base
    // as the removed loose file.
    EXPECT_EQ(delta.baseCrc32, Utility::GetCRC32Hash(std::string_view(v1["big.bin"])));
    // Published again without --patch-from: the deltas are gone with their
    // frames; the folder "routes/" is the tool's own, not a left-out one.
    auto again = Publish((tmp / "v2").string() + " --content-version 3 --strict");
    // Under --strict a left-out sub-folder would make the run fail, so success already shows that
    // "routes/" is not taken for one.
    ASSERT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(again.out.find("sub-folders"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(tmp / "v2" / RouteList::ObjectPath(*routes.Find("big.bin"), delta)));
    for (const auto& f : RouteList::Load(tmp / "v2" / RouteList::Filename).files)
        for (const auto& o : f.objects) EXPECT_FALSE(o.delta);

    struct Bad {
        const char* args;
        const char* says;
    } bad[] = {
        {"--compress-level 0", "--compress-level needs a level from 1 to 19"},
        {"--patch-from /nonexistent", "is not a directory"},
        {"--plan 9 --patch-from V1", "no --patch-from folder holds version 9"},
    };
    // V1 stands for the version 1 folder, whose path is known only at run time. No row gives
    // --content-version, yet the output has to name the row's own mistake. Version 9 finds no
    // match because that folder holds version 1.
    for (const auto& b : bad) {
        std::string args = b.args;
        if (auto at = args.find("V1"); at != std::string::npos) args.replace(at, 2, (tmp / "v1").string());
        auto r = Publish((tmp / "v2").string() + " " + args);
        EXPECT_NE(r.code, 0) << b.args;
        EXPECT_NE(r.out.find(b.says), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace pravel
