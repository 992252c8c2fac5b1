// The localization table read through the real asset manager (editor mode,
// straight from a content tree on disk).

#include <gtest/gtest.h>

#include "assets/Assets.h"
#include "assets/SourceTreeLoader.h"
#include "core/Localization.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "program/LocalizationAssets.h"
#include "tests/host/OpenSsl.h"

using namespace Quillan::Core;

namespace {

// Points the localization code at a fresh content folder for each test and looks up a key through
// the asset manager in editor mode. A lookup needs both the Assets component and the table file,
// and the two tests each leave one of them out at first. A failed lookup returns a marker text
// holding the key and logs the reason.
class LocalizationAssets : public ::testing::Test {
protected:
    void SetUp() override {
        virel::Runtime::Reset();
        pravel::Assets::Reset();
        virel::PlayerPrefs::DeleteAll();
        // Selects the en-us column, so "hello" must give "Hello" and not the text of the zh-cn
        // column.
        virel::PlayerPrefs::SetString(Localization::LanguagePref, "en-us");
        root = testutil::TempDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folder is named after the test, so files left by an earlier run would be found again
        // if it were not emptied.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        pravel::Assets::runtimeMode = false;
        pravel::UseSourceTree(root);
        pravel::Assets::AddSearchPath("TextAsset");
        Localization::SetTableSource(AssetsTableSource());
    }
    void TearDown() override {
        // The table source is static and is taken out before the asset manager is reset, so later
        // lookups do not go through it.
        Localization::SetTableSource({});
        pravel::Assets::Reset();
        virel::Runtime::Reset();
    }
    std::filesystem::path root;
};

TEST_F(LocalizationAssets, TheTableLoadsOnceTheAssetManagerIsThere) {
    // A file needs a folder to be an asset, in a build as in development.
    std::filesystem::create_directories(root / "TextAsset");
    testutil::WriteFile(root / "TextAsset/Localization.csv", std::string("key,zh-cn,en-us\nhello,你好,Hello\n"));
    virel::LogCapture log;
    EXPECT_EQ(Localization::GetString("hello"), "[invalid key: hello]");
    EXPECT_TRUE(log.Contains("请先初始化Pravel"));
    virel::SceneObject::Create("Assets")->AddComponent<pravel::Assets>();
    // The same key failed a moment ago. The failure must not be remembered, or the table would
    // stay missing after the asset manager has arrived.
    EXPECT_EQ(Localization::GetString("hello"), "Hello");
}

TEST_F(LocalizationAssets, AMissingTableIsReported) {
    virel::SceneObject::Create("Assets")->AddComponent<pravel::Assets>();
    virel::LogCapture log;
    EXPECT_EQ(Localization::GetString("hello"), "[invalid key: hello]");
    EXPECT_TRUE(log.Contains("Localization.csv: error! file not exist:Localization.csv")) << log.Texts().back();
}

}  // namespace
