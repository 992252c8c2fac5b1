// quillan --verify: bodies damaged inside the device's "res" are found,
// fetched again and merged, and the run says what it found.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "tests/support/RunCommand.h"
#include "tests/update/ContentFiles.h"
#include "tests/update/ContentServer.h"
#include "tests/update/TestSupport.h"
#include "update/Utility.h"
#include "update/VDisk.h"
#include "update/Versions.h"

namespace pravel {
namespace {

namespace fs = std::filesystem;
using testing::DiskFiles;
using testing::Files;
using testing::Publish;

// Runs the built quillan program as a separate process against a server living in the test, and
// damages its data directory between runs. A plain run must come first, since it creates the "res"
// file that is then altered. Each later run is judged by exit code, printed report, the files read
// back from "res" and the server's request log. The log is cleared before a run so that it shows
// that run's requests alone.
TEST(Verify, DamagedBodiesInsideResAreFetchedAgainAndReported) {
    testing::TempDir tmp;
    const Files content = {{"a.bundle", testing::RandomBytes(100000, 1)},
                           {"b.bundle", testing::RandomBytes(200000, 2)},
                           {"c.bundle", "small"}};
    fs::path served = tmp / "srv" / "DLC" / "Android";
    fs::create_directories(served);
    std::vector<std::string> names;
    for (const auto& [name, body] : content) {
        testing::WriteFile(served / name, body);
        names.push_back(name);
    }
    // The bundles have to be in the directory already, because the list and "res" are built from
    // them.
    Versions::BuildVersions(served, names, 3);
    testing::ContentServer server(tmp / "srv");
    fs::path res = tmp / "data" / "DLC" / "res";
    // The packaged directory is never created, so all content must come from the server. Input
    // comes from /dev/null, with --yes standing in for the answers, and 2>&1 puts error output
    // into the text the checks search.
    auto client = [&](const std::string& extra) {
        return quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan --server " + server.base() +
                                        "DLC/ --data-dir '" + (tmp / "data").string() + "' --packaged-dir '" +
                                        (tmp / "none").string() + "' --yes --plain --exit-after-update --timeout 60 " +
                                        extra + " </dev/null 2>&1");
    };
    auto first = client("");
    ASSERT_EQ(first.code, 0) << first.out;
    ASSERT_TRUE(DiskFiles(res) == content);

    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string says;
        std::string refetched;  // the server path asked for again
    } cases[] = {
        {"a flipped byte in b.bundle's body",
         [&] {
             VDisk disk;
             disk.Load(res);
             // Offset 777 lies well inside the 200000 byte body, so the index of "res" and the
             // neighbouring files stay intact.
             std::int64_t at = disk.GetFile("b.bundle")->offset + 777;
             // Opening for both reading and writing keeps the existing content; out alone would
             // truncate the file.
             std::fstream f(res, std::ios::in | std::ios::out | std::ios::binary);
             char c = 0;
             f.seekg(at);
             f.get(c);
             // Reading moved the shared file position on by one, so it is set back before the
             // write.
             f.seekp(at);
             // The XOR flips one bit, so the byte changes whatever its value was.
             f.put(static_cast<char>(c ^ 0x40));
         },
         "1 damaged: b.bundle", "/DLC/Android/b.bundle"},
        {"res cut short", [&] { fs::resize_file(res, fs::file_size(res) - 10); }, "\"res\" cannot be read",
         "/DLC/Android/res"},
    };
    // The cases share one data directory, so each must leave "res" whole for the next. One bad
    // body costs one bundle, whereas a "res" that cannot be read is fetched again as a whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        server.ClearLog();
        auto r = client("--verify");
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_TRUE(DiskFiles(res) == content);
        std::set<std::string> fetched;
        // Besides the lists ("ver.routes" is asked for when files are fetched).
        for (const auto& s : server.requests())
            if (s.path != "/DLC/Android/ver" && s.path != "/DLC/Android/ver.routes") fetched.insert(s.path);
        // Equality also shows that undamaged bundles were not fetched again.
        EXPECT_EQ(fetched, std::set<std::string>{c.refetched}) << r.out;
    }
    server.ClearLog();
    // The repaired directory is checked once more, now with no damage to find.
    auto whole = client("--verify");
    EXPECT_EQ(whole.code, 0) << whole.out;
    EXPECT_NE(whole.out.find("verify: 3 files, "), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("all whole"), std::string::npos) << whole.out;
    // The lists only: "ver", and the route list asked for beside it.
    for (const auto& s : server.requests())
        EXPECT_TRUE(s.path == "/DLC/Android/ver" || s.path == "/DLC/Android/ver.routes") << s.path;
}

// Without a server, --verify still reports (damage, records the list does not
// name, listed files missing from "res") and ends with its own code; the
// damaged files wait on the device and the next update fetches them.
TEST(Verify, WithoutAServerItReportsKeepsTheDamageAndALaterUpdateRepairsIt) {
    testing::TempDir tmp;
    const Files content = {{"a.bundle", testing::RandomBytes(100000, 1)}, {"b.bundle", "bravo"}, {"c.bundle", "cc"}};
    Publish(tmp / "srv" / "DLC" / "Android", content, 3);
    testing::ContentServer server(tmp / "srv");
    const fs::path dlc = tmp / "data" / "DLC";
    auto client = [&](const std::string& extra) {
        return quillan_test::RunCommand(std::string(QUILLAN_BINARY_DIR) + "/bin/quillan --server " + server.base() +
                                        "DLC/ --data-dir '" + (tmp / "data").string() + "' --packaged-dir '" +
                                        (tmp / "none").string() + "' --yes --plain --exit-after-update --timeout 60 " +
                                        extra + " </dev/null 2>&1");
    };
    ASSERT_EQ(client("").code, 0);
    // a.bundle damaged inside "res"; the device's list names d.bundle instead of c.bundle.
    {
        VDisk disk;
        disk.Load(dlc / "res");
        std::fstream f(dlc / "res", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(disk.GetFile("a.bundle")->offset + 10);
        f.put('!');
    }
    const std::string listed = dlc.string() + "/../listed";
    // Version 3 again, so the device's list differs from the server's in its names but not in its
    // version.
    Publish(listed, {{"a.bundle", content.at("a.bundle")}, {"b.bundle", "bravo"}, {"d.bundle", "dd"}}, 3);
    // Only the list is replaced. "res" still holds a, b and c while the list names a, b and d,
    // which yields one unlisted and one missing file.
    fs::copy_file(fs::path(listed) / "ver", dlc / "ver", fs::copy_options::overwrite_existing);
    server.Stop();
    // A low limit lets the run give up on the stopped server instead of retrying for long.
    testing::WriteFile(tmp / "quick.json", R"({"retry": {"giveUpAfter": 2}})");
    auto offline = client("--verify --settings '" + (tmp / "quick.json").string() + "'");
    // The code is not 0 because damage was found but could not be repaired.
    EXPECT_EQ(offline.code, 7) << offline.out;
    EXPECT_NE(offline.out.find("1 damaged: a.bundle"), std::string::npos) << offline.out;
    EXPECT_NE(offline.out.find("1 inside res but not in the list: c.bundle"), std::string::npos) << offline.out;
    EXPECT_NE(offline.out.find("1 in the list but missing from res: d.bundle"), std::string::npos) << offline.out;
    EXPECT_NE(offline.out.find("verify: no content server answered"), std::string::npos) << offline.out;
    // The damaged name is written to "repair" on the device, which carries it over to the next
    // run.
    EXPECT_NE(testing::ReadFile(dlc / "repair").find("a.bundle"), std::string::npos);
    // The server back, a plain update (no --verify) fetches the damaged file.
    server.Restart();
    auto later = client("");
    EXPECT_EQ(later.code, 0) << later.out;
    // "res" matches the server's content again, with c.bundle and without the d.bundle that the
    // swapped list named.
    EXPECT_TRUE(DiskFiles(dlc / "res") == content);
    // The note must go once the repair is done, or later updates would still find it.
    EXPECT_FALSE(fs::exists(dlc / "repair"));
}

}  // namespace
}  // namespace pravel
