// The client executable with trust settings, run unattended as a user runs
// it, against a real content server on 127.0.0.1.

#include <gtest/gtest.h>

#include "tests/support/RunCommand.h"
#include "tests/update/ContentServer.h"
#include "tests/update/TestSupport.h"
#include "update/ContentTrust.h"
#include "update/SignedList.h"
#include "update/SigningKey.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Builds the list and data file first, since the signature covers what was published. Any old
// sidecar is removed before signing, so a null key really yields an unsigned directory. An expiry
// of 0 is accepted by the client as not expired.
void Publish(const fs::path& dir, const std::string& a, int version, const SigningKey* key, std::int64_t expires = 0) {
    fs::create_directories(dir);
    WriteFile(dir / "a.bundle", a);
    WriteFile(dir / "b.bundle", "bravo");
    Versions::BuildVersions(dir, {"a.bundle", "b.bundle"}, version);
    Versions::Reset();
    fs::remove(dir / SignedList::Filename);
    if (key) SignedList::Create(dir, *key, expires).Save(dir / SignedList::Filename);
}

// One accepted update sets the baseline; each refused one must then exit with 5 and leave the data
// file, list and sidecar byte for byte as they were. That also lets the cases share one data
// directory.
TEST(SignedClient, UnattendedRefusalsEndWithTheUpdateFailedCodeAndKeepTheContent) {
    testing::TempDir tmp;
    SigningKey key = SigningKey::Generate();
    key.WritePublicFile(tmp / "content.pub");
    // The client is given only the DLC/ address and adds the platform directory itself.
    const fs::path served = tmp / "srv" / "DLC" / "Android";
    Publish(tmp / "packaged", "alpha v1", 1, nullptr);
    testing::ContentServer server(tmp / "srv");
    // Input comes from /dev/null, so a prompt that waited for an answer could not be served, and
    // stderr is folded into the output that the checks search.
    const std::string client = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan --server " + server.base() +
                               "DLC/ --data-dir " + (tmp / "data").string() + " --packaged-dir " +
                               (tmp / "packaged").string() + " --trust-key-file " + (tmp / "content.pub").string() +
                               " --yes --plain --exit-after-update --fps 200 --timeout 60 </dev/null 2>&1";
    Publish(served, "alpha v2", 2, &key);
    auto good = quillan_test::RunCommand(client);
    ASSERT_EQ(good.code, 0) << good.out;
    EXPECT_EQ(good.out.find("content is not verified"), std::string::npos) << good.out;
    const fs::path dlc = tmp / "data" / "DLC";
    const std::string res = ReadFile(dlc / "res"), ver = ReadFile(dlc / "ver"), sig = ReadFile(dlc / "ver.sig");

    struct Case {
        const char* what;
        std::function<void()> publish;
        const char* says;
    } cases[] = {
        {"a bundle and its CRC-32 changed on the server",
         [&] {
             // Read first, because Publish deletes the sidecar. Put back afterwards, it is a
             // genuine signature over a list that is no longer the one served, while the CRC-32 in
             // that list does match the changed bundle.
             std::string old = ReadFile(served / SignedList::Filename);
             Publish(served, "alpha EVIL", 2, nullptr);
             WriteFile(served / SignedList::Filename, old);
         },
         "服务器内容列表未通过签名校验，请稍后重试"},
        {"expired", [&] { Publish(served, "alpha v3", 3, &key, ContentTrust::Now() - 1); },
         "服务器内容列表已过期，请稍后重试"},
    };
    for (const auto& c : cases) {
        c.publish();
        auto r = quillan_test::RunCommand(client);
        EXPECT_EQ(r.code, 5) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(ReadFile(dlc / "res"), res) << c.what;
        EXPECT_EQ(ReadFile(dlc / "ver"), ver) << c.what;
        EXPECT_EQ(ReadFile(dlc / "ver.sig"), sig) << c.what;
    }
    // Without trust settings the same client takes the tampered content, and says it is not verified.
    Publish(served, "alpha EVIL", 4, nullptr);
    std::string unsignedClient = client;
    // The length spans the leading space, the option and its path, so the next option keeps its
    // own space and the command stays well formed.
    unsignedClient.replace(unsignedClient.find(" --trust-key-file "), (" --trust-key-file " + (tmp / "content.pub").string()).size(), "");
    auto plain = quillan_test::RunCommand(unsignedClient);
    EXPECT_EQ(plain.code, 0) << plain.out;
    EXPECT_NE(plain.out.find("content is not verified"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace pravel
