// The registry: search paths, manifest rows, variants, bundle roots, modes;
// reference counts and the request handle.

#include "AssetsTestSupport.h"

#include "assets/RequestHandle.h"
#include "engine/SceneObject.h"

namespace assets_test {
namespace {

using pravel::Assets;
using pravel::AssetRef;
using pravel::BundleRef;
using pravel::Manifest;

// Shared fixture for the registry tests. An AssetRef gives bundle index, directory index and file
// name, so the second row places icon.png in the UI directory and in ui.virel3d. That bundle lists
// index 0 as its dependency, which is dll.virel3d. Cases below spoil one entry of this manifest
// and count on these indices, so adding or reordering rows changes their expected messages.
Manifest TwoDirManifest() {
    Manifest m;
    m.dirs = {"Assets/HotUpdateResources/Dll", "Assets/HotUpdateResources/UI"};
    m.bundles = {BundleRef{{}, "", 0, 0, "dll.virel3d"}, BundleRef{{0}, "", 1, 0, "ui.virel3d"}};
    // The same file name in both directories makes the short name ambiguous, so only the order of
    // the search paths can decide which one is found.
    m.assets = {AssetRef{0, 0, "icon.png"}, AssetRef{1, 1, "icon.png"}};
    return m;
}

using RegistryTest = AssetsWorld;

TEST_F(RegistryTest, SearchPathsCompleteShortPathsInOrderAdded) {
    Assets::OnLoadManifest(TwoDirManifest());
    Assets::AddSearchPath("Assets/HotUpdateResources/Dll");
    Assets::AddSearchPath("Assets/HotUpdateResources/UI");
    EXPECT_EQ(Assets::GetExistPath("icon.png"), "Assets/HotUpdateResources/Dll/icon.png");
    // Clearing here ties the next log check to the full-path lookup alone.
    log.Clear();
    // A full path that the manifest knows comes back as it is, without consulting the search
    // order: UI is returned although Dll was added first.
    EXPECT_EQ(Assets::GetExistPath("Assets/HotUpdateResources/UI/icon.png"), "Assets/HotUpdateResources/UI/icon.png");
    EXPECT_TRUE(log.Lines().empty());
    // An unknown path is handed back unchanged rather than blanked. The error line is the only
    // sign of the miss, and it must be logged exactly once.
    EXPECT_EQ(Assets::GetExistPath("missing.png"), "missing.png");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, virel::LogLevel::Error);
    EXPECT_EQ(log.Lines()[0].text, "资源没有收集打包missing.png");
}

TEST_F(RegistryTest, DependenciesAndPathsComeFromTheManifest) {
    Assets::OnLoadManifest(TwoDirManifest());
    // The manifest stores dependencies as indices, while the registry answers with bundle names:
    // index 0 becomes "dll.virel3d".
    EXPECT_EQ(Assets::GetAllDependencies("ui.virel3d"), std::vector<std::string>{"dll.virel3d"});
    EXPECT_TRUE(Assets::GetAllDependencies("dll.virel3d").empty());
    // An unknown bundle gives the same empty list as a bundle without dependencies, so callers
    // can't tell the two apart by the result.
    EXPECT_TRUE(Assets::GetAllDependencies("nothing.virel3d").empty());
    auto paths = Assets::GetAllAssetPaths();
    // Sorting keeps the test independent of the order in which the registry lists its paths.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"Assets/HotUpdateResources/Dll/icon.png",
                                               "Assets/HotUpdateResources/UI/icon.png"}));
    std::string bundle;
    EXPECT_TRUE(Assets::GetAssetBundleName("Assets/HotUpdateResources/UI/icon.png", bundle));
    EXPECT_EQ(bundle, "ui.virel3d");
    // The bundle lookup needs the full path, and this test adds no search path to complete a short
    // one. The miss also overwrites the out argument, which still held "ui.virel3d" from the call
    // above.
    EXPECT_FALSE(Assets::GetAssetBundleName("icon.png", bundle));
    EXPECT_EQ(bundle, "");
}

struct VariantCase {
    const char* name;
    std::vector<std::string> variants;
    std::string input;
    std::string expected;
    // Expected number of ambiguity warnings: one when a variant was picked without a ranking to
    // back it, zero when the ranking decided or the name stayed unchanged.
    std::size_t warnings;
};

class VariantTest : public AssetsWorld, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(VariantTest, RemapsToTheBestActiveVariant) {
    const VariantCase& c = GetParam();
    Manifest m;
    m.activeVariants = c.variants;
    Assets::OnLoadManifest(m);
    log.Clear();
    EXPECT_EQ(Assets::RemapVariantName(c.input), c.expected);
    EXPECT_EQ(log.Count("Ambiguous asset bundle variant chosen because there was no matching active variant: "),
              c.warnings);
    // The warning ends with the chosen bundle, so its text must agree with the value returned.
    if (c.warnings) {
        EXPECT_TRUE(log.Contains("no matching active variant: " + c.expected));
    }
}

// The part before the dot is matched against the bundle entries. For "ui.virel3d" with ui.hd and
// ui.sd but no bare entries, neither variant is ranked, so the first wins with a warning; a single
// candidate such as map.low warns too. With sd, hd, ui.hd, ui.sd, the bare sd stands before hd, so
// ui.sd wins although ui.hd is listed earlier. A bare entry is never a candidate itself, so
// "hd.virel3d" stays unchanged.
INSTANTIATE_TEST_SUITE_P(
    Variants, VariantTest,
    ::testing::Values(VariantCase{"FirstOfUnranked", {"ui.hd", "ui.sd"}, "ui.virel3d", "ui.hd", 1},
                      VariantCase{"OtherBaseUnchanged", {"ui.hd", "ui.sd"}, "map.virel3d", "map.virel3d", 0},
                      VariantCase{"EmptyListUnchanged", {}, "ui.virel3d", "ui.virel3d", 0},
                      VariantCase{"MatchesTheBaseOnly", {"ui.hd", "map.low"}, "map.virel3d", "map.low", 1},
                      VariantCase{"NameWithoutDot", {"ui.hd"}, "ui", "ui.hd", 1},
                      // Entries without "." name variants and rank by their place.
                      VariantCase{"RankedByVariantNames", {"sd", "hd", "ui.hd", "ui.sd"}, "ui.virel3d", "ui.sd", 0},
                      VariantCase{"RankedFirstListedWins", {"hd", "sd", "ui.sd", "ui.hd"}, "ui.virel3d", "ui.hd", 0},
                      VariantCase{"VariantNameIsNoBundle", {"hd", "ui.hd"}, "hd.virel3d", "hd.virel3d", 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct BadRowCase {
    const char* name;
    // Damages a good manifest in one place, so each error can be traced to that single change.
    std::function<void(Manifest&)> spoil;
    // The complete list of error lines in the order logged; an additional or reordered line fails
    // the case.
    std::vector<std::string> errorLines;
    std::vector<std::string> stillRegistered;
    std::vector<std::string> notRegistered;
};

class BadManifestTest : public AssetsWorld, public ::testing::WithParamInterface<BadRowCase> {};

TEST_P(BadManifestTest, RejectsTheRowWithAnErrorNamingItAndKeepsTheRest) {
    const BadRowCase& c = GetParam();
    Manifest m = TwoDirManifest();
    c.spoil(m);
    log.Clear();
    Assets::OnLoadManifest(m);
    std::vector<std::string> errors;
    // Lines of other levels are skipped, so a case only pins down the errors.
    for (const auto& line : log.Lines())
        if (line.level == virel::LogLevel::Error) errors.push_back(line.text);
    EXPECT_EQ(errors, c.errorLines);
    for (const auto& path : c.stillRegistered) {
        std::string bundle;
        EXPECT_TRUE(Assets::GetAssetBundleName(path, bundle)) << path;
    }
    for (const auto& path : c.notRegistered) {
        std::string bundle;
        EXPECT_FALSE(Assets::GetAssetBundleName(path, bundle)) << path;
    }
}

// The full path is the directory and the file name joined by a slash, as the registry builds it
// from the fixture's rows.
const std::string kDllIcon = "Assets/HotUpdateResources/Dll/icon.png";
const std::string kUiIcon = "Assets/HotUpdateResources/UI/icon.png";

// Valid indices here are 0 and 1, so bundle 2 is the first one out of range. A row with a bad
// bundle is reported by its full path, but one with a bad directory has no path to build and is
// named by index: assets[2], right after the two fixture rows. Bundle errors come before the
// errors of the assets that use them. A refused variant entry costs no asset its registration.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadManifestTest,
    ::testing::Values(
        BadRowCase{"NegativeBundle", [](Manifest& m) { m.assets.push_back({-1, 0, "x.png"}); },
                   {"Assets/HotUpdateResources/Dll/x.png bundle -1 not exist."}, {kDllIcon, kUiIcon}, {}},
        BadRowCase{"BundleTooLarge", [](Manifest& m) { m.assets.push_back({2, 1, "y.png"}); },
                   {"Assets/HotUpdateResources/UI/y.png bundle 2 not exist."}, {kDllIcon}, {}},
        BadRowCase{"DirOutside", [](Manifest& m) { m.assets.push_back({0, 7, "z.png"}); },
                   {"assets[2] z.png dir 7 not exist."}, {kUiIcon}, {}},
        // ui needs dll: refusing dll refuses ui, so neither loads half-wired.
        BadRowCase{"DependencyOutside", [](Manifest& m) { m.bundles[0].deps = {5}; },
                   {"bundles[0] \"dll.virel3d\" rejected: dependency 5 not exist.",
                    "bundles[1] \"ui.virel3d\" rejected: it needs the refused bundles[0].",
                    kDllIcon + " bundle 0 rejected.", kUiIcon + " bundle 1 rejected."},
                   {}, {kDllIcon, kUiIcon}},
        BadRowCase{"OneBadDependencyOfSeveral", [](Manifest& m) { m.bundles[1].deps = {0, -1}; },
                   {"bundles[1] \"ui.virel3d\" rejected: dependency -1 not exist.", kUiIcon + " bundle 1 rejected."},
                   {kDllIcon}, {kUiIcon}},
        BadRowCase{"BundleNameLeavesTheRoot", [](Manifest& m) { m.bundles[1].name = "../../etc/ui.virel3d"; },
                   {"bundles[1] \"../../etc/ui.virel3d\" rejected: \"..\" component in name.",
                    kUiIcon + " bundle 1 rejected."},
                   {kDllIcon}, {kUiIcon}},
        BadRowCase{"AbsoluteBundleName", [](Manifest& m) { m.bundles[0].name = "/tmp/dll.virel3d"; },
                   {"bundles[0] \"/tmp/dll.virel3d\" rejected: absolute name.",
                    "bundles[1] \"ui.virel3d\" rejected: it needs the refused bundles[0].",
                    kDllIcon + " bundle 0 rejected.", kUiIcon + " bundle 1 rejected."},
                   {}, {kDllIcon, kUiIcon}},
        BadRowCase{"NamelessBundle", [](Manifest& m) { m.bundles[1].name.clear(); },
                   {"bundles[1] \"\" rejected: it has no name.", kUiIcon + " bundle 1 rejected."}, {kDllIcon}, {kUiIcon}},
        BadRowCase{"VariantLeavesTheRoot", [](Manifest& m) { m.activeVariants = {"../ui.hd", "ui.sd"}; },
                   {"activeVariants[0] \"../ui.hd\" rejected: \"..\" component in name"}, {kUiIcon}, {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The choice is made per file: the update root wins if it holds the bundle, otherwise the content
// root is used. The returned root carries a trailing slash, so a bundle name can be appended
// directly.
TEST_F(RegistryTest, BundleRootIsTheUpdateRootOnlyWhenTheFileIsThere) {
    WriteFile(content / "both.virel3d", "x");
    WriteFile(update / "both.virel3d", "x");
    WriteFile(content / "base.virel3d", "x");
    EXPECT_EQ(Assets::GetDataPath("both.virel3d"), update.string() + "/");
    EXPECT_EQ(Assets::GetDataPath("base.virel3d"), content.string() + "/");
    // The file still exists in the old update directory, so the changed answer shows that the path
    // is read at each lookup and not remembered from the first one.
    Assets::setUpdatePath("");
    EXPECT_EQ(Assets::GetDataPath("both.virel3d"), content.string() + "/");
}

TEST_F(RegistryTest, EditorModeFindsNoBundleEvenAfterAManifest) {
    Assets::OnLoadManifest(TwoDirManifest());
    // The mode is switched after the load, so it is the mode at lookup time that hides the
    // bundles, even though the manifest is registered.
    Assets::runtimeMode = false;
    // Starts with a value so that the check below can prove a failed lookup overwrites it.
    std::string bundle = "stale";
    EXPECT_FALSE(Assets::GetAssetBundleName("Assets/HotUpdateResources/UI/icon.png", bundle));
    EXPECT_EQ(bundle, "");
}

TEST_F(RegistryTest, LogLineCarriesTheTag) {
    Assets::Log("ready");
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[Assets]ready"});
}

TEST_F(RegistryTest, ManifestSerialisedFormRoundTripsAndNamesBadMembers) {
    Manifest m = TwoDirManifest();
    m.activeVariants = {"ui.hd"};
    m.bundles[1].hash = "0badc0de";
    // This length does not fit in 32 bits, so the round trip also shows that it is kept at full
    // width.
    m.bundles[1].len = 1234567890123;
    auto back = Manifest::FromJson(m.ToJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ToJson(), m.ToJson());
    std::string why;
    // A wrong shape at the top level, or in a member's list, fails the whole parse and explains
    // itself through the second argument. Bad values inside asset or bundle rows are milder and
    // cost only the row, as ManifestNumbers shows.
    EXPECT_FALSE(Manifest::FromJson("[1]", &why));
    EXPECT_EQ(why, "the manifest is not a JSON object");
    EXPECT_FALSE(Manifest::FromJson(R"({"assets": {}})", &why));
    EXPECT_EQ(why, "manifest.assets is not an array");
    EXPECT_FALSE(Manifest::FromJson(R"({"dirs": ["a", 1]})", &why));
    EXPECT_EQ(why, "manifest.dirs[1] is not a string");
    // Every member is optional; an empty object is a valid manifest.
    EXPECT_TRUE(Manifest::FromJson("{}"));
}

struct BadNumberCase {
    const char* name;
    std::string row;  // one asset row, or (starting "B") one bundle row
    std::string rejected;
};

class ManifestNumbers : public AssetsWorld, public ::testing::WithParamInterface<BadNumberCase> {};

TEST_P(ManifestNumbers, ABadNumberRejectsItsRowInsteadOfBeingConverted) {
    const BadNumberCase& c = GetParam();
    // The leading B is only a marker for the test and is cut off before the row goes into the
    // JSON.
    const bool bundleRow = c.row[0] == 'B';
    const std::string row = bundleRow ? c.row.substr(1) : c.row;
    // A good row always precedes the bad one, which is why every expected message names index 1.
    // In the bundle variant the asset "a" points at bundle 1, the bad row, so its lookup can show
    // what becomes of assets that depend on it.
    const std::string json = bundleRow
        ? R"({"dirs": ["D"], "assets": [{"bundle": 1, "dir": 0, "name": "a"}], "bundles": [{"name": "x.virel3d"}, )" + row + "]}"
        : R"({"dirs": ["D"], "bundles": [{"name": "x.virel3d"}], "assets": [{"bundle": 0, "dir": 0, "name": "ok"}, )" + row + "]}";
    std::vector<std::string> rejected;
    // The parse succeeds despite the bad row; the third argument collects one message for each row
    // refused.
    auto m = Manifest::FromJson(json, nullptr, &rejected);
    ASSERT_TRUE(m);
    EXPECT_EQ(rejected, std::vector<std::string>{c.rejected});
    if (bundleRow) {
        // Assets and dependencies refer to bundles by position, so removing the row would make
        // later indices point at the wrong bundle.
        ASSERT_EQ(m->bundles.size(), 2u);  // the row keeps its index, nameless
        EXPECT_EQ(m->bundles[1].name, "");
        // The registry refuses a bundle without a name, and the asset D/a goes with it.
        Assets::OnLoadManifest(*m);
        std::string bundle;
        EXPECT_FALSE(Assets::GetAssetBundleName("D/a", bundle));
    } else {
        // A bad asset row is dropped outright instead of leaving a placeholder.
        ASSERT_EQ(m->assets.size(), 1u);
        EXPECT_EQ(m->assets[0].name, "ok");
    }
}

// Plain conversion would hide these errors: 4294967296 is 2^32 and cut to 32 bits becomes 0, and
// 0.9 truncates to 0, so both would silently point at a valid entry. 9223372036854775808 is one
// above the largest signed 64-bit value. A single bad dependency refuses its whole bundle row, not
// just that element.
INSTANTIATE_TEST_SUITE_P(
    Values, ManifestNumbers,
    ::testing::Values(
        BadNumberCase{"Wraps32Bits", R"({"bundle": 4294967296, "dir": 0, "name": "b"})",
                      "manifest.assets[1].bundle: 4294967296 is not a whole number from -2147483648 to 2147483647; row rejected"},
        BadNumberCase{"Fraction", R"({"bundle": 0, "dir": 0.9, "name": "b"})",
                      "manifest.assets[1].dir: 0.9 is not a whole number from -2147483648 to 2147483647; row rejected"},
        BadNumberCase{"Boolean", R"({"bundle": true, "dir": 0, "name": "b"})",
                      "manifest.assets[1].bundle: true is not a whole number from -2147483648 to 2147483647; row rejected"},
        BadNumberCase{"NumberAsText", R"({"bundle": "0", "dir": 0, "name": "b"})",
                      "manifest.assets[1].bundle: \"0\" is not a whole number from -2147483648 to 2147483647; row rejected"},
        BadNumberCase{"NameNotText", R"({"bundle": 0, "dir": 0, "name": 7})",
                      "manifest.assets[1].name: 7 is not a string; row rejected"},
        BadNumberCase{"RowNotObject", "[0, 0]", "manifest.assets[1] is not an object; row rejected"},
        BadNumberCase{"OneBadDependency", R"(B{"name": "y.virel3d", "deps": [0, 0.5]})",
                      "manifest.bundles[1].deps[1]: 0.5 is not a whole number from -2147483648 to 2147483647; row rejected"},
        BadNumberCase{"LengthTooLarge", R"(B{"name": "y.virel3d", "len": 9223372036854775808})",
                      "manifest.bundles[1].len: 9223372036854775808 is not a whole number from -9223372036854775808 to 9223372036854775807; row rejected"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// ---- counts ----

TEST_F(RegistryTest, ReleaseGoesBelowZeroAndRequiredObjectsHoldOneEach) {
    pravel::AssetRequest r;
    EXPECT_TRUE(r.IsUnused());
    // The count is not clamped at zero, and a negative count still reads as unused. An extra
    // Release therefore has to be made up for: from -1 it takes two Retain calls to reach 1 and be
    // in use again.
    r.Release();
    EXPECT_EQ(r.refCount, -1);
    EXPECT_TRUE(r.IsUnused());
    r.Retain();
    r.Retain();
    EXPECT_FALSE(r.IsUnused());

    pravel::AssetRequest held;
    auto a = virel::SceneObject::Create("a");
    auto b = virel::SceneObject::Create("b");
    held.Require(a);
    held.Require(b);
    EXPECT_TRUE(held.checkRequires());
    EXPECT_EQ(held.refCount, 2);
    held.Dequire(b);
    // Removing an object that is not listed must leave the count alone, or the hold that belongs
    // to a would be lost.
    held.Dequire(b);  // not in the list any more
    EXPECT_EQ(held.refCount, 1);
    // Destroying a required object gives up its hold without a Dequire; once IsUnused has run, the
    // count is 0 and the list of required objects is empty.
    virel::Object::DestroyImmediate(a);
    EXPECT_TRUE(held.IsUnused());
    EXPECT_EQ(held.refCount, 0);
    EXPECT_FALSE(held.checkRequires());
}

TEST_F(RegistryTest, HandleReleasesOncePerHolder) {
    auto request = std::make_shared<pravel::AssetRequest>();
    request->Retain();  // what a Load* call does
    {
        // Adopt takes over the reference already counted by Retain, so the count stays at 1.
        // Share, used further down, adds a reference of its own.
        auto h = pravel::RequestHandle<pravel::AssetRequest>::Adopt(request);
        EXPECT_EQ(request->refCount, 1);
        auto copy = h;
        EXPECT_EQ(request->refCount, 2);
        // Moving passes the share on and leaves copy empty, so copy releases nothing at the end of
        // the scope.
        auto moved = std::move(copy);
        EXPECT_EQ(request->refCount, 2);
        auto shared = pravel::RequestHandle<pravel::AssetRequest>::Share(request);
        EXPECT_EQ(request->refCount, 3);
        shared.reset();
        EXPECT_EQ(request->refCount, 2);
        h = moved;  // h gives up its share, takes another of the same
        EXPECT_EQ(request->refCount, 2);
    }
    // Only h and moved still held a share, and each released one. The request object itself lives
    // on through the shared_ptr, whose ownership is separate from refCount.
    EXPECT_EQ(request->refCount, 0);
    // Detach hands out the pointer without releasing, so the count added by Share outlives the
    // temporary handle and whoever holds the result owes the Release.
    auto detached = pravel::RequestHandle<pravel::AssetRequest>::Share(request).Detach();
    EXPECT_EQ(detached->refCount, 1);
}

}  // namespace
}  // namespace assets_test
