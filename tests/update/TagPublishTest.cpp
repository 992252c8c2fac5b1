// Content tags: the publishing command's tags file and --tag rules, the
// sidecar "ver.tags" they make, and how a client checks it.

#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"
#include "tests/update/TestSupport.h"
#include "update/ContentTrust.h"
#include "update/SigningKey.h"
#include "update/TagFetch.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;

// Runs quillan-publish on a small directory and reads back what it wrote, then passes the version
// list and its tag sidecar to CheckTagList in the test's own process, as a client would. The
// sidecar is checked against the exact bytes of the list it was published with, so the tests keep
// the two texts together and alter one at a time. The arguments here are raw shell text, so
// callers quote patterns themselves, and error output is merged into the result so that messages
// can be matched. Tag settings are parsed directly, without the command.
quillan_test::CommandResult Publish(const std::string& args) {
    return quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-publish " + args + " 2>&1");
}

class TagPublish : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"boot.json", "level1.bundle", "level1.scene", "level2.bundle", "level3.bundle"})
            testing::WriteFile(dir() / name, std::string("content of ") + name);
        testing::WriteFile(tmp / "tags", "# levels after the first come later\nlevel2 level2.*\n\nlevel3\tlevel3.*  \n"
                                         "late level[23].bundle\nnone nothing.*\n");
    }
    fs::path dir() const { return tmp / "pub"; }
    testing::TempDir tmp;
};

TEST_F(TagPublish, TagsGoToASidecarAndLeaveTheListAsItWas) {
    // A first run without rules gives the version list to compare with. The tagged run uses the
    // same content version, so any difference would come from the tags.
    auto plain = Publish(dir().string() + " --content-version 3");
    ASSERT_EQ(plain.code, 0) << plain.out;
    const std::string ver = testing::ReadFile(dir() / "ver");
    EXPECT_FALSE(fs::exists(dir() / TagList::Filename));

    auto tagged = Publish(dir().string() + " --content-version 3 --tags " + (tmp / "tags").string() +
                          " --tag level1 'level1.*'");
    ASSERT_EQ(tagged.code, 0) << tagged.out;
    EXPECT_EQ(testing::ReadFile(dir() / "ver"), ver);
    // The counts add up to more than the five files because level2.bundle and level3.bundle each
    // carry two tags, their own and "late". boot.json is the untagged one.
    EXPECT_NE(tagged.out.find("tags: late (2 files) level1 (2 files) level2 (1 file) level3 (1 file); 1 untagged "
                              "file required, listed in ver.tags"),
              std::string::npos)
        << tagged.out;
    EXPECT_NE(tagged.out.find("tags:6: tag none pattern \"nothing.*\" matches no published file"), std::string::npos)
        << tagged.out;

    std::string why;
    auto tags = CheckTagList(testing::ReadFile(dir() / TagList::Filename), ver, nullptr, &why);
    ASSERT_TRUE(tags) << why;
    EXPECT_EQ(tags->version, 3);
    EXPECT_FALSE(tags->isSigned());
    // A file is needed if it has no tag or if at least one of its tags is wanted. An unknown tag
    // therefore gives the same result as none: boot.json alone.
    struct Case {
        std::set<std::string> wanted;
        std::vector<std::string> needed;
    } cases[] = {
        {{}, {"boot.json"}},
        {{"level1"}, {"boot.json", "level1.bundle", "level1.scene"}},
        {{"level3"}, {"boot.json", "level3.bundle"}},
        {{"late", "level1"}, {"boot.json", "level1.bundle", "level1.scene", "level2.bundle", "level3.bundle"}},
        {{"unknown"}, {"boot.json"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> needed;
        // Names are collected in the order of the version list and compared as vectors, so the
        // expected names must be in that order too.
        for (const VFile& r : Versions::ReadVersions(dir() / "ver"))
            if (r.name != Versions::Dataname && tags->Needed(r.name, c.wanted)) needed.push_back(r.name);
        EXPECT_EQ(needed, c.needed) << c.wanted.size();
    }

    auto listed = Publish("--list " + (dir() / TagList::Filename).string());
    EXPECT_EQ(listed.code, 0);
    EXPECT_NE(listed.out.find("level2.bundle\tlate\tlevel2\n"), std::string::npos) << listed.out;

    // Published again without rules: no sidecar of the earlier list stays.
    ASSERT_EQ(Publish(dir().string() + " --content-version 4").code, 0);
    EXPECT_FALSE(fs::exists(dir() / TagList::Filename));
}

TEST_F(TagPublish, BadRulesAreRefusedBeforeAnythingIsWritten) {
    // The first rule is valid and the second is not, which shows that one bad line refuses the
    // whole file.
    testing::WriteFile(tmp / "bad", "level1 level1.*\nlev/el level2.*\n");
    testing::WriteFile(tmp / "lone", "level1\n");
    // The expected code is 1 when the tags file is missing or its content is wrong, and 2 when the
    // command line itself is.
    struct Case {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"--tags " + (tmp / "bad").string(), 1, "bad:2: tag \"lev/el\" is not made of letters"},
        {"--tags " + (tmp / "lone").string(), 1, "lone:1: tag level1 has no file pattern"},
        {"--tags " + (tmp / "missing").string(), 1, "no such file"},
        {"--tag 'a/b' '*'", 2, "is not made of letters"},
        {"--tag level1", 2, "--tag needs a tag and a file pattern"},
        {"--tags", 2, "--tags needs a tags file"},
    };
    for (const auto& c : cases) {
        auto r = Publish(dir().string() + " --content-version 1 " + c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
        // The cases share one directory, so a list written by one of them would also fail those
        // after it.
        EXPECT_FALSE(fs::exists(dir() / "ver")) << c.args;
    }
}

TEST_F(TagPublish, ASignedTagListIsUsedOnlyForItsOwnListAndKey) {
    const fs::path key = tmp / "key";
    ASSERT_EQ(Publish("--generate-key " + key.string()).code, 0);
    auto r = Publish(dir().string() + " --content-version 2 --sign-key " + key.string() + " --tags " +
                     (tmp / "tags").string());
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string ver = testing::ReadFile(dir() / "ver");
    const std::string text = testing::ReadFile(dir() / TagList::Filename);
    ContentTrust trust;
    trust.AddPublicKeyFile(key.string() + ".pub");
    ContentTrust other;
    other.AddKey(SigningKey::Generate());

    std::string moved = text;
    // Both strings are 24 characters long, so only the tag changes and the rest of the signed text
    // stays in place.
    moved.replace(moved.find("tag level2 level2.bundle"), 24, "tag level1 level2.bundle");
    // The text is cut where "key " begins, which leaves the tag lines without their signature.
    std::string unsignedText = text.substr(0, text.find("key "));
    std::string otherVer = ver;
    // Flipping one bit of the first character is enough to make it a different list.
    otherVer[0] ^= 1;
    // The last four cases pass no trust, so they are refused for their form and not for a missing
    // signature. The repeated level2 line is appended after level3, which is why it is not
    // adjacent to the first.
    struct Case {
        std::string name, text, ver;
        const ContentTrust* trust;
        std::string why;  // empty: used
    } cases[] = {
        {"signed", text, ver, &trust, ""},
        {"signed, no trust", text, ver, nullptr, ""},
        {"a tag moved", moved, ver, &trust, "is not one of a trusted key"},
        {"another key", text, ver, &other, "is not one of a trusted key"},
        {"signature cut off", unsignedText, ver, &trust, "it is not signed"},
        {"unsigned, no trust", unsignedText, ver, nullptr, ""},
        {"another list", text, otherVer, &trust, "belongs to another version list"},
        {"text after the signature", text + "tag x y\n", ver, &trust, "text after the signature"},
        {"a tag twice", unsignedText + "tag level2 level2.bundle\n", ver, nullptr, "are not on adjacent lines"},
        {"no line feed", unsignedText + "tag x y", ver, nullptr, "does not end with a line feed"},
        {"unknown line", unsignedText + "want x\n", ver, nullptr, "unknown line"},
        {"later format", "quillan-tags 2\n", ver, nullptr, "format 2 is not known"},
    };
    for (const auto& c : cases) {
        std::string why;
        auto list = CheckTagList(c.text, c.ver, c.trust, &why);
        if (c.why.empty()) {
            EXPECT_TRUE(list) << c.name << ": " << why;
        } else {
            EXPECT_FALSE(list) << c.name;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
    }
}

TEST(TagSetting, CommaSeparatedTagsOrAClearError) {
    std::string why;
    // The space after the comma is dropped and the second level1 folds into the set.
    EXPECT_EQ(ParseTagSetting("level1, level2,level1", &why), (std::set<std::string>{"level1", "level2"}));
    EXPECT_TRUE(why.empty());
    for (const char* bad : {"", "level1,", "a b", "lev/el"}) {
        // One bad entry empties the whole result: "level1," does not yield level1. The message is
        // what tells the caller that the setting was wrong.
        EXPECT_TRUE(ParseTagSetting(bad, &why).empty()) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

}  // namespace
}  // namespace pravel
