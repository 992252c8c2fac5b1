// Development mode (assets straight from the source tree) against the
// published build of the same tree: what loads in one loads in the other.

#include "AssetsTestSupport.h"

#include <unistd.h>

#include "assets/SourceTreeLoader.h"
#include "engine/bundle/AssetBundle.h"

namespace assets_test {
namespace {

using pravel::Assets;

struct ParityCase {
    const char* name;
    std::string path;  // asked for
    virel::AssetType type;
    bool loads;
};

const ParityCase kCases[] = {
    {"PlainAsset", kRoot + "UI/icon.png", virel::AssetType::Bytes, true},
    {"ShortPath", "Localization.csv", virel::AssetType::Text, true},
    // `type .lvl prefab` in the rules: a prefab in both.
    {"TypedByARule", kRoot + "Level/one.lvl", virel::AssetType::Prefab, true},
    {"Excluded", kRoot + "Secret/key.txt", virel::AssetType::Text, false},
    {"DotFile", kRoot + "UI/.notes.txt", virel::AssetType::Text, false},
    {"InADotFolder", kRoot + ".cache/x.txt", virel::AssetType::Text, false},
    {"VariantReplacement", "Variants/hd/UI/icon.png", virel::AssetType::Bytes, false},
    {"LinkWithinTheTree", kRoot + "Linked/icon.png", virel::AssetType::Bytes, true},
    {"FileAtTheTop", "top.txt", virel::AssetType::Text, false},
};

class DevelopmentParity : public AssetsWorld {
protected:
    // The standard tree plus a file of each kind above; the rules file sits
    // where both the tool and development mode look for it.
    void WriteTree() {
        WriteContentTree(src);
        const fs::path r = src / kRoot;
        WriteFile(src / "quillan-bundle.rules",
                  "type .lvl prefab\n"
                  "exclude Assets/HotUpdateResources/Secret\n"
                  "variant ui.hd Variants/hd\n");
        WriteFile(r / "Level/one.lvl", PrefabJson("One", ""));
        WriteFile(r / "Secret/key.txt", "secret");
        WriteFile(r / "UI/.notes.txt", "notes");
        WriteFile(r / ".cache/x.txt", "cache");
        WriteFile(src / "Variants/hd/UI/icon.png", "HD-ICON");
        WriteFile(src / "top.txt", "top");
        fs::create_directories(r / "Linked");
        fs::create_symlink("../UI/icon.png", r / "Linked/icon.png");
    }

    // Which cases load, in runtime mode over `content` or in development mode over `src`.
    std::vector<bool> Loads(bool development) {
        Assets::Reset();
        Assets::setBasePath(content.string() + "/");
        Assets::setUpdatePath(update.string() + "/");
        if (development) {
            Assets::runtimeMode = false;
            pravel::UseSourceTree(src);
        }
        StartAssets();
        std::vector<bool> out;
        for (const auto& c : kCases) {
            auto r = Assets::LoadAsset(c.path, c.type);
            out.push_back(r && r->asset() != nullptr);
        }
        return out;
    }
};

TEST_F(DevelopmentParity, WhatLoadsPublishedLoadsInDevelopment) {
    WriteTree();
    std::string out;
    ASSERT_EQ(RunTool("quillan-bundle", "build " + src.string() + " " + content.string(), &out), 0) << out;
    const auto published = Loads(false);
    const auto development = Loads(true);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(published[i], kCases[i].loads) << kCases[i].name << " published";
        EXPECT_EQ(development[i], kCases[i].loads) << kCases[i].name << " in development";
    }
}

// What fails the build loads nothing in development and says why once;
// the rest of the tree still loads.
TEST_F(DevelopmentParity, WhatFailsTheBuildIsLoggedOnceAndLoadsNothing) {
    WriteContentTree(src);
    const fs::path r = src / kRoot;
    fs::create_directories(r / "Outside");
    WriteFile(dir / "elsewhere.txt", "outside");
    fs::create_symlink(dir / "elsewhere.txt", r / "Outside/link.txt");
    WriteFile(r / "UI/bad\xff.txt", "x");
    std::string out;
    ASSERT_EQ(RunTool("quillan-bundle", "build " + src.string() + " " + (dir / "out").string(), &out), 1) << out;

    Assets::runtimeMode = false;
    pravel::UseSourceTree(src);
    StartAssets();
    log.Clear();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(Assets::LoadAsset(kRoot + "Outside/link.txt", virel::AssetType::Text)->asset());
        EXPECT_FALSE(Assets::LoadAsset(kRoot + "UI/bad\xff.txt", virel::AssetType::Text)->asset());
    }
    EXPECT_TRUE(Assets::LoadAsset("Localization.csv", virel::AssetType::Text)->asset());
    int outside = 0, notUtf8 = 0;
    for (const auto& line : log.Lines()) {
        outside += line.text.find("Outside/link.txt: a symbolic link to") != std::string::npos;
        notUtf8 += line.text.find("UI/bad\\xff.txt: the name is not UTF-8") != std::string::npos;
    }
    EXPECT_EQ(outside, 1) << ::testing::PrintToString(log.Texts());
    EXPECT_EQ(notUtf8, 1) << ::testing::PrintToString(log.Texts());
}

// A file added while the game runs is found on its first load.
TEST_F(DevelopmentParity, AFileAddedLaterIsFound) {
    WriteContentTree(src);
    Assets::runtimeMode = false;
    pravel::UseSourceTree(src);
    StartAssets();
    EXPECT_TRUE(Assets::LoadAsset("Localization.csv", virel::AssetType::Text)->asset());
    WriteFile(src / kRoot / "TextAsset/Later.txt", "later");
    auto later = Assets::LoadAsset("Later.txt", virel::AssetType::Text);
    ASSERT_TRUE(later->assetAs<virel::TextAsset>());
    EXPECT_EQ(later->assetAs<virel::TextAsset>()->text(), "later");
}

}  // namespace
}  // namespace assets_test
