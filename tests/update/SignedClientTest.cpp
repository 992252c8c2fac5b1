// The client executable with trust settings, run unattended as a user runs
// it, against a real content server on 127.0.0.1.

#include <gtest/gtest.h>

#include <sstream>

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

// Two small bundles and their version list go into dir, which may already hold an earlier
// publication. A null key leaves the list unsigned. The default expires of 0 goes to
// SignedList::Create as it is, and the client accepts lists signed that way in both tests below.
void Publish(const fs::path& dir, const std::string& a, int version, const SigningKey* key, std::int64_t expires = 0) {
    fs::create_directories(dir);
    WriteFile(dir / "a.bundle", a);
    WriteFile(dir / "b.bundle", "bravo");
    Versions::BuildVersions(dir, {"a.bundle", "b.bundle"}, version);
    Versions::Reset();
    // A folder published before with a key still holds the sidecar of its previous list; without
    // this removal, an unsigned publication would keep that old signature beside the new list.
    fs::remove(dir / SignedList::Filename);
    if (key) SignedList::Create(dir, *key, expires).Save(dir / SignedList::Filename);
}

// All runs share one data folder and one served folder, so order matters: a good update to version
// 2 sets the state, the refused lists must leave it unchanged, and the run without a trust key
// comes last because it replaces the content.
TEST(SignedClient, UnattendedRefusalsEndWithTheUpdateFailedCodeAndKeepTheContent) {
    testing::TempDir tmp;
    SigningKey key = SigningKey::Generate();
    key.WritePublicFile(tmp / "content.pub");
    const fs::path served = tmp / "srv" / "DLC" / "Android";
    Publish(tmp / "packaged", "alpha v1", 1, nullptr);
    testing::ContentServer server(tmp / "srv");
    const std::string client = std::string(QUILLAN_BINARY_DIR) + "/bin/quillan --server " + server.base() +
                               "DLC/ --data-dir " + (tmp / "data").string() + " --packaged-dir " +
                               (tmp / "packaged").string() + " --trust-key-file " + (tmp / "content.pub").string() +
                               " --yes --plain --exit-after-update --fps 200 --timeout 60 </dev/null 2>&1";
    Publish(served, "alpha v2", 2, &key);
    auto good = quillan_test::RunCommand(client);
    ASSERT_EQ(good.code, 0) << good.out;
    EXPECT_EQ(good.out.find("content is not verified"), std::string::npos) << good.out;
    const fs::path dlc = tmp / "data" / "DLC";
    // Copies taken after the accepted update are what each refused run is compared with, byte for
    // byte.
    const std::string res = ReadFile(dlc / "res"), ver = ReadFile(dlc / "ver"), sig = ReadFile(dlc / "ver.sig");

    struct Case {
        const char* what;
        std::function<void()> publish;
        const char* says;
    } cases[] = {
        {"a bundle and its CRC-32 changed on the server",
         [&] {
             // Publish deletes the sidecar, so it is read first and put back afterwards. The
             // rebuilt list matches the changed bundle, which leaves the signature over the
             // earlier list as the thing that disagrees. This case needs the sidecar of the good
             // publication, so it must run first.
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
    // The cut starts at the space before the option and ends with the key's path, so the space
    // before --yes still separates the remaining arguments. If the option were absent, find would
    // give npos and replace would throw.
    std::string unsignedClient = client;
    unsignedClient.replace(unsignedClient.find(" --trust-key-file "), (" --trust-key-file " + (tmp / "content.pub").string()).size(), "");
    auto plain = quillan_test::RunCommand(unsignedClient);
    EXPECT_EQ(plain.code, 0) << plain.out;
    EXPECT_NE(plain.out.find("content is not verified"), std::string::npos) << plain.out;
}

// "ver" and "ver.sig" on the device are replaced durably: each new file is
// flushed before its rename, and the folder after it (seen with strace).
TEST(SignedClient, TheListsOnTheDeviceAreReplacedDurably) {
    testing::TempDir tmp;
    SigningKey key = SigningKey::Generate();
    key.WritePublicFile(tmp / "content.pub");
    Publish(tmp / "packaged", "alpha v1", 1, nullptr);
    Publish(tmp / "srv" / "DLC" / "Android", "alpha v2", 2, &key);
    testing::ContentServer server(tmp / "srv");
    // The trace goes to its own file, apart from the client's output in r.out. In the command, -f
    // follows child processes and threads, and -y prints each descriptor's path as <path>, which
    // the flush checks below search for.
    const fs::path trace = tmp / "trace";
    // LeakSanitizer cannot run under ptrace: the sanitizer builds leave the
    // leak check out of this one traced run.
    auto r = quillan_test::RunCommand(
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 -o '" + trace.string() + "' " +
        std::string(QUILLAN_BINARY_DIR) + "/bin/quillan --server " + server.base() + "DLC/ --data-dir " +
        (tmp / "data").string() + " --packaged-dir " + (tmp / "packaged").string() + " --trust-key-file " +
        (tmp / "content.pub").string() + " --yes --plain --exit-after-update --timeout 60 </dev/null 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    // Descriptor paths appear in the trace with symbolic links resolved, so the folder is put in
    // the same form before comparing.
    const std::string dlc = fs::weakly_canonical(tmp / "data" / "DLC").string();
    std::vector<std::string> lines;
    {
        std::istringstream in(ReadFile(trace));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    for (const std::string name : {"ver", "ver.sig"}) {
        SCOPED_TRACE(name);
        // The closing quote keeps "ver" from matching a rename onto "ver.sig".
        const std::string target = "\"" + dlc + "/" + name + "\"";
        // The last rename onto the device's file, and what surrounds it.
        std::size_t at = lines.size();
        // Later matches overwrite at, so the last one stays; lines.size() means none was found. In
        // a plain rename, the comma and space before the target pick the destination argument, not
        // the source.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("rename") != std::string::npos && lines[i].find(", " + target) != std::string::npos)
                at = i;
        ASSERT_LT(at, lines.size()) << ReadFile(trace);
        const std::string& rename = lines[at];
        // The first quoted string is the source: rename("/d/x", "/d/ver") is cut to /d/x",
        // "/d/ver") and then to /d/x.
        std::string from = rename.substr(rename.find('"') + 1);
        from = from.substr(0, from.find('"'));
        bool fileFlushed = false, folderFlushed = false;
        // "sync(" matches both fsync and fdatasync. The flush has to come before the rename, or a
        // crash could leave the final name on incomplete data.
        for (std::size_t i = 0; i < at; ++i)
            if (lines[i].find("sync(") != std::string::npos && lines[i].find("<" + from + ">") != std::string::npos)
                fileFlushed = true;
        // Until the folder is flushed, a crash may undo the rename. The closing ">" makes this
        // match the folder itself, not a file inside it.
        for (std::size_t i = at + 1; i < lines.size(); ++i)
            if (lines[i].find("sync(") != std::string::npos && lines[i].find("<" + dlc + ">") != std::string::npos)
                folderFlushed = true;
        EXPECT_TRUE(fileFlushed) << rename << "\n" << ReadFile(trace);
        EXPECT_TRUE(folderFlushed) << rename << "\n" << ReadFile(trace);
    }
}

}  // namespace
}  // namespace pravel
