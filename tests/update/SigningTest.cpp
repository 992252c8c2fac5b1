// Signed content lists: keys, the sidecar format, and every check a sidecar
// must pass, on content published the way quillan-publish publishes it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/RunCommand.h"
#include "tests/update/TestSupport.h"
#include "update/ContentTrust.h"
#include "update/Sha256.h"
#include "update/SignedList.h"
#include "update/SigningKey.h"
#include "update/Utility.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Fixed clock handed to Check as the current time, so the expiry cases give the same answer
// whenever they run. The publishing test at the end uses ContentTrust::Now() instead, because the
// command stamps real time.
constexpr std::int64_t kNow = 1'800'000'000;

// A published directory with three files, version 5.
struct Published {
    // The files must be on disk before BuildVersions lists them. The seed makes b.bundle the same
    // bytes on each run, and the empty c.bundle keeps the zero-length case in the tests built on
    // this directory.
    explicit Published(const fs::path& at) : dir(at) {
        WriteFile(dir / "a.bundle", "alpha");
        WriteFile(dir / "b.bundle", testing::RandomBytes(200000, 3));
        WriteFile(dir / "c.bundle", "");
        Versions::BuildVersions(dir, {"a.bundle", "b.bundle", "c.bundle"}, 5);
        Versions::Reset();
    }
    // Reads the disk on each call. A test that republishes must copy the old list first, as
    // EachFaultIsToldApart does.
    std::string ver() const { return ReadFile(dir / "ver"); }
    fs::path dir;
};

// Edits the first match only. If the text to replace is absent, the test is marked failed and the
// input comes back unchanged, so a case cannot pass on a sidecar that was never edited.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(Sha256, MatchesKnownDigestsAndReadsFilesOnce) {
    EXPECT_EQ(Sha256::Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    testing::TempDir tmp;
    // The shift binds tighter than the or: 3 * 1048576 + 17 = 3145745 bytes, so the file does not
    // end on a round block boundary.
    std::string big = testing::RandomBytes(3 << 20 | 17, 1);  // crosses the read blocks
    WriteFile(tmp / "f", big);
    FileDigests d = DigestFile(tmp / "f");
    EXPECT_EQ(d.sha256, Sha256::Of(big));
    // Both digests come from one DigestFile call and are compared with values computed separately
    // from the bytes in memory.
    EXPECT_EQ(d.crc32, Utility::GetCRC32Hash(std::string_view(big)));
    EXPECT_THROW(Sha256::OfFile(tmp / "none"), IOException);
}

TEST(SigningKey, PublicTextsRoundTripAndBadOnesAreRefused) {
    SigningKey key = SigningKey::Generate();
    SigningKey pub = SigningKey::ParsePublic(key.PublicText());
    EXPECT_FALSE(pub.hasPrivate());
    EXPECT_EQ(pub.Id(), key.Id());
    std::string sig = key.Sign("message");
    EXPECT_TRUE(pub.Verify("message", sig));
    EXPECT_FALSE(pub.Verify("messagE", sig));
    // A signature one character short must give false, not an exception: Verify answers for
    // malformed signatures as it does for wrong ones.
    EXPECT_FALSE(pub.Verify("message", sig.substr(1)));
    EXPECT_THROW(pub.Sign("x"), KeyError);
    // Valid base64 is not enough to be a key: "AAAA" decodes to only three bytes, and the next
    // entry is a good key with extra text after it.
    for (const std::string& bad : std::vector<std::string>{"", "not base64!", "AAAA", key.PublicText() + "AAAA",
                                                         "-----BEGIN PUBLIC KEY-----\nxx\n"})
        EXPECT_THROW(SigningKey::ParsePublic(bad), KeyError) << bad;
}

TEST(SigningKey, PrivateKeyFilesAreOwnerOnlyAndNeverReplaced) {
    testing::TempDir tmp;
    SigningKey key = SigningKey::Generate();
    key.WritePrivateFile(tmp / "k");
    key.WritePublicFile(tmp / "k.pub");
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "k").c_str(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits before the
    // exact comparison.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(SigningKey::LoadPrivateFile(tmp / "k").Id(), key.Id());
    EXPECT_EQ(SigningKey::LoadPublicFile(tmp / "k.pub").Id(), key.Id());
    // Kept so the check after the refused write can show that the existing key was neither
    // replaced nor truncated.
    std::string before = ReadFile(tmp / "k");
    EXPECT_THROW(SigningKey::Generate().WritePrivateFile(tmp / "k"), KeyError);
    EXPECT_EQ(ReadFile(tmp / "k"), before);
    ::chmod((tmp / "k").c_str(), 0640);
    // Caught by hand rather than with EXPECT_THROW because the message matters too: it has to tell
    // the user the command that repairs the mode.
    try {
        SigningKey::LoadPrivateFile(tmp / "k");
        ADD_FAILURE() << "a group-readable private key was accepted";
    } catch (const KeyError& e) {
        EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
    }
    EXPECT_THROW(SigningKey::LoadPrivateFile(tmp / "k.pub"), KeyError);
}

// Members are built in declaration order, and content needs tmp to exist already. trust is given
// key only, so other plays the signer nobody configured. Each test gets a new fixture, which lets
// tests rewrite the published files without disturbing one another.
class SignedListChecks : public ::testing::Test {
protected:
    testing::TempDir tmp;
    Published content{tmp / "pub"};
    SigningKey key = SigningKey::Generate();
    SigningKey other = SigningKey::Generate();
    ContentTrust trust;
    void SetUp() override { trust.AddPublicKey(key.PublicText()); }
    // Signs the directory as it stands at the moment of the call, so its place among file edits
    // matters. An expiry of 0 means the list does not expire: such sidecars pass Check at kNow.
    std::string Sign(const SigningKey& by, std::int64_t expires = 0) {
        return SignedList::Create(content.dir, by, expires).Text();
    }
};

TEST_F(SignedListChecks, ListsEveryFileWithItsDigestAndRoundTrips) {
    SignedList list = SignedList::Create(content.dir, key, kNow + 60);
    // Three bundles plus "res" itself, which comes first.
    ASSERT_EQ(list.files.size(), 4u);
    EXPECT_EQ(list.files[0].name, "res");
    EXPECT_EQ(list.files[0].sha256, Sha256::OfFile(content.dir / "res"));
    EXPECT_EQ(list.Find("b.bundle")->sha256, Sha256::OfFile(content.dir / "b.bundle"));
    // An empty file still gets its own entry, with length 0, rather than being left out.
    EXPECT_EQ(list.Find("c.bundle")->len, 0);
    EXPECT_EQ(list.version, 5);
    EXPECT_EQ(list.listSha256, Sha256::Of(content.ver()));
    SignedList again = SignedList::Parse(list.Text());
    // Comparing the whole text covers the signature and key lines as well as the parsed fields.
    EXPECT_EQ(again.Text(), list.Text());
    EXPECT_EQ(again.expires, kNow + 60);
    // A file packed in "res" but no longer loose is hashed from its body there.
    fs::remove(content.dir / "b.bundle");
    EXPECT_EQ(SignedList::Create(content.dir, key, 0).Find("b.bundle")->sha256, list.Find("b.bundle")->sha256);
}

TEST_F(SignedListChecks, EachFaultIsToldApart) {
    // The sidecars and the untouched list are taken before a.bundle is rewritten below. Taken
    // later, they would describe the tampered directory and the mismatch case would have nothing
    // to detect.
    const std::string good = Sign(key);
    const std::string byOther = Sign(other);
    const std::string expired = Sign(key, kNow - 1);
    const std::string expiresLater = Sign(key, kNow + 1);
    const std::string ver = content.ver();
    // The tampered server: a bundle and its CRC-32 in "ver" changed together.
    WriteFile(content.dir / "a.bundle", "ALPHA");
    Versions::BuildVersions(content.dir, {"a.bundle", "b.bundle", "c.bundle"}, 5);
    Versions::Reset();
    const std::string tamperedVer = content.ver();
    // A sidecar's file line holds length, digest and name. "alpha" and "ALPHA" are both 5 bytes,
    // so the edited case below changes the digest and nothing else.
    std::string fileLine = "file 5 " + Sha256::Of("alpha") + " a.bundle";
    // Each row varies the sidecar, the list or the device version. With device unset there is no
    // downgrade check; otherwise the signed version must not be lower, so version 5 passes against
    // 5 and fails against 6. The edited sidecars keep their key line, so they are reported as
    // BadSignature and not UnknownKey.
    struct Case {
        const char* what;
        std::string sidecar;
        std::string ver;
        std::optional<std::int32_t> device;
        TrustFailure failure;
    } cases[] = {
        {"as signed", good, ver, std::nullopt, TrustFailure::None},
        {"same version as the device", good, ver, 5, TrustFailure::None},
        {"consistently tampered list", good, tamperedVer, std::nullopt, TrustFailure::ListMismatch},
        {"a file digest edited in the sidecar", Replace(good, fileLine, "file 5 " + Sha256::Of("ALPHA") + " a.bundle"),
         ver, std::nullopt, TrustFailure::BadSignature},
        {"version edited in the sidecar", Replace(good, "version 5\n", "version 6\n"), ver, std::nullopt,
         TrustFailure::BadSignature},
        {"signed by an unknown key", byOther, ver, std::nullopt, TrustFailure::UnknownKey},
        {"expired", expired, ver, std::nullopt, TrustFailure::Expired},
        {"not yet expired", expiresLater, ver, std::nullopt, TrustFailure::None},
        {"older than the device's", good, ver, 6, TrustFailure::Downgrade},
        {"no sidecar", "", ver, std::nullopt, TrustFailure::Unreadable},
        {"cut short", good.substr(0, good.size() / 2), ver, std::nullopt, TrustFailure::Unreadable},
    };
    for (const auto& c : cases) {
        TrustVerdict v = trust.Check(c.sidecar, c.ver, kNow, c.device);
        EXPECT_EQ(v.failure, c.failure) << c.what << ": " << v.detail;
        // ok() must agree with the failure kind, since callers may look at either one.
        EXPECT_EQ(v.ok(), c.failure == TrustFailure::None) << c.what;
    }
}

TEST_F(SignedListChecks, RotationTrustsEveryConfiguredKey) {
    ContentTrust both;
    both.AddPublicKey(key.PublicText());
    both.AddPublicKey(other.PublicText());
    const std::string ver = content.ver();
    EXPECT_TRUE(both.Check(Sign(other), ver, kNow, std::nullopt).ok());
    EXPECT_TRUE(both.Check(Sign(key), ver, kNow, std::nullopt).ok());
    // The control: the same signer is refused by a trust that was not given its key, so the passes
    // above come from the second AddPublicKey.
    EXPECT_EQ(trust.Check(Sign(other), ver, kNow, std::nullopt).failure, TrustFailure::UnknownKey);
}

// The version from the device's stored sidecar is the lower bound for later downgrade checks.
// Expiry is ignored here, since otherwise an old device would lose its bound. An unknown signer,
// an unreadable file and a missing one all give no version instead of throwing.
TEST_F(SignedListChecks, TheDeviceVersionNeedsOnlyATrustedSignature) {
    SignedList::Create(content.dir, key, kNow - 10).Save(tmp / "device.sig");  // expired: still a bound
    SignedList::Create(content.dir, other, 0).Save(tmp / "other.sig");
    WriteFile(tmp / "broken.sig", "quillan-signed-list 1\n");
    EXPECT_EQ(trust.DeviceVersion(tmp / "device.sig"), 5);
    EXPECT_EQ(trust.DeviceVersion(tmp / "other.sig"), std::nullopt);
    EXPECT_EQ(trust.DeviceVersion(tmp / "broken.sig"), std::nullopt);
    EXPECT_EQ(trust.DeviceVersion(tmp / "none.sig"), std::nullopt);
}

// Parse is handed no key, so these refusals rest on the form of the text alone and the edited
// sidecars need no new signature. Each row breaks one rule, and its says text must appear
// somewhere in the exception's message.
TEST_F(SignedListChecks, MalformedSidecarsAreRefusedWithTheLine) {
    const std::string good = Sign(key);
    // Has the length of a SHA-256 digest in hex, so the list line parses and the missing key line
    // is what gets reported.
    std::string sha(64, 'a');
    struct Case {
        std::string text;
        std::string says;
    } cases[] = {
        {Replace(good, "quillan-signed-list 1", "quillan-signed-list 2"), "format 2 is not known"},
        {Replace(good, "quillan-signed-list", "something-else"), "line 1: not a signed version list"},
        {Replace(good, "version 5", "version -5"), "line 2: bad version"},
        {Replace(good, "file 0 ", "file -1 "), "bad file length"},
        {Replace(good, " c.bundle\n", " ../c.bundle\n"), "bad file name"},
        {Replace(good, " c.bundle\n", " a.bundle\n"), "listed twice"},
        {Replace(good, "key ", "kye "), "unknown line \"kye\""},
        {good + "more\n", "text after the signature"},
        {good.substr(0, good.size() - 1), "does not end with a line feed"},
        {Replace(good, "signature ", "signature !"), "bad signature"},
        {"quillan-signed-list 1\nversion 1\nlist 3 " + sha + "\n", "ends before its \"key\" line"},
    };
    // Only SignedListError counts as a refusal; an exception of another type escapes the handler
    // and fails the test.
    for (const auto& c : cases) {
        try {
            SignedList::Parse(c.text);
            ADD_FAILURE() << "accepted: " << c.says;
        } catch (const SignedListError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST_F(SignedListChecks, RecordsMustAllBeSignedWithTheirLengths) {
    SignedList list = SignedList::Create(content.dir, key, 0);
    std::vector<VFile> records = Versions::LoadVersions(content.dir / "ver", true);
    Versions::Reset();
    // An empty string means that the records and the signed list agree; anything else is the
    // complaint.
    EXPECT_EQ(ContentTrust::CheckRecords(list, records), "");
    records[1].len += 1;
    EXPECT_NE(ContentTrust::CheckRecords(list, records), "");
    records.pop_back();
    EXPECT_NE(ContentTrust::CheckRecords(list, records), "");
}

TEST_F(SignedListChecks, ASourceFileChangedAfterPublishingIsNotSigned) {
    WriteFile(content.dir / "a.bundle", "ALPHA");  // same length, other CRC-32
    // Create compares the files with what "ver" recorded at publishing, so it refuses to sign
    // bytes that the list does not describe. The first edit keeps all 5 bytes and shows only in
    // the checksum; the second makes the length 6.
    EXPECT_THROW(SignedList::Create(content.dir, key, 0), IOException);
    WriteFile(content.dir / "a.bundle", "alpha!");
    EXPECT_THROW(SignedList::Create(content.dir, key, 0), IOException);
}

// The publishing command's signing, run as a user runs it.
quillan_test::CommandResult Publish(const std::string& args) {
    // Standard error is folded into the captured output, so the checks below see messages from
    // both streams.
    return quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan-publish " + args + " 2>&1");
}

TEST(PublishSigning, GeneratesAKeyAndSignsWhatItPublishes) {
    testing::TempDir tmp;
    const std::string keyFile = (tmp / "content.key").string();
    auto made = Publish("--generate-key " + keyFile);
    ASSERT_EQ(made.code, 0) << made.out;
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The output may end up in a terminal or a build log, so no part of the private key may be
    // printed.
    EXPECT_EQ(made.out.find("PRIVATE"), std::string::npos) << made.out;
    std::string pem = ReadFile(keyFile);
    EXPECT_EQ(made.out.find(pem.substr(28, 40)), std::string::npos);  // no line of the key itself
    SigningKey pub = SigningKey::LoadPublicFile(keyFile + ".pub");
    EXPECT_NE(made.out.find("\"public-key\": \"" + pub.PublicText() + "\""), std::string::npos) << made.out;
    auto again = Publish("--generate-key " + keyFile);
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.out.find("already exists"), std::string::npos) << again.out;
    EXPECT_EQ(ReadFile(keyFile), pem);

    WriteFile(tmp / "dlc" / "a.bundle", "alpha");
    const std::string dir = (tmp / "dlc").string();
    auto signedRun = Publish(dir + " --version 3 --sign-key " + keyFile + " --expires-in 2");
    ASSERT_EQ(signedRun.code, 0) << signedRun.out;
    ContentTrust trust;
    trust.AddKey(pub);
    // Device version 3 equals the published one, which is allowed.
    TrustVerdict v = trust.CheckFiles(tmp / "dlc" / "ver.sig", tmp / "dlc" / "ver", ContentTrust::Now(), 3);
    EXPECT_TRUE(v.ok()) << v.detail;
    // Two days are 172800 seconds; the 60 seconds of slack cover the time between signing and this
    // line.
    EXPECT_NEAR(static_cast<double>(v.list.expires - ContentTrust::Now()), 2 * 86400.0, 60.0);
    // Publishing unsigned again leaves no stale sidecar behind.
    ASSERT_EQ(Publish(dir + " --version 4").code, 0);
    // A leftover sidecar would still describe version 3 and fail against the new list with a
    // mismatch.
    EXPECT_FALSE(fs::exists(tmp / "dlc" / "ver.sig"));

    ::chmod(keyFile.c_str(), 0644);
    // A key that cannot be used is a failure (1), a bad command line a usage error (2).
    struct Case {
        // The key file is group- and world-readable by now. The "--expires-in 0" row uses that
        // same key yet expects 2, so the command line has to be judged before the key is opened.
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {dir + " --version 5 --sign-key " + keyFile, 1, "readable by its owner only"},
        {dir + " --version 5 --sign-key " + dir + "/none", 1, "no such key file"},
        {dir + " --version 5 --expires-in 2", 2, "--expires-in needs --sign-key"},
        {dir + " --version 5 --sign-key " + keyFile + " --expires-in 0", 2, "positive number of days"},
        {"--generate-key", 2, "--generate-key needs a file"},
    };
    for (const auto& c : cases) {
        auto r = Publish(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    // A refused key leaves the published version as it was.
    EXPECT_EQ(Versions::LoadVersion(tmp / "dlc" / "ver"), 4);
    Versions::Reset();
}

}  // namespace
}  // namespace pravel
