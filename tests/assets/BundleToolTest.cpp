// quillan-bundle build / list / extract and quillan-publish --list, run as
// the programs content authors use.

#include "AssetsTestSupport.h"

#include <sstream>

#include "engine/bundle/AssetBundle.h"
#include "update/Utility.h"

namespace assets_test {
namespace {

std::optional<pravel::Manifest> ReadManifest(const fs::path& out) {
    auto bundle = virel::AssetBundle::LoadFromFile((out / "manifest.virel3d").string());
    if (!bundle) return std::nullopt;
    auto stored = bundle->LoadAsset<virel::SerializedObject>("Manifest.asset");
    if (!stored || stored->className() != "Manifest") return std::nullopt;
    auto m = pravel::Manifest::FromJson(stored->json());
    bundle->Unload(true);
    return m;
}

std::vector<std::string> BundleNames(const pravel::Manifest& m) {
    std::vector<std::string> names;
    for (const auto& b : m.bundles) names.push_back(b.name);
    return names;
}

std::vector<std::string> DepsOf(const pravel::Manifest& m, const std::string& name) {
    std::vector<std::string> deps;
    for (const auto& b : m.bundles)
        if (b.name == name)
            for (int d : b.deps) deps.push_back(m.bundles.at(static_cast<std::size_t>(d)).name);
    return deps;
}

class BundleToolTest : public ::testing::Test {
protected:
    void SetUp() override { WriteContentTree(dir / "src"); }
    int Build(const fs::path& out, const std::string& extra = "", std::string* output = nullptr) {
        return RunTool("quillan-bundle", "build " + (dir / "src").string() + " " + out.string() + " " + extra, output);
    }
    TempDir dir;
};

TEST_F(BundleToolTest, BuildsOneBundlePerTopFolderWithDependenciesAndAManifest) {
    std::string out;
    ASSERT_EQ(Build(dir / "out", "", &out), 0) << out;
    auto m = ReadManifest(dir / "out");
    ASSERT_TRUE(m);
    EXPECT_EQ(BundleNames(*m), (std::vector<std::string>{"dll.virel3d", "other.virel3d", "prefab.virel3d",
                                                         "scene.virel3d", "textasset.virel3d", "ui.virel3d"}));
    EXPECT_EQ(DepsOf(*m, "scene.virel3d"), std::vector<std::string>{"prefab.virel3d"});
    EXPECT_EQ(DepsOf(*m, "prefab.virel3d"), std::vector<std::string>{"ui.virel3d"});
    EXPECT_EQ(DepsOf(*m, "ui.virel3d"), std::vector<std::string>{"prefab.virel3d"});
    EXPECT_EQ(m->assets.size(), 8u);
    for (std::size_t i = 0; i < m->bundles.size(); ++i) {
        const auto& b = m->bundles[i];
        const fs::path file = dir / "out" / b.name;
        EXPECT_EQ(b.id, static_cast<int>(i));
        EXPECT_EQ(b.len, static_cast<std::int64_t>(fs::file_size(file)));
        EXPECT_EQ(b.hash, pravel::Utility::GetFileCRC32Hash(file));
    }
    // Every asset is stored under its full path, with its kind.
    auto ui = virel::AssetBundle::LoadFromFile((dir / "out/ui.virel3d").string());
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->GetAllAssetNames(), (std::vector<std::string>{kRoot + "UI/Panel.prefab", kRoot + "UI/icon.png"}));
    EXPECT_EQ(ui->FindEntry(kRoot + "UI/Panel.prefab")->type, virel::AssetType::Prefab);
    ui->Unload(true);
}

TEST_F(BundleToolTest, SameInputGivesTheSameBytes) {
    ASSERT_EQ(Build(dir / "a"), 0);
    ASSERT_EQ(Build(dir / "b"), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "a")) names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 7u);
    for (const auto& name : names) EXPECT_EQ(ReadFile(dir / "a" / name), ReadFile(dir / "b" / name)) << name;
}

TEST_F(BundleToolTest, WarnsAboutBundleFilesAnEarlierBuildLeftBehind) {
    ASSERT_EQ(Build(dir / "out"), 0);
    fs::rename(dir / "src" / kRoot / "Other", dir / "src" / kRoot / "Levels");
    std::string out;
    ASSERT_EQ(Build(dir / "out", "", &out), 0) << out;
    EXPECT_NE(out.find("warning: " + (dir / "out/other.virel3d").string() + " is not made by this build"),
              std::string::npos) << out;
    EXPECT_NE(out.find("levels.virel3d: 1 asset"), std::string::npos) << out;
}

struct RulesCase {
    const char* name;
    std::string rules;
    std::function<void(const pravel::Manifest&, const fs::path& out)> check;
};

class BuildRules : public BundleToolTest, public ::testing::WithParamInterface<RulesCase> {};

TEST_P(BuildRules, RulesChangeTheGrouping) {
    WriteFile(dir / "rules.txt", GetParam().rules);
    std::string out;
    ASSERT_EQ(Build(dir / "out", "--rules " + (dir / "rules.txt").string(), &out), 0) << out;
    auto m = ReadManifest(dir / "out");
    ASSERT_TRUE(m);
    GetParam().check(*m, dir / "out");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BuildRules,
    ::testing::Values(
        RulesCase{"Bundle",
                  "# prefabs and UI together\nbundle Common Assets/HotUpdateResources/UI Assets/HotUpdateResources/Prefab/\n",
                  [](const pravel::Manifest& m, const fs::path&) {
                      EXPECT_EQ(BundleNames(m), (std::vector<std::string>{"common.virel3d", "dll.virel3d", "other.virel3d",
                                                                          "scene.virel3d", "textasset.virel3d"}));
                      EXPECT_TRUE(DepsOf(m, "common.virel3d").empty());
                      EXPECT_EQ(DepsOf(m, "scene.virel3d"), std::vector<std::string>{"common.virel3d"});
                  }},
        RulesCase{"Exclude", "exclude Assets/HotUpdateResources/Other Assets/HotUpdateResources/Dll/icon.png\n",
                  [](const pravel::Manifest& m, const fs::path& out) {
                      EXPECT_EQ(m.assets.size(), 6u);
                      EXPECT_FALSE(fs::exists(out / "other.virel3d"));
                  }},
        RulesCase{"Type", "type .png text\n",
                  [](const pravel::Manifest&, const fs::path& out) {
                      auto b = virel::AssetBundle::LoadFromFile((out / "dll.virel3d").string());
                      ASSERT_TRUE(b);
                      EXPECT_EQ(b->FindEntry("icon.png")->type, virel::AssetType::Text);
                      b->Unload(true);
                  }},
        RulesCase{"Variant", "variant ui.hd\nvariant ui.sd\n",
                  [](const pravel::Manifest& m, const fs::path&) {
                      EXPECT_EQ(m.activeVariants, (std::vector<std::string>{"ui.hd", "ui.sd"}));
                  }}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct ToolErrorCase {
    const char* name;
    std::string tool;
    std::string args;  // "$D" is the scratch directory
    int code;
    std::string message;
};

class ToolErrors : public BundleToolTest, public ::testing::WithParamInterface<ToolErrorCase> {};

TEST_P(ToolErrors, BadInputIsAClearErrorWithAnExitCode) {
    const ToolErrorCase& c = GetParam();
    WriteFile(dir / "bad-rules.txt", "bundle ui Assets/HotUpdateResources/UI\nsplit everything\n");
    WriteFile(dir / "not-a-bundle", "hello");
    virel::BundleWriter one;
    one.AddText("a.txt", "a");
    one.WriteTo((dir / "one.virel3d").string());
    std::string args = c.args;
    for (auto at = args.find("$D"); at != std::string::npos; at = args.find("$D")) args.replace(at, 2, dir.path().string());
    std::string out;
    EXPECT_EQ(RunTool(c.tool, args, &out), c.code) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
}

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
    EXPECT_EQ(line, "7 records");
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, len, hash, at;
        fields >> name >> len >> hash >> at;
        if (name == "ui.virel3d") {
            offset = at;
            EXPECT_EQ(len, std::to_string(fs::file_size(out / "ui.virel3d")));
            EXPECT_EQ(hash, pravel::Utility::GetFileCRC32Hash(out / "ui.virel3d"));
        }
    }
    ASSERT_FALSE(offset.empty()) << text;
    ASSERT_EQ(RunTool("quillan-publish", "--list " + (out / "ver").string(), &text), 0) << text;
    EXPECT_EQ(text.rfind("version 3, 8 records\nres\t", 0), 0u) << text;

    ASSERT_EQ(RunTool("quillan-bundle", "list " + (out / "res").string() + " --offset " + offset, &text), 0) << text;
    EXPECT_EQ(text, kRoot + "UI/Panel.prefab\tprefab\t" + std::to_string(fs::file_size(dir / "src" / kRoot / "UI/Panel.prefab")) +
                        "\n" + kRoot + "UI/icon.png\tbytes\t7\n");
    ASSERT_EQ(RunTool("quillan-bundle", "extract " + (out / "res").string() + " icon.png " + (dir / "icon.png").string() +
                                            " --offset " + offset, &text), 0) << text;
    EXPECT_EQ(ReadFile(dir / "icon.png"), "UI-ICON");
}

}  // namespace
}  // namespace assets_test
