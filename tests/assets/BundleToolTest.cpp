// quillan-bundle build / list / extract and quillan-publish --list, run as
// the programs content authors use.

#include "AssetsTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "engine/bundle/AssetBundle.h"
#include "update/Utility.h"

namespace assets_test {
namespace {

// Answers nullopt when the manifest bundle does not open, has no Manifest.asset, or holds an
// object of another class there. Tests assert on the result before they use it.
std::optional<pravel::Manifest> ReadManifest(const fs::path& out) {
    auto bundle = virel::AssetBundle::LoadFromFile((out / "manifest.virel3d").string());
    if (!bundle) return std::nullopt;
    auto stored = bundle->LoadAsset<virel::SerializedObject>("Manifest.asset");
    if (!stored || stored->className() != "Manifest") return std::nullopt;
    // The manifest is parsed into a value of its own before the bundle that holds the stored
    // object is unloaded.
    auto m = pravel::Manifest::FromJson(stored->json());
    bundle->Unload(true);
    return m;
}

// Keeps the manifest's order, so comparing the result with a sorted list also checks that the rows
// are sorted by name.
std::vector<std::string> BundleNames(const pravel::Manifest& m) {
    std::vector<std::string> names;
    for (const auto& b : m.bundles) names.push_back(b.name);
    return names;
}

// Lists direct dependencies only. An unknown name gives an empty list, just like a bundle that
// needs nothing, so a test that expects no dependencies should check the name separately.
std::vector<std::string> DepsOf(const pravel::Manifest& m, const std::string& name) {
    std::vector<std::string> deps;
    // `deps` holds positions in m.bundles, not names. The at() call throws on a position outside
    // the table instead of reading past its end.
    for (const auto& b : m.bundles)
        if (b.name == name)
            for (int d : b.deps) deps.push_back(m.bundles.at(static_cast<std::size_t>(d)).name);
    return deps;
}

// Base of the tool tests: the content tree is written anew for each test, and outputs go beside it
// in the same scratch folder, so no test sees another's bundles or build cache.
class BundleToolTest : public ::testing::Test {
protected:
    void SetUp() override { WriteContentTree(dir / "src"); }
    // Answers the tool's exit code and leaves judging it to the test. A second call with the same
    // `out` is a rebuild and may reuse what the first one left there.
    int Build(const fs::path& out, const std::string& extra = "", std::string* output = nullptr) {
        return RunTool("quillan-bundle", "build " + (dir / "src").string() + " " + out.string() + " " + extra, output);
    }
    TempDir dir;
};

// Checks a plain build from the manifest's side, then opens one bundle to see that its content
// agrees.
TEST_F(BundleToolTest, BuildsOneBundlePerTopFolderWithDependenciesAndAManifest) {
    std::string out;
    ASSERT_EQ(Build(dir / "out", "", &out), 0) << out;
    auto m = ReadManifest(dir / "out");
    ASSERT_TRUE(m);
    EXPECT_EQ(BundleNames(*m), (std::vector<std::string>{"dll.virel3d", "other.virel3d", "prefab.virel3d",
                                                         "scene.virel3d", "textasset.virel3d", "ui.virel3d"}));
    // Game.virel names Enemy.prefab, so the scene bundle needs the prefab bundle. The ui bundle,
    // which is needed only through prefab, must not appear in this list.
    EXPECT_EQ(DepsOf(*m, "scene.virel3d"), std::vector<std::string>{"prefab.virel3d"});
    EXPECT_EQ(DepsOf(*m, "prefab.virel3d"), std::vector<std::string>{"ui.virel3d"});
    EXPECT_EQ(DepsOf(*m, "ui.virel3d"), std::vector<std::string>{"textasset.virel3d"});
    // One asset for each of the eight files that WriteContentTree writes.
    EXPECT_EQ(m->assets.size(), 8u);
    for (std::size_t i = 0; i < m->bundles.size(); ++i) {
        const auto& b = m->bundles[i];
        const fs::path file = dir / "out" / b.name;
        // The id must equal the row's position, since dependencies refer to rows by position.
        EXPECT_EQ(b.id, static_cast<int>(i));
        // Length and hash are compared with the file on disk, so a manifest written from stale or
        // unfinished bundles would fail here.
        EXPECT_EQ(b.len, static_cast<std::int64_t>(fs::file_size(file)));
        EXPECT_EQ(b.hash, pravel::Utility::GetFileCRC32Hash(file));
    }
    // Every asset is stored under its full path, with its kind.
    auto ui = virel::AssetBundle::LoadFromFile((dir / "out/ui.virel3d").string());
    ASSERT_TRUE(ui);
    // Names sort by byte value, which puts the capital P of "Panel.prefab" before the small i of
    // "icon.png".
    EXPECT_EQ(ui->GetAllAssetNames(), (std::vector<std::string>{kRoot + "UI/Panel.prefab", kRoot + "UI/icon.png"}));
    EXPECT_EQ(ui->FindEntry(kRoot + "UI/Panel.prefab")->type, virel::AssetType::Prefab);
    ui->Unload(true);
}

// Two builds into separate folders must match byte for byte. Time stamps, absolute paths or an
// unstable order in the output would show up here.
TEST_F(BundleToolTest, SameInputGivesTheSameBytes) {
    ASSERT_EQ(Build(dir / "a"), 0);
    ASSERT_EQ(Build(dir / "b"), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "a")) names.push_back(entry.path().filename().string());
    // Six bundles and the manifest. The build cache is not among them, because it lies beside the
    // output folder rather than in it.
    ASSERT_EQ(names.size(), 7u);
    for (const auto& name : names) EXPECT_EQ(ReadFile(dir / "a" / name), ReadFile(dir / "b" / name)) << name;
}

TEST_F(BundleToolTest, WarnsAboutBundleFilesAnEarlierBuildLeftBehind) {
    ASSERT_EQ(Build(dir / "out"), 0);
    // After the rename no source folder produces other.virel3d any more, but the first build's
    // file is still in the output folder.
    fs::rename(dir / "src" / kRoot / "Other", dir / "src" / kRoot / "Levels");
    std::string out;
    ASSERT_EQ(Build(dir / "out", "", &out), 0) << out;
    EXPECT_NE(out.find("warning: " + (dir / "out/other.virel3d").string() + " is not made by this build"),
              std::string::npos) << out;
    EXPECT_NE(out.find("levels.virel3d: 1 asset"), std::string::npos) << out;
}

// One set of rules and what it must change. `check` gets the output folder as well as the
// manifest, because some effects, such as an asset's type or a file that must not exist, are
// looked up in the files themselves.
struct RulesCase {
    const char* name;
    std::string rules;
    std::function<void(const pravel::Manifest&, const fs::path& out)> check;
};

class BuildRules : public BundleToolTest, public ::testing::WithParamInterface<RulesCase> {};

// The content tree is the same in each case, so a difference from the plain build comes from the
// rules.
TEST_P(BuildRules, RulesChangeTheGrouping) {
    WriteFile(dir / "rules.txt", GetParam().rules);
    std::string out;
    ASSERT_EQ(Build(dir / "out", "--rules " + (dir / "rules.txt").string(), &out), 0) << out;
    auto m = ReadManifest(dir / "out");
    ASSERT_TRUE(m);
    GetParam().check(*m, dir / "out");
}

// Each row differs from the plain build in one respect: grouping, exclusion, asset type or variant
// names. The lambda at the end names the test after the row.
INSTANTIATE_TEST_SUITE_P(
    Rules, BuildRules,
    ::testing::Values(
        RulesCase{"Bundle",
                  "# prefabs and UI together\nbundle Common Assets/HotUpdateResources/UI Assets/HotUpdateResources/Prefab/\n",
                  [](const pravel::Manifest& m, const fs::path&) {
                      // UI and Prefab now share one bundle, named in lower case although the rule
                      // says "Common". Five bundles remain of the six.
                      EXPECT_EQ(BundleNames(m), (std::vector<std::string>{"common.virel3d", "dll.virel3d", "other.virel3d",
                                                                          "scene.virel3d", "textasset.virel3d"}));
                      // The old edge from prefab to ui now lies inside the bundle and disappears.
                      // The one from ui to textasset becomes common to textasset, and scene needs
                      // common in place of prefab.
                      EXPECT_EQ(DepsOf(m, "common.virel3d"), std::vector<std::string>{"textasset.virel3d"});
                      EXPECT_EQ(DepsOf(m, "scene.virel3d"), std::vector<std::string>{"common.virel3d"});
                  }},
        RulesCase{"Exclude", "exclude Assets/HotUpdateResources/Other Assets/HotUpdateResources/Dll/icon.png\n",
                  [](const pravel::Manifest& m, const fs::path& out) {
                      // Eight assets less Other/Extra.virel and Dll/icon.png. A folder and a
                      // single file are both accepted by one exclude line.
                      EXPECT_EQ(m.assets.size(), 6u);
                      // Extra.virel was the only file in Other, and a bundle left without files is
                      // not written at all.
                      EXPECT_FALSE(fs::exists(out / "other.virel3d"));
                  }},
        RulesCase{"Type", "type .png text\n",
                  [](const pravel::Manifest&, const fs::path& out) {
                      // The short name "icon.png" is clear inside this bundle, since the other
                      // file of that name is packed into ui.
                      auto b = virel::AssetBundle::LoadFromFile((out / "dll.virel3d").string());
                      ASSERT_TRUE(b);
                      // Without the rule a .png is stored as bytes, so the text type proves that
                      // the rule was applied.
                      EXPECT_EQ(b->FindEntry("icon.png")->type, virel::AssetType::Text);
                      b->Unload(true);
                  }},
        RulesCase{"Variant", "variant ui.hd\nvariant ui.sd\n",
                  [](const pravel::Manifest& m, const fs::path&) {
                      // The variant names first: they rank the entries.
                      EXPECT_EQ(m.activeVariants, (std::vector<std::string>{"hd", "sd", "ui.hd", "ui.sd"}));
                  }}),
    [](const auto& tp) { return std::string(tp.param.name); });

// One command line with the exit code and text it must give. In these rows 0 is help, 1 is work
// that failed, and 2 is a command line the tool does not accept.
struct ToolErrorCase {
    const char* name;
    std::string tool;
    std::string args;  // "$D" is the scratch directory
    int code;
    std::string message;
};

class ToolErrors : public BundleToolTest, public ::testing::WithParamInterface<ToolErrorCase> {};

// Prepares a bad rules file, a file that is no bundle and a valid one-asset bundle for each row,
// whether or not the row uses them.
TEST_P(ToolErrors, BadInputIsAClearErrorWithAnExitCode) {
    const ToolErrorCase& c = GetParam();
    WriteFile(dir / "bad-rules.txt", "bundle ui Assets/HotUpdateResources/UI\nsplit everything\n");
    WriteFile(dir / "not-a-bundle", "hello");
    // A real bundle with a single asset lets the missing-asset row get past opening the file and
    // fail on the name.
    virel::BundleWriter one;
    one.AddText("a.txt", "a");
    one.WriteTo((dir / "one.virel3d").string());
    std::string args = c.args;
    // The search restarts from the front after each replacement, so the loop ends only as long as
    // the scratch path itself does not contain "$D".
    for (auto at = args.find("$D"); at != std::string::npos; at = args.find("$D")) args.replace(at, 2, dir.path().string());
    std::string out;
    // EXPECT rather than ASSERT, so a wrong exit code still lets the message be checked and both
    // show in one run.
    EXPECT_EQ(RunTool(c.tool, args, &out), c.code) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
}

// The row with a bad offset points at a file that is no bundle yet expects exit code 2, so the
// option must be judged before the file is opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolErrors,
    ::testing::Values(
        ToolErrorCase{"Help", "quillan-bundle", "--help", 0, "usage: quillan-bundle build SRC OUT [--rules FILE]"},
        ToolErrorCase{"PublishHelp", "quillan-publish", "--help", 0, "quillan-publish --list FILE"},
        ToolErrorCase{"NoCommand", "quillan-bundle", "", 2, "no command given"},
        ToolErrorCase{"UnknownCommand", "quillan-bundle", "pack x", 2, "unknown command 'pack'"},
        ToolErrorCase{"BadRule", "quillan-bundle", "build $D/src $D/out --rules $D/bad-rules.txt", 1,
                      "bad-rules.txt:2: unknown rule 'split'"},
        ToolErrorCase{"MissingSource", "quillan-bundle", "build $D/none $D/out", 1, "is not a directory"},
        ToolErrorCase{"NotABundle", "quillan-bundle", "list $D/not-a-bundle", 1, "not-a-bundle"},
        ToolErrorCase{"BadOffset", "quillan-bundle", "list $D/not-a-bundle --offset -3", 2, "--offset needs a byte count"},
        ToolErrorCase{"MissingAsset", "quillan-bundle", "extract $D/one.virel3d nope.png $D/x", 1, "no asset named 'nope.png'"},
        ToolErrorCase{"ListMissingFile", "quillan-publish", "--list $D/nothing/res", 1, "no such file"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Follows one bundle through publishing: build, pack into "res", find the bundle's offset in the
// listing, then list and extract from that offset. Each step needs the files or the text of the
// one before.
TEST_F(BundleToolTest, ListsAndExtractsABundleInsideThePublishedDataFile) {
    const fs::path out = dir / "out";
    ASSERT_EQ(Build(out), 0);
    std::string text;
    ASSERT_EQ(RunTool("quillan-publish", out.string() + " --version 3", &text), 0) << text;
    ASSERT_EQ(RunTool("quillan-publish", "--list " + (out / "res").string(), &text), 0) << text;
    std::istringstream lines(text);
    std::string line;
    std::string offset;
    std::getline(lines, line);
    // Six bundles and the manifest.
    EXPECT_EQ(line, "7 records");
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, len, hash, at;
        // Columns are read by white space: name, length, hash, then the offset inside the data
        // file.
        fields >> name >> len >> hash >> at;
        if (name == "ui.virel3d") {
            offset = at;
            // The loose file is still beside "res" after publishing, so it can serve as the
            // reference for length and hash.
            EXPECT_EQ(len, std::to_string(fs::file_size(out / "ui.virel3d")));
            EXPECT_EQ(hash, pravel::Utility::GetFileCRC32Hash(out / "ui.virel3d"));
        }
    }
    // Without an offset the commands below would be malformed, so the test stops here and shows
    // the listing.
    ASSERT_FALSE(offset.empty()) << text;
    ASSERT_EQ(RunTool("quillan-publish", "--list " + (out / "ver").string(), &text), 0) << text;
    // rfind with position 0 is a prefix test. "ver" has one record more than "res", and the data
    // file itself comes first.
    EXPECT_EQ(text.rfind("version 3, 8 records\nres\t", 0), 0u) << text;

    ASSERT_EQ(RunTool("quillan-bundle", "list " + (out / "res").string() + " --offset " + offset, &text), 0) << text;
    // Prefab length comes from the source file, because its JSON is generated; "UI-ICON" is 7
    // bytes long.
    EXPECT_EQ(text, kRoot + "UI/Panel.prefab\tprefab\t" + std::to_string(fs::file_size(dir / "src" / kRoot / "UI/Panel.prefab")) +
                        "\n" + kRoot + "UI/icon.png\tbytes\t7\n");
    // The extraction names the asset by its short file name, while the listing above printed full
    // paths.
    ASSERT_EQ(RunTool("quillan-bundle", "extract " + (out / "res").string() + " icon.png " + (dir / "icon.png").string() +
                                            " --offset " + offset, &text), 0) << text;
    EXPECT_EQ(ReadFile(dir / "icon.png"), "UI-ICON");
}

// ---- the walk and the output folder ----

// Makes `depth` nested folders of `name` below `at` one step at a time, so
// the whole path can grow longer than the system takes; answers the depth reached.
int MakeDeepFolders(const fs::path& at, const std::string& name, int depth, const std::string& file) {
    // Each step works from an open folder descriptor and a single name, so the system never sees
    // the whole path and its length limit does not apply.
    int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY);
    int reached = 0;
    for (; fd >= 0 && reached < depth; ++reached) {
        ::mkdirat(fd, name.c_str(), 0755);
        // The child is opened before the parent is closed, so no more than two descriptors are
        // open at once, however deep the chain goes.
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // A failed open puts a negative descriptor here, which ends the loop and also skips
        // writing the file.
        fd = next;
    }
    if (fd >= 0) {
        // The file gives the walk something to find at the bottom; a chain of empty folders would
        // have nothing to pack.
        int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (f >= 0) {
            (void)!::write(f, "x", 1);
            ::close(f);
        }
        ::close(fd);
    }
    return reached;
}

// Content that strains the walk over the source tree. `messages` is checked for every row,
// `bundles` only for those that are expected to build.
struct WalkCase {
    const char* name;
    std::function<void(const fs::path& root)> write;  // below the content root
    int code;
    std::vector<std::string> messages;
    std::vector<std::string> bundles;  // code 0: the bundles built
};

class WalkFaults : public BundleToolTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkFaults, TheWalkNamesWhatIsWrongWithAFile) {
    const WalkCase& c = GetParam();
    // Added on top of the standard tree, so the bundles of a successful row include the six usual
    // ones.
    c.write(dir / "src" / kRoot);
    std::string out;
    ASSERT_EQ(Build(dir / "out", "", &out), c.code) << out;
    for (const auto& m : c.messages) EXPECT_NE(out.find(m), std::string::npos) << m << "\n---\n" << out;
    // A refused build has no manifest to read, so the bundle list is compared for exit code 0
    // alone.
    if (c.code == 0) {
        auto m = ReadManifest(dir / "out");
        ASSERT_TRUE(m);
        EXPECT_EQ(BundleNames(*m), c.bundles);
    }
}

// In the first name "bad" takes bytes 0 to 2, so the first invalid byte is number 3. In the second
// row 22 folders of 200 letters, with their separators, make over 4,400 characters, beyond the
// 4,096 that Linux takes in one path.
INSTANTIATE_TEST_SUITE_P(
    Cases, WalkFaults,
    ::testing::Values(
        WalkCase{"ANameThatIsNotUtf8", [](const fs::path& r) { WriteFile(r / "UI/bad\xff\xfe.txt", "x"); }, 1,
                 {"UI/bad\\xff\\xfe.txt: the name is not UTF-8 (byte 3); rename it"}, {}},
        WalkCase{"APathLongerThanTheSystemTakes",
                 [](const fs::path& r) { MakeDeepFolders(r / "UI", std::string(200, 'd'), 22, "deep.txt"); }, 1,
                 {"the path is too long", "; shorten its folders or its name"}, {}},
        WalkCase{"AFolderWithADotKeepsTheExtension",
                 [](const fs::path& r) {
                     // The dot belongs to the folder's name, so the bundle is v1.2.virel3d and not
                     // v1.virel3d.
                     WriteFile(r / "v1.2/notes.txt", "x");
                     // A file directly below the root gets a bundle of its own. Only its last
                     // extension is dropped: "a.b.txt" gives a.b.virel3d.
                     WriteFile(r / "a.b.txt", "x");
                 },
                 0, {},
                 {"a.b.virel3d", "dll.virel3d", "other.virel3d", "prefab.virel3d", "scene.virel3d", "textasset.virel3d",
                  "ui.virel3d", "v1.2.virel3d"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The staging folder's name carries the output's name and a process id. A folder may go only if
// both fit: it belongs to this output, and its process no longer runs.
TEST_F(BundleToolTest, ABuildRemovesTheStagingFoldersOfStoppedBuilds) {
    // A process that is gone, and one that is still running (this test).
    pid_t gone = ::fork();
    // _exit ends the child at once, without flushing the test program's buffers a second time or
    // running its exit handlers.
    if (gone == 0) ::_exit(0);
    // Catches a failed fork too, which answers -1.
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // The child has been waited for by now, so its id no longer names a process.
    const fs::path stale = dir / (".out.building-" + std::to_string(gone) + "-0123abcd");
    const fs::path running = dir / (".out.building-" + std::to_string(::getpid()) + "-0123abcd");
    // The same dead process but another output's name: a build into "out" must leave it alone.
    const fs::path other = dir / (".other.building-" + std::to_string(gone) + "-0123abcd");
    // Each folder holds a file, so the clean-up has to remove a folder with its content.
    for (const auto& d : {stale, running, other}) WriteFile(d / "ui.virel3d", "half written");
    std::string out;
    ASSERT_EQ(Build(dir / "out", "", &out), 0) << out;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_NE(out.find("note: removed " + stale.string() + ", left by a build that was stopped"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(running)) << "its build may still be running";
    EXPECT_TRUE(fs::exists(other)) << "another output's";
}

TEST_F(BundleToolTest, ExtractToADashWritesStandardOutput) {
    ASSERT_EQ(Build(dir / "out"), 0);
    std::string out;
    ASSERT_EQ(RunTool("quillan-bundle", "extract " + (dir / "out/ui.virel3d").string() + " icon.png -", &out), 0) << out;
    // The bytes on standard output, the summary on the error stream after them.
    EXPECT_EQ(out, "UI-ICON" + kRoot + "UI/icon.png (bytes, 7 bytes) -> standard output\n");
    // The dash must mean standard output and not a file of that name in the working folder.
    EXPECT_FALSE(fs::exists("-"));
}

// The variant bundles as content tags: each under its variant's name, the
// file name matched literally (pattern characters escaped), bases untagged.
TEST_F(BundleToolTest, TagsPutEachVariantBundleUnderItsVariant) {
    std::string out;
    // Without variant rules there is nothing to tag, which is empty output and exit code 0, not an
    // error.
    ASSERT_EQ(Build(dir / "plain"), 0);
    ASSERT_EQ(RunTool("quillan-bundle", "tags " + (dir / "plain").string(), &out), 0) << out;
    EXPECT_EQ(out, "");

    // The variant files lie outside the usual content root. The rules below map each Variants
    // folder onto the variant it belongs to.
    WriteFile(dir / "src/Variants/hd/UI/icon.png", "HD");
    WriteFile(dir / "src/Variants/sd/UI/icon.png", "SD");
    // Square brackets are legal in a bundle name but mean a character class in a file pattern,
    // which makes this name a test of the escaping.
    WriteFile(dir / "rules.txt", "bundle ui[1] " + kRoot + "UI\nvariant ui[1].hd Variants/hd\n"
                                 "variant ui[1].sd Variants/sd\n");
    ASSERT_EQ(Build(dir / "out", "--rules " + (dir / "rules.txt").string(), &out), 0) << out;
    ASSERT_EQ(RunTool("quillan-bundle", "tags " + (dir / "out").string(), &out), 0) << out;
    // One line per variant with the tag first. The opening bracket is escaped, and the base bundle
    // ui[1] does not appear.
    EXPECT_EQ(out, "hd ui\\[1].hd\nsd ui\\[1].sd\n");
}

// ---- incremental builds ----

std::map<std::string, ino_t> Inodes(const fs::path& out) {
    // Maps file names to inode numbers. A file that was replaced by a newly written one gets
    // another number even if its bytes are equal, so the map tells kept files from rewritten ones.
    std::map<std::string, ino_t> inodes;
    for (const auto& e : fs::directory_iterator(out)) {
        // Zeroed first, so a failed stat records 0 instead of a leftover value.
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        inodes[e.path().filename().string()] = st.st_ino;
    }
    return inodes;
}

// Sets a file's time back to what it was, so only its bytes differ.
void KeepTime(const fs::path& file, fs::file_time_type time) { fs::last_write_time(file, time); }

// One output folder goes through a chain of rebuilds, each starting from the state the last one
// left. Steps cannot be reordered or removed without checking the counts that follow, and changes
// meant for one step have to be undone before the next.
TEST_F(BundleToolTest, ARebuildReadsAndWritesOnlyWhatChanged) {
    const fs::path out = dir / "out";
    const fs::path r = dir / "src" / kRoot;
    std::string text;
    ASSERT_EQ(Build(out, "", &text), 0) << text;
    // The count covers bundles only; the manifest is not included.
    EXPECT_NE(text.find("written: 6 bundles, unchanged: 0\n"), std::string::npos) << text;
    // The cache sits beside the output folder under a hidden name, so it does not get published or
    // copied along with the bundles.
    EXPECT_TRUE(fs::exists(dir / ".out.build-cache"));
    const auto first = Inodes(out);

    // Unchanged: no bundle written, every file the one of the first build.
    ASSERT_EQ(Build(out, "", &text), 0) << text;
    EXPECT_NE(text.find("written: 0 bundles, unchanged: 6\n"), std::string::npos) << text;
    auto now = Inodes(out);
    for (const auto& [name, inode] : first) {
        // The manifest is left out of the comparison, so a rebuild is free to write it again.
        if (name == "manifest.virel3d") continue;
        EXPECT_EQ(now[name], inode) << name;
    }

    // Nothing unchanged is read: new bytes under the old size and time go unseen.
    const auto csvTime = fs::last_write_time(r / "TextAsset/Localization.csv");
    const std::string csv = ReadFile(r / "TextAsset/Localization.csv");
    std::string same = csv;
    // Swaps the small k of "key" for a capital, which changes the content and keeps the length.
    same[0] = 'K';
    WriteFile(r / "TextAsset/Localization.csv", same);
    // Writing has just set a new time; putting the old one back removes the last sign of the
    // change.
    KeepTime(r / "TextAsset/Localization.csv", csvTime);
    ASSERT_EQ(Build(out, "", &text), 0) << text;
    // Pins the limit of the change check: a source with the same size and time counts as unchanged
    // even though its bytes differ.
    EXPECT_NE(text.find("written: 0 bundles, unchanged: 6\n"), std::string::npos) << text;
    // The original bytes and time come back, so the next step starts with one real change only.
    WriteFile(r / "TextAsset/Localization.csv", csv);
    KeepTime(r / "TextAsset/Localization.csv", csvTime);

    // One changed file: its bundle and the manifest, nothing else.
    WriteFile(r / "UI/icon.png", "A NEW UI ICON");
    ASSERT_EQ(Build(out, "", &text), 0) << text;
    EXPECT_NE(text.find("written: 1 bundle, unchanged: 5\n"), std::string::npos) << text;
    now = Inodes(out);
    for (const auto& [name, inode] : first) {
        // The ui bundle and the manifest are expected to change; the other five files must still
        // be the ones from the first build.
        if (name == "manifest.virel3d" || name == "ui.virel3d") continue;
        EXPECT_EQ(now[name], inode) << name;
    }
    ASSERT_EQ(RunTool("quillan-bundle", "extract " + (out / "ui.virel3d").string() + " icon.png -", &text), 0);
    // Compares the start only, because the tool's summary line follows the bytes in the captured
    // text.
    EXPECT_EQ(text.rfind("A NEW UI ICON", 0), 0u) << text;
    // The folder now mixes kept and new bundles, so the manifest's lengths and hashes are checked
    // against the files once more.
    ASSERT_EQ(RunTool("quillan-bundle", "verify " + out.string(), &text), 0) << text;

    // A scene that now names another asset: its bundle, with the new dependency.
    WriteFile(r / "Other/Extra.virel", PrefabJson("Extra", "Dll/icon.png"));
    // Extra.virel named no asset before, so other.virel3d gains its first dependency. Its
    // dependent rows change although dll.virel3d itself does not.
    ASSERT_EQ(Build(out, "", &text), 0) << text;
    EXPECT_NE(text.find("written: 1 bundle, unchanged: 5\n"), std::string::npos) << text;
    EXPECT_EQ(DepsOf(*ReadManifest(out), "other.virel3d"), (std::vector<std::string>{"dll.virel3d"}));

    // A bundle file changed in OUT by hand is written again.
    WriteFile(out / "dll.virel3d", "damaged");
    // No source changed here, so the tool has to notice the damage by looking at the bundle file
    // and not just at the inputs.
    ASSERT_EQ(Build(out, "", &text), 0) << text;
    EXPECT_NE(text.find("written: 1 bundle, unchanged: 5\n"), std::string::npos) << text;
    ASSERT_EQ(RunTool("quillan-bundle", "verify " + out.string(), &text), 0) << text;

    // Other rules, a damaged cache or --no-cache: a full build.
    WriteFile(dir / "rules.txt", "exclude Assets/HotUpdateResources/Dll/icon.png\n");
    // Dll still holds HotUpdateScripts.bytes, so the excluded icon removes no bundle and the full
    // build still counts six.
    ASSERT_EQ(Build(out, "--rules " + (dir / "rules.txt").string(), &text), 0) << text;
    EXPECT_NE(text.find("written: 6 bundles, unchanged: 0\n"), std::string::npos) << text;
    // A cache that does not parse is treated like no cache: the build succeeds and writes
    // everything again.
    WriteFile(dir / ".out.build-cache", "{not json");
    ASSERT_EQ(Build(out, "--rules " + (dir / "rules.txt").string(), &text), 0) << text;
    EXPECT_NE(text.find("written: 6 bundles, unchanged: 0\n"), std::string::npos) << text;
    // Rules and sources are the same as in the build before and its cache is in place, so only the
    // flag can cause the full build.
    ASSERT_EQ(Build(out, "--rules " + (dir / "rules.txt").string() + " --no-cache", &text), 0) << text;
    EXPECT_NE(text.find("written: 6 bundles, unchanged: 0\n"), std::string::npos) << text;
    ASSERT_EQ(RunTool("quillan-bundle", "verify " + out.string(), &text), 0) << text;
}

// An unchanged rebuild reports what the build it keeps reported: bundles,
// their sizes, assets, dependencies, variants, merges, warnings and notes.
TEST_F(BundleToolTest, AnUnchangedRebuildReportsWhatTheFullBuildDid) {
    // The content is made to produce each kind of report at once: a merge, a name clash, a variant
    // and, through the exclude rule that matches nothing, a warning.
    const fs::path r = dir / "src" / kRoot;
    WriteFile(r / "UI/Panel.prefab", PrefabJson("Panel", "Prefab/Enemy.prefab"));  // ui merged into prefab
    WriteFile(r / "UI/Other/icon.png", "same name");                                 // a name clash
    WriteFile(dir / "src/Variants/hd/Dll/icon.png", "HD");
    WriteFile(dir / "rules.txt", "variant dll.hd Variants/hd\nexclude Assets/HotUpdateResources/Nothing\n");
    const std::string args = "--json --rules " + (dir / "rules.txt").string();
    std::string full, again;
    ASSERT_EQ(Build(dir / "out", args, &full), 0) << full;
    ASSERT_EQ(Build(dir / "out", args, &again), 0) << again;
    // The two counts differ between a full and an unchanged build by design, so they are cut out
    // before the reports are compared.
    auto strip = [](std::string text) {
        for (const char* counted : {"\"written\"", "\"unchanged\""}) {
            const auto at = text.find(counted);
            // Removes from the key up to the end of its line. This relies on the report putting
            // each of the two counts on a line of its own.
            if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
        }
        return text;
    };
    // Makes sure that the first report really contains merges and variants; two reports that both
    // lack them would also be equal.
    EXPECT_NE(full.find("\"merged\""), std::string::npos) << full;
    EXPECT_NE(full.find("\"variantOf\": \"dll.virel3d\""), std::string::npos) << full;
    // Shows that the second build took the unchanged path. If it had rebuilt everything, the
    // comparison below would prove nothing.
    EXPECT_NE(again.find("\"written\": 0"), std::string::npos) << again;
    EXPECT_EQ(strip(again), strip(full));
}

// ---- verify ----

// Writes `m` as the manifest of `out`, each bundle row's length and CRC-32
// taken from its file as it now is.
void WriteManifest(const fs::path& out, pravel::Manifest m) {
    // Rows whose file is gone keep their old values. Matching length and hash let a test damage a
    // bundle and still get past those two checks, so that verify reaches the fault the test is
    // about.
    for (auto& b : m.bundles)
        if (fs::exists(out / b.name)) {
            b.len = static_cast<std::int64_t>(fs::file_size(out / b.name));
            b.hash = pravel::Utility::GetFileCRC32Hash(out / b.name);
        }
    virel::BundleWriter w;
    w.AddText("Manifest.asset", m.ToJson(), virel::AssetType::Object);
    w.WriteTo((out / "manifest.virel3d").string());
}

// Answers the number of rows when the name is absent, which is one past the end. Callers here
// index with the result directly, so they must pass a bundle that exists.
std::size_t IndexOf(const pravel::Manifest& m, const std::string& name) {
    for (std::size_t i = 0; i < m.bundles.size(); ++i)
        if (m.bundles[i].name == name) return i;
    return m.bundles.size();
}

// One kind of damage to a good output, with the exit code and the messages that verify must give
// for it.
struct VerifyCase {
    const char* name;
    std::function<void(const fs::path& out)> damage;
    int code;
    std::vector<std::string> messages;
};

class VerifyOutput : public BundleToolTest, public ::testing::WithParamInterface<VerifyCase> {};

// The build must succeed before the damage is done, so a reported problem stems from `damage` and
// not from the build.
TEST_P(VerifyOutput, NamesEveryProblemAndExitsForCi) {
    const VerifyCase& c = GetParam();
    const fs::path out = dir / "out";
    ASSERT_EQ(Build(out), 0);
    c.damage(out);
    std::string text;
    EXPECT_EQ(RunTool("quillan-bundle", "verify " + out.string(), &text), c.code) << text;
    for (const auto& m : c.messages) EXPECT_NE(text.find(m), std::string::npos) << m << "\n---\n" << text;
}

// The rows go from damage the file's length reveals, through hash, opening and asset list, to
// faults that lie in the dependency table alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyOutput,
    ::testing::Values(
        VerifyCase{"AFreshBuild", [](const fs::path&) {}, 0, {": ok, 6 bundles, 8 assets, "}},
        VerifyCase{"APublishedFolder",
                   [](const fs::path& out) {
                       // Publishing packs the bundles into "res"; the loose files are then
                       // deleted, so verify has to find bundles and manifest inside the data file
                       // and report the same totals as for a fresh build.
                       ASSERT_EQ(RunTool("quillan-publish", out.string() + " --version 2"), 0);
                       for (const auto& e : fs::directory_iterator(out))
                           if (e.path().extension() == ".virel3d") fs::remove(e.path());
                   },
                   0, {": ok, 6 bundles, 8 assets, "}},
        VerifyCase{"MissingBundle", [](const fs::path& out) { fs::remove(out / "ui.virel3d"); }, 1,
                   {"ui.virel3d: missing (neither a file nor a member of res)\n", ": 1 problem, "}},
        VerifyCase{"TruncatedBundle", [](const fs::path& out) { fs::resize_file(out / "ui.virel3d", 40); }, 1,
                   {"ui.virel3d: 40 bytes, the manifest says "}},
        VerifyCase{"ChangedByte",
                   [](const fs::path& out) {
                       std::string bytes = ReadFile(out / "dll.virel3d");
                       // Flips one bit of the last byte. The length stays the same, so the hash
                       // alone can reveal it.
                       bytes.back() ^= 0x20;
                       WriteFile(out / "dll.virel3d", bytes);
                   },
                   1, {"dll.virel3d: CRC-32 "}},
        VerifyCase{"UnreadableIndex",
                   [](const fs::path& out) {
                       WriteFile(out / "dll.virel3d", "QBND\r\n\x1a\n not an index");
                       // The manifest now agrees with the broken file in length and hash, which
                       // leaves opening the bundle as the check that fails.
                       WriteManifest(out, *ReadManifest(out));
                   },
                   1, {"dll.virel3d: does not open: "}},
        VerifyCase{"AssetTheBundleLacks",
                   [](const fs::path& out) {
                       virel::BundleWriter w;
                       // The new bundle is well formed but holds one asset the manifest does not
                       // know and none of those it places there.
                       w.AddText(kRoot + "Dll/other.txt", "x");
                       w.WriteTo((out / "dll.virel3d").string());
                       WriteManifest(out, *ReadManifest(out));
                   },
                   1, {"dll.virel3d: lacks " + kRoot + "Dll/HotUpdateScripts.bytes, which the manifest places in it"}},
        VerifyCase{"DependencyThatIsNoRow",
                   [](const fs::path& out) {
                       auto m = *ReadManifest(out);
                       // The table has six rows, 0 to 5, so 99 points at nothing.
                       m.bundles[IndexOf(m, "dll.virel3d")].deps.push_back(99);
                       WriteManifest(out, m);
                   },
                   1, {"dll.virel3d: needs bundles[99], which the manifest does not have"}},
        VerifyCase{"HandMadeCycle",
                   [](const fs::path& out) {
                       auto m = *ReadManifest(out);
                       // The content already gives prefab to ui to textasset. One edge back to
                       // prefab closes the ring, which the build tool itself would not write.
                       m.bundles[IndexOf(m, "textasset.virel3d")].deps.push_back(
                           static_cast<std::int32_t>(IndexOf(m, "prefab.virel3d")));
                       WriteManifest(out, m);
                   },
                   1,
                   {"dependency cycle: prefab.virel3d -> ui.virel3d -> textasset.virel3d -> prefab.virel3d"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace assets_test

namespace assets_test {
namespace {

// ---- cycles ----

struct CycleCase {
    const char* name;
    std::function<void(const fs::path& root)> write;  // extra content below the content root
    // Added to the build command as they stand; empty means the default treatment, which merges a
    // cycle.
    std::string flags;
    int code;
    std::vector<std::string> bundles;   // after the build (code 0)
    std::vector<std::string> messages;  // each in the output
    std::vector<std::string> absent;    // none in the output
};

class Cycles : public BundleToolTest, public ::testing::WithParamInterface<CycleCase> {};

// Whatever the flags, a build either fails and leaves no output or gives a manifest without
// cycles. The test checks that property for itself and does not rely on the tool's messages.
TEST_P(Cycles, TheToolNeverWritesACycle) {
    const CycleCase& c = GetParam();
    c.write(dir / "src" / kRoot);
    std::string out;
    ASSERT_EQ(Build(dir / "out", c.flags, &out), c.code) << out;
    for (const auto& m : c.messages) EXPECT_NE(out.find(m), std::string::npos) << m << "\n---\n" << out;
    for (const auto& m : c.absent) EXPECT_EQ(out.find(m), std::string::npos) << m << "\n---\n" << out;
    // Every message is one short line, however big the cycle.
    std::istringstream lines(out);
    // Also guards the 40-folder rings below, whose full path on a single line would run far past
    // this limit.
    for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 1200u) << line.substr(0, 200);
    if (c.code != 0) {
        // The output folder did not exist before, so its absence shows that the failed build did
        // not even create it.
        EXPECT_FALSE(fs::exists(dir / "out")) << "a refused build writes nothing";
        return;
    }
    auto m = ReadManifest(dir / "out");
    ASSERT_TRUE(m);
    EXPECT_EQ(BundleNames(*m), c.bundles);
    // No bundle reaches itself through its dependencies.
    for (const auto& b : m->bundles) {
        // Walks the graph from the direct dependencies of `b`. Meeting `b` again on the way means
        // that it can reach itself.
        std::vector<std::string> todo = DepsOf(*m, b.name);
        std::set<std::string> seen;
        while (!todo.empty()) {
            std::string d = todo.back();
            todo.pop_back();
            ASSERT_NE(d, b.name) << "cycle through " << b.name;
            // Expanding a bundle only the first time it is seen makes the walk end, even if the
            // graph had a ring that does not pass through `b`.
            if (seen.insert(d).second)
                for (const auto& next : DepsOf(*m, d)) todo.push_back(next);
        }
    }
}

// A ring of `n` folders R000 -> R001 -> ... -> R000, each prefab also naming
// `extra` (when not empty), each folder holding `sameNamed` files "x<i>.txt"
// that share their names with the other folders'.
void WriteRing(const fs::path& r, int n, const std::string& extra = "", int sameNamed = 0) {
    // Three digits keep the names in numeric order when they are sorted as text. "R000" and its
    // end mark need 5 of the 8 bytes.
    auto folder = [](int i) {
        char name[8];
        std::snprintf(name, sizeof name, "R%03d", i);
        return std::string(name);
    };
    for (int i = 0; i < n; ++i) {
        // The remainder closes the ring: with n = 6, folder 5 names folder 0.
        const std::string next = folder((i + 1) % n) + "/p.prefab";
        // Only folder 2 gets `extra`. With six folders and "R000/p.prefab" that adds a short cut,
        // so R000, R001 and R002 form a ring of three inside the ring of six.
        WriteFile(r / folder(i) / "p.prefab",
                  extra.empty() || i != 2 ? "{\"a\":\"" + next + "\"}" : "{\"a\":\"" + next + "\",\"b\":\"" + extra + "\"}");
        for (int k = 0; k < sameNamed; ++k) WriteFile(r / folder(i) / ("x" + std::to_string(k) + ".txt"), "x");
    }
}

// The bundles of the standard content when nothing is merged, in manifest order. Rows that add a
// ring expect these and the one bundle the ring is merged into.
const std::vector<std::string> kUntouched = {"dll.virel3d", "other.virel3d", "prefab.virel3d", "scene.virel3d",
                                             "textasset.virel3d", "ui.virel3d"};

// Sorts after adding, because the result is compared with the manifest's rows in order.
std::vector<std::string> With(std::vector<std::string> names, const std::string& more) {
    names.push_back(more);
    std::sort(names.begin(), names.end());
    return names;
}

// In these rows a merged bundle takes the name that sorts first, such as prefab out of prefab,
// scene and ui. The figures follow from WriteRing: 3 folders with 1 prefab and 2 texts give 9
// assets, and 40 folders with 31 files give 1240. Those have 31 different names, so 1240 - 31 =
// 1209 repeat one already used. The shortened path shows 4 hops at the start and 3 at the end,
// which leaves 33 of 40.
INSTANTIATE_TEST_SUITE_P(
    Content, Cycles,
    ::testing::Values(
        CycleCase{"TwoBundlesMerged",
                  [](const fs::path& r) { WriteFile(r / "UI/Panel.prefab", PrefabJson("Panel", "Prefab/Enemy.prefab")); },
                  "", 0,
                  {"dll.virel3d", "other.virel3d", "prefab.virel3d", "scene.virel3d", "textasset.virel3d"},
                  {"note: merged ui.virel3d into prefab.virel3d, 2 bundles (3 assets, ",
                   "shortest cycle: prefab.virel3d (Assets/HotUpdateResources/Prefab/Enemy.prefab names \"UI/icon.png\") -> "
                   "ui.virel3d (Assets/HotUpdateResources/UI/Panel.prefab names \"Prefab/Enemy.prefab\") -> prefab.virel3d\n"},
                  {}},
        CycleCase{"ThreeBundlesMerged",
                  [](const fs::path& r) { WriteFile(r / "UI/Panel.prefab", PrefabJson("Panel", "Scene/Game.virel")); },
                  "", 0, {"dll.virel3d", "other.virel3d", "prefab.virel3d", "textasset.virel3d"},
                  {"note: merged scene.virel3d, ui.virel3d into prefab.virel3d, 3 bundles (4 assets, "},
                  {}},
        // r000 -> r001 -> r002 -> r000 is shorter than the whole ring of six.
        CycleCase{"TheShortestCycleIsShown", [](const fs::path& r) { WriteRing(r, 6, "R000/p.prefab"); }, "", 0,
                  With(kUntouched, "r000.virel3d"),
                  {"shortest cycle: r000.virel3d (Assets/HotUpdateResources/R000/p.prefab names \"R001/p.prefab\") -> "
                   "r001.virel3d (Assets/HotUpdateResources/R001/p.prefab names \"R002/p.prefab\") -> "
                   "r002.virel3d (Assets/HotUpdateResources/R002/p.prefab names \"R000/p.prefab\") -> r000.virel3d\n",
                   "merged r001.virel3d, r002.virel3d, r003.virel3d, r004.virel3d, r005.virel3d into r000.virel3d, "
                   "6 bundles (6 assets, "},
                  {"r003.virel3d (Assets"}},
        CycleCase{"RefusedWithTheSameShortPath",
                  [](const fs::path& r) { WriteFile(r / "UI/Panel.prefab", PrefabJson("Panel", "Prefab/Enemy.prefab")); },
                  "--refuse-cycles", 1, {},
                  {"quillan-bundle: dependency cycle: prefab.virel3d (Assets/HotUpdateResources/Prefab/Enemy.prefab names "
                   "\"UI/icon.png\") -> ui.virel3d (Assets/HotUpdateResources/UI/Panel.prefab names "
                   "\"Prefab/Enemy.prefab\") -> prefab.virel3d;"},
                  {}},
        // One stray reference that would swallow many bundles fails the build...
        CycleCase{"AMergeOverTheLimitFails", [](const fs::path& r) { WriteRing(r, 40); }, "", 1, {},
                  {"merging 40 bundles (40 assets, ", " into r000.virel3d exceeds the limit of 16 bundles (--max-merge)",
                   "shortest cycle: r000.virel3d (Assets/HotUpdateResources/R000/p.prefab names \"R001/p.prefab\") -> "
                   "r001.virel3d (",
                   "R003/p.prefab names \"R004/p.prefab\") -> ... 33 more hops ... -> r037.virel3d (",
                   "R039/p.prefab names \"R000/p.prefab\") -> r000.virel3d;"},
                  {}},
        CycleCase{"AMergeOverTheByteLimitFails", [](const fs::path& r) { WriteRing(r, 3, "", 2); },
                  "--max-merge-bytes 10", 1, {},
                  {"merging 3 bundles (9 assets, ", "exceeds the limit of 10 bytes (--max-merge-bytes)"}, {}},
        // ... or, when asked, warns; the many same-named files make one line.
        CycleCase{"AMergeOverTheLimitWarnsWhenAsked", [](const fs::path& r) { WriteRing(r, 40, "", 30); },
                  "--warn-large-merges", 0, With(kUntouched, "r000.virel3d"),
                  {"warning: merging 40 bundles (1240 assets, ",
                   "shortest cycle: 40 hops:\n    r000.virel3d (Assets/HotUpdateResources/R000/p.prefab names "
                   "\"R001/p.prefab\") ->\n    r001.virel3d (",
                   "R039/p.prefab names \"R000/p.prefab\") ->\n    r000.virel3d\n",
                   "warning: r000.virel3d (merged from 40 bundles): 1209 assets share a file name with another ("},
                  {"share a file name; load them by full path"}},
        CycleCase{"NoCycleNoNote", [](const fs::path&) {}, "--refuse-cycles", 0, kUntouched,
                  {"manifest.virel3d: 8 assets in 6 bundles"}, {"note:"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// ---- a failed build leaves the output as it was ----

// A small tmpfs, so a build can run out of space half way (root only).
class SmallDisk {
public:
    // Never throws: when the folder or the mount fails, mounted() stays false and the test decides
    // what to do.
    SmallDisk() {
        std::string tmpl = (fs::temp_directory_path() / "quillan-disk-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return;
        path_ = tmpl;
        // The user id is tested first, so mount is not even tried without root. Being root is no
        // guarantee either, since a container may refuse it, hence the check of the result.
        if (::geteuid() == 0 && RunCommand("mount -t tmpfs -o size=256k tmpfs " + path_.string()) == 0) mounted_ = true;
    }
    ~SmallDisk() {
        // The unmount has to come first, because a folder that is still a mount point cannot be
        // removed.
        if (mounted_) RunCommand("umount " + path_.string());
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    bool mounted() const { return mounted_; }
    const fs::path& path() const { return path_; }

private:
    // Error output is dropped, because callers go by the exit status.
    static int RunCommand(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }
    fs::path path_;
    bool mounted_ = false;
};

// Maps relative paths to full contents, so comparing two snapshots reveals added, missing and
// changed files in one step.
std::map<std::string, std::string> Snapshot(const fs::path& d) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(d))
        if (e.is_regular_file()) files[fs::relative(e.path(), d).string()] = ReadFile(e.path());
    return files;
}

// A change to the sources that makes the second build fail. `fullDisk` puts the output on the
// small file system.
struct FailedBuildCase {
    const char* name;
    bool fullDisk;
    std::function<void(const fs::path& root)> spoil;
    std::string message;
};

class FailedBuild : public BundleToolTest, public ::testing::WithParamInterface<FailedBuildCase> {};

// Builds once with success, records the output, spoils the sources and builds again. The failure
// must leave the output as recorded.
TEST_P(FailedBuild, LeavesTheOldOutputWhole) {
    const FailedBuildCase& c = GetParam();
    SmallDisk disk;
    if (c.fullDisk && !disk.mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    // Only the output goes to the small disk. The sources stay in the normal scratch folder, so
    // writing the large file there succeeds.
    const fs::path out = c.fullDisk ? disk.path() / "out" : dir / "out";
    std::string text;
    ASSERT_EQ(Build(out, "", &text), 0) << text;
    // A file that the build did not make; it must survive the failure too.
    WriteFile(out / "ver", "published beside the bundles");
    const auto before = Snapshot(out);
    // Counts what lies beside the output, where staging folders and the cache are kept. Taken
    // after the first build, so the cache file is already included.
    const auto parentBefore = std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator());
    c.spoil(dir / "src" / kRoot);
    ASSERT_EQ(Build(out, "", &text), 1) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // Compares contents, not just names, so a bundle replaced before the failure would be found.
    EXPECT_EQ(Snapshot(out), before);
    // No staging folder or ".part" file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), parentBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBuild,
    ::testing::Values(
        FailedBuildCase{"DiskFullWhileWriting", true,
                        [](const fs::path& r) {
                            // 300 KiB of data cannot fit in the 256 KiB file system, so the write
                            // fails part of the way through.
                            WriteFile(r / "UI/big.bytes", std::string(300 * 1024, 'x'));
                            WriteFile(r / "UI/icon.png", "NEW-ICON");
                        },
                        "No space left on device"},
        FailedBuildCase{"BadSceneAfterChanges", false,
                        [](const fs::path& r) {
                            // A valid change goes with the broken scene, so the build has a new ui
                            // bundle to write. If it reached the output before the error, the
                            // snapshots would differ.
                            WriteFile(r / "UI/icon.png", "NEW-ICON");
                            WriteFile(r / "Scene/Broken.virel", "{ not json");
                        },
                        "Scene/Broken.virel: not JSON"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Looks at a successful rebuild from the side of the output folder: which files stay the same
// file, which are replaced, and what happens to a file that is not the build's.
TEST_F(BundleToolTest, ARebuildKeepsOtherFilesAndTheFilesOfUnchangedBundles) {
    const fs::path out = dir / "out";
    ASSERT_EQ(Build(out), 0);
    WriteFile(out / "ver", "published");
    // Identity is judged by inode, because equal bytes alone would not tell a kept file from one
    // written again.
    const auto inode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    const auto dllBefore = inode(out / "dll.virel3d");
    const auto uiBefore = inode(out / "ui.virel3d");
    WriteFile(dir / "src" / kRoot / "UI/icon.png", "NEW-ICON");
    std::string text;
    ASSERT_EQ(Build(out, "", &text), 0) << text;
    EXPECT_EQ(ReadFile(out / "ver"), "published");
    EXPECT_EQ(inode(out / "dll.virel3d"), dllBefore);
    // A new inode means that the bundle was put in place as a new file and not overwritten, so a
    // program that has the old one open goes on reading the old bytes.
    EXPECT_NE(inode(out / "ui.virel3d"), uiBefore);
    auto ui = virel::AssetBundle::LoadFromFile((out / "ui.virel3d").string());
    ASSERT_TRUE(ui);
    // Reads the icon through the engine's own loader, to see that the replaced bundle opens and
    // holds the new content.
    auto icon = ui->LoadAsset<virel::BinaryAsset>("icon.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(std::string(icon->bytes().begin(), icon->bytes().end()), "NEW-ICON");
    ui->Unload(true);
}

// ---- names from the rules and links in the tree ----

struct RefusedCase {
    const char* name;
    // Receives the source tree and the scratch folder above it, so that a row can place files
    // outside the tree.
    std::function<void(const fs::path& src, const fs::path& d)> prepare;
    // Empty means that the build runs without a rules file; the fault then lies in the tree.
    std::string rules;
    std::string message;
};

class Refused : public BundleToolTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each row must fail with one line that names the cause, and must leave nothing behind, either in
// the output's place or next to it.
TEST_P(Refused, BuildFailsNamingTheCauseAndWritesNothing) {
    const RefusedCase& c = GetParam();
    // Gives the output a parent folder that holds nothing else, so the check at the end can simply
    // ask whether it is empty.
    fs::create_directory(dir / "sub");
    c.prepare(dir / "src", dir.path());
    std::string flags;
    if (!c.rules.empty()) {
        WriteFile(dir / "rules.txt", c.rules);
        flags = "--rules " + (dir / "rules.txt").string();
    }
    std::string out;
    ASSERT_EQ(Build(dir / "sub/out", flags, &out), 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // One line break in the whole output means one message, without a trail of follow-up errors.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line: " << out;
    EXPECT_FALSE(fs::exists(dir / "sub/out"));
    // The two places where a bundle named "../evil" could end up, depending on the folder it is
    // resolved against.
    EXPECT_FALSE(fs::exists(dir / "evil.virel3d"));
    EXPECT_FALSE(fs::exists(dir / "sub/evil.virel3d"));
    // Covers staging folders and the build cache as well, since both would lie in this folder.
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

// For rows whose fault is in the rules alone.
void NoChange(const fs::path&, const fs::path&) {}

// The rows fall into two groups: names in the rules that are not plain file names or are reserved,
// and links that leave the tree, lead nowhere or lead back to a folder above them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedCase{"BundleNameUp", NoChange, "bundle ../evil Assets/HotUpdateResources/UI\n",
                    "rules.txt:1: bundle name \"../evil\" refused: \"..\" component in name"},
        RefusedCase{"BundleNameAbsolute", NoChange, "bundle /tmp/evil Assets/HotUpdateResources/UI\n",
                    "rules.txt:1: bundle name \"/tmp/evil\" refused: absolute name"},
        RefusedCase{"BundleNameWithFolder", NoChange, "bundle sub/evil Assets/HotUpdateResources/UI\n",
                    "refused: a bundle name is a file name, without \"/\""},
        RefusedCase{"BundleNameReserved", NoChange, "bundle Manifest Assets/HotUpdateResources/UI\n",
                    "bundle name \"Manifest\" is reserved for the manifest"},
        RefusedCase{"VariantEntryUp", NoChange, "variant ../ui.hd\n", "variant needs one entry of the form base.variant"},
        RefusedCase{"LinkOutsideTheTree",
                    [](const fs::path& src, const fs::path& d) {
                        // The target lies beside the source tree, not in it, so following the link
                        // would pack a file from outside the content.
                        WriteFile(d / "secret.txt", "secret");
                        fs::create_symlink(d / "secret.txt", src / kRoot / "UI/secret.txt");
                    },
                    "", "UI/secret.txt: a symbolic link to "},
        RefusedCase{"DanglingLink",
                    [](const fs::path& src, const fs::path&) { fs::create_symlink("nothing.png", src / kRoot / "UI/gone.png"); },
                    "", "UI/gone.png: a symbolic link to nothing.png, which does not exist"},
        RefusedCase{"FolderLinkLoop",
                    [](const fs::path& src, const fs::path&) { fs::create_directory_symlink("..", src / kRoot / "UI/loop"); },
                    "", "UI/loop: a symbolic link to "}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The counterpart of the refused links: when the target is inside the tree, the content is packed
// under the path of the link.
TEST_F(BundleToolTest, LinksInsideTheTreeAreFollowedUnderTheirOwnPath) {
    const fs::path root = dir / "src" / kRoot;
    // A relative target is resolved from the folder that holds the link, so this one means
    // UI/icon.png.
    fs::create_symlink("icon.png", root / "UI/alias.png");
    fs::create_directory_symlink("../Dll", root / "Other/Shared");
    std::string out;
    ASSERT_EQ(Build(dir / "out", "", &out), 0) << out;
    auto ui = virel::AssetBundle::LoadFromFile((dir / "out/ui.virel3d").string());
    ASSERT_TRUE(ui);
    auto alias = ui->LoadAsset<virel::BinaryAsset>(kRoot + "UI/alias.png");
    ASSERT_TRUE(alias);
    // The bundle stores the target's bytes under the alias, not the text of the link.
    EXPECT_EQ(std::string(alias->bytes().begin(), alias->bytes().end()), "UI-ICON");
    ui->Unload(true);
    auto other = virel::AssetBundle::LoadFromFile((dir / "out/other.virel3d").string());
    ASSERT_TRUE(other);
    // The full path through the link must exist as a name of its own in the other bundle, although
    // the same file is also packed into dll under Dll/icon.png.
    EXPECT_TRUE(other->FindExact(kRoot + "Other/Shared/icon.png"));
    other->Unload(true);
}

}  // namespace
}  // namespace assets_test

namespace assets_test {
namespace {

// ---- inspection commands over real builds ----

// Two builds of the content tree: $D/a, then $D/b after a release's changes
// (UI/icon.png changed, TextAsset/new.txt added, Other/Extra.virel gone),
// and $D/pub, build b published with its bundles only inside "res".
class Inspect : public BundleToolTest {
protected:
    void SetUp() override {
        // Writes the content tree, which the first build needs.
        BundleToolTest::SetUp();
        std::string out;
        ASSERT_EQ(Build(dir / "a", "", &out), 0) << out;
        const fs::path root = dir / "src" / kRoot;
        // One byte longer than before, which gives the "7 -> 8 bytes" that the comparison row
        // expects.
        WriteFile(root / "UI/icon.png", "UI-ICON2");
        WriteFile(root / "TextAsset/new.txt", "new");
        fs::remove_all(root / "Other");
        // A separate output folder has no cache to draw on, so this is a full build of the changed
        // tree.
        ASSERT_EQ(Build(dir / "b", "", &out), 0) << out;
        // A plain copy takes the files directly in the folder, which is enough because the output
        // has no subfolders.
        fs::copy(dir / "b", dir / "pub");
        ASSERT_EQ(RunTool("quillan-publish", (dir / "pub").string() + " --version 2", &out), 0) << out;
        // Goes through the names in `b` and deletes them from the published copy. What publishing
        // added stays, so commands on this folder have to read the bundles from inside "res".
        for (const auto& e : fs::directory_iterator(dir / "b")) fs::remove(dir / "pub" / e.path().filename());
        fs::create_directory(dir / "empty");
        // Neither rule matches a file, which should give one warning for each line and not an
        // error.
        WriteFile(dir / "nomatch.txt", "bundle x Assets/Nothing\nexclude Assets/HotUpdateResources/UI/none.png\n");
        virel::BundleWriter odd;
        // A tab, a control character and, in the next name, a backslash: the characters a listing
        // has to escape to stay on one line and remain unambiguous.
        odd.AddText("a\tb\x01.txt", "x");
        odd.AddText("back\\slash.txt", "y");
        odd.WriteTo((dir / "odd.virel3d").string());
        virel::BundleWriter up;
        up.AddText("ok.txt", "ok");
        // The writer accepts this name, so refusing to write outside the target folder is left to
        // the extract command.
        up.AddText("../up.txt", "up");
        up.WriteTo((dir / "up.virel3d").string());
    }
};

// A command line with texts that must and must not appear. Both `args` and `expected` may contain
// "$D"; in `unexpected` it is not replaced.
struct InspectCase {
    const char* name;
    std::string args;  // "$D" is the scratch directory
    int code;
    std::vector<std::string> expected;
    // The default lets rows that have nothing to rule out leave this field away.
    std::vector<std::string> unexpected = {};
};

class InspectCommands : public Inspect, public ::testing::WithParamInterface<InspectCase> {};

// One test for all inspection commands: fill in the scratch path, run the tool once, then look for
// each text in its output.
TEST_P(InspectCommands, PrintWhatTheContentHolds) {
    const InspectCase& c = GetParam();
    std::string args = c.args;
    for (auto at = args.find("$D"); at != std::string::npos; at = args.find("$D")) args.replace(at, 2, dir.path().string());
    std::string out;
    EXPECT_EQ(RunTool("quillan-bundle", args, &out), c.code) << out;
    // Taken by value, because the placeholder is replaced in the copy and the row itself is
    // constant.
    for (std::string e : c.expected) {
        for (auto at = e.find("$D"); at != std::string::npos; at = e.find("$D")) e.replace(at, 2, dir.path().string());
        EXPECT_NE(out.find(e), std::string::npos) << "missing: " << e << "\nin:\n" << out;
    }
    for (const auto& e : c.unexpected) EXPECT_EQ(out.find(e), std::string::npos) << "unexpected: " << e << "\nin:\n" << out;
    if (c.code != 0) {
        // Any failure here, whether a bad command line or missing content, must be a single line
        // and not a usage page.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one line: " << out;
    }
}

// The same text as kRoot, kept short for the long table below.
const std::string R = "Assets/HotUpdateResources/";

// The "bundles": 7 of the size row counts the manifest along with the six bundles. A dependency
// line adds the full path in brackets when the asset was named by a short one. Rows that expect
// code 2 misuse an option or leave out an operand; those with code 1 are well formed but ask for
// something that is not there or is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, InspectCommands,
    ::testing::Values(
        InspectCase{"DepsOfEveryBundle", "deps $D/a", 0,
                    {"scene.virel3d needs prefab.virel3d\n  " + R + "Scene/Game.virel names \"" + R + "Prefab/Enemy.prefab\"\n",
                     "ui.virel3d needs textasset.virel3d\n  " + R + "UI/Panel.prefab names \"TextAsset/Localization.csv\" (" +
                         R + "TextAsset/Localization.csv)\n"}},
        InspectCase{"DepsOfOneEdgeInsideRes", "deps $D/pub prefab.virel3d ui.virel3d", 0,
                    {"prefab.virel3d needs ui.virel3d\n  " + R + "Prefab/Enemy.prefab names \"UI/icon.png\""},
                    {"scene.virel3d"}},
        InspectCase{"DepsNotNeeded", "deps $D/a dll.virel3d ui.virel3d", 1, {"dll.virel3d does not need ui.virel3d directly"}},
        InspectCase{"DepsUnknownBundle", "deps $D/a nope.virel3d", 1, {"no bundle nope.virel3d in the manifest"}},
        InspectCase{"DepsJson", "deps $D/a ui.virel3d --json", 0,
                    {"\"bundle\": \"ui.virel3d\"", "\"needs\": \"textasset.virel3d\"", "\"names\": \"TextAsset/Localization.csv\""}},
        InspectCase{"SizeInsideRes", "size $D/pub", 0, {"ui.virel3d\t", "\t2 assets\tlargest " + R + "UI/Panel.prefab", "total\t"}},
        InspectCase{"SizeJson", "size $D/a --json", 0, {"\"total\": {", "\"bundles\": 7"}},
        InspectCase{"Diff", "diff $D/a $D/pub", 0,
                    {"- bundle other.virel3d (", "~ bundle ui.virel3d (", "~ bundle textasset.virel3d (",
                     "~ bundle manifest.virel3d (", "+ asset " + R + "TextAsset/new.txt in textasset.virel3d (3 bytes)",
                     "- asset " + R + "Other/Extra.virel from other.virel3d (", "~ asset " + R + "UI/icon.png in ui.virel3d (7 -> 8 bytes)",
                     "download: "},
                    {"dll.virel3d", "scene.virel3d", "prefab.virel3d", "Localization.csv"}},
        InspectCase{"DiffSameIsEmpty", "diff $D/b $D/pub", 0, {"download: 0 bytes in 0 files\n"}, {"+ ", "- ", "~ "}},
        InspectCase{"DiffJson", "diff $D/a $D/b --json", 0,
                    {"\"removed\": [\n      {\n        \"name\": \"other.virel3d\"", "\"download\": {"}},
        InspectCase{"ListMemberOfRes", "list $D/pub/res --member ui.virel3d", 0, {R + "UI/icon.png\tbytes\t8\n"}},
        InspectCase{"ListResWithoutMember", "list $D/pub/res", 1, {"name one with --member NAME"}},
        InspectCase{"ListMissingMember", "list $D/pub/res --member nope.virel3d", 1, {"no member named 'nope.virel3d'"}},
        InspectCase{"ListEscapesControlCharacters", "list $D/odd.virel3d", 0,
                    {"a\\x09b\\x01.txt\ttext\t1\n", "back\\\\slash.txt\ttext\t1\n"}},
        InspectCase{"ListJsonKeepsTheName", "list $D/odd.virel3d --json", 0, {"\"name\": \"a\\tb\\u0001.txt\""}},
        InspectCase{"ExtractAllFromRes", "extract $D/pub/res --member ui.virel3d --all $D/x", 0, {"2 assets -> $D/x"}},
        InspectCase{"ExtractAllRefusesEscapingNames", "extract $D/up.virel3d --all $D/y", 1,
                    {"asset name '../up.txt' refused (\"..\" component); nothing extracted"}},
        InspectCase{"EmptyTreeWarns", "build $D/empty $D/o", 0, {"warning: $D/empty holds no files to pack"}},
        InspectCase{"RuleMatchingNothingWarns", "build $D/src $D/o --rules $D/nomatch.txt", 0,
                    {"warning: $D/nomatch.txt:1: bundle x.virel3d: Assets/Nothing matches no file",
                     "warning: $D/nomatch.txt:2: exclude " + R + "UI/none.png matches no file"}},
        InspectCase{"BuildJson", "build $D/src $D/o --json", 0, {"\"name\": \"ui.virel3d\"", "\"needs\": [\n        \"textasset.virel3d\""}},
        InspectCase{"OptionNotForTheCommand", "size $D/a --offset 3", 2, {"--offset does not apply to size"}},
        InspectCase{"MemberNotForBuild", "build $D/src $D/o --member x", 2, {"--member does not apply to build"}},
        InspectCase{"OffsetAndMember", "list $D/pub/res --offset 1 --member ui.virel3d", 2, {"give one"}},
        InspectCase{"JsonForOneExtract", "extract $D/odd.virel3d ok.txt $D/z --json", 2, {"--json applies to extract --all only"}},
        InspectCase{"FlagWithValue", "size $D/a --json=yes", 2, {"unknown option --json"}},
        InspectCase{"MissingOperand", "diff $D/a", 2, {"diff needs OLD and NEW"}},
        InspectCase{"NotAFolder", "size $D/nothing", 1, {"is not a directory"}},
        InspectCase{"TagsOfNoFolder", "tags $D/nothing", 1, {"is not a directory"}},
        InspectCase{"TagsNeedsOneFolder", "tags", 2, {"tags needs DIR"}},
        InspectCase{"CommandHelp", "deps --help", 0, {"usage: quillan-bundle build", "deps     prints why"}, {"diff     compares"}},
        InspectCase{"HelpNamesCyclesAndVariants", "--help", 0,
                    {"Cycles: bundles that need each other", "variant BASE.VARIANT [DIR]", "--refuse-cycles",
                     "diff     compares"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// Asset names carry their folders, so extracting must recreate the tree below the target. Text is
// compared with the sources, which still have the state of the second build.
TEST_F(Inspect, ExtractAllWritesEveryAssetUnderItsName) {
    std::string out;
    ASSERT_EQ(RunTool("quillan-bundle", "extract " + (dir / "b/ui.virel3d").string() + " --all " + (dir / "x").string(), &out), 0)
        << out;
    EXPECT_EQ(ReadFile(dir / "x" / kRoot / "UI/icon.png"), "UI-ICON2");
    // A prefab must come back byte for byte as it was in the source tree, although the bundle
    // stores it under its own asset type.
    EXPECT_EQ(ReadFile(dir / "x" / kRoot / "UI/Panel.prefab"), ReadFile(dir / "src" / kRoot / "UI/Panel.prefab"));
    EXPECT_FALSE(fs::exists(dir / "y"));
}

}  // namespace
}  // namespace assets_test
