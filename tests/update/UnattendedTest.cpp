// Unattended runs (--yes) against a persistent failure end on their own,
// within two minutes, with exit code 5 and the device's content intact.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

#include "tests/support/RunCommand.h"
#include "tests/update/ContentFiles.h"
#include "tests/update/ContentServer.h"
#include "tests/update/TestSupport.h"
#include "tests/support/TmpfsMount.h"
#include "update/Utility.h"
#include "update/VDisk.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::DiskFiles;
using testing::Files;
using testing::Publish;

TEST(Unattended, APersistentFailureEndsWithExitCodeFiveAndTheOldContent) {
    // The sizes matter to the small disk: 448 KiB is 458752 bytes, so the packaged 200000-byte
    // bundle fits, but the new 300000 bytes beside it do not.
    const Files v1 = {{"a.bundle", "alpha v1"}, {"b.bundle", testing::RandomBytes(200000, 1)}};
    const Files v2 = {{"a.bundle", "alpha v2"}, {"b.bundle", testing::RandomBytes(300000, 2)}};
    struct Case {
        const char* what;
        bool missing;   // b.bundle is not on the server
        bool smallDisk;  // the data directory is a 448 KiB tmpfs
        // Searched for as a substring; the disk message stops before the amount.
        const char* says;
    } cases[] = {
        {"file missing on the server", true, false, "下载“b.bundle”失败：服务器返回错误"},
        {"full disk", false, true, "存储空间不足：需要 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir tmp;
        // Declared after tmp, so it is destroyed first, while the directory it is mounted on still
        // exists.
        std::optional<testing::TmpfsMount> disk;
        if (c.smallDisk) disk.emplace(tmp / "data", "448k");
        if (c.smallDisk && !disk->mounted()) {
            std::printf("skipped \"%s\": mounting a small tmpfs needs root\n", c.what);
            continue;
        }
        Publish(tmp / "packaged", v1, 1);
        Publish(tmp / "srv" / "DLC" / "Android", v2, 2);
        // Removed after publishing, so the list still names the file and the client keeps asking
        // for it.
        if (c.missing) fs::remove(tmp / "srv" / "DLC" / "Android" / "b.bundle");
        testing::ContentServer server(tmp / "srv");
        auto start = std::chrono::steady_clock::now();
        // With input from /dev/null nobody can answer a prompt. The 150-second timeout lies above
        // the 120-second limit checked below, so a run that merely times out fails the test.
        auto r = quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan --server " + server.base() +
                                          "DLC/ --data-dir '" + (tmp / "data").string() + "' --packaged-dir '" +
                                          (tmp / "packaged").string() +
                                          "' --yes --plain --exit-after-update --timeout 150 --log '" +
                                          (tmp / "client.log").string() + "' </dev/null 2>&1");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.code, 5) << r.out << testing::ReadFile(tmp / "client.log");
        EXPECT_LT(seconds, 120);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // Holds the old version exactly, with nothing of the new one mixed in.
        EXPECT_TRUE(DiskFiles(tmp / "data" / "DLC" / "res") == v1);
        if (c.missing) {
            // Bounded: the file was asked for a handful of times, not once a frame.
            auto asked = server.requestsFor("/DLC/Android/b.bundle").size();
            // At least two requests show that the client did retry before giving up.
            EXPECT_GE(asked, 2u);
            EXPECT_LE(asked, 10u);
        }
    }
}

}  // namespace
}  // namespace pravel
