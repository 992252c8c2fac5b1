// The script assembly published like a game's own: encrypted by
// quillan-crypt, packed by quillan-bundle into the Dll bundle, found by the
// asset manager through its search paths and started by InitQuillan with its
// default loader.

#include <filesystem>

#include "tests/assets/AssetsTestSupport.h"
#include "engine/SceneObject.h"
#include "scripting/glue/GeneratedBindings.h"
#include "scripting/startup/InitQuillan.h"
#include "scripting/runtime/Domain.h"

namespace {

namespace fs = std::filesystem;
// The trailing slash matters: file names are appended to this string directly, without a path
// join.
const std::string kDir = QUILLAN_BINARY_DIR "/tests/scripthost/";

// Publish is left to each test instead of SetUp, because the resource has to be in the content
// tree before the bundles are built and the asset manager is started on them. A test then adds the
// InitQuillan component, sets its key and calls Load, in that order.
class PublishedScripts : public assets_test::AssetsWorld {
protected:
    void SetUp() override {
#ifndef QUILLAN_HAVE_GENERATED_BINDINGS
        // GTEST_SKIP returns from SetUp at once, so none of the set-up below runs and the test
        // body is not entered.
        GTEST_SKIP() << "RunGame logs through the generated host bindings";
#endif
        AssetsWorld::SetUp();
        // Success and Appdomain are static, so state left by an earlier test in this process could
        // otherwise pass for the result of this one.
        InitQuillan::ResetStatics();
        InitQuillan::seams.startFrameStatistics = [](bool) {};
        Quillan::Managed::RegisterLinkedHostBindings();
    }
    void TearDown() override {
        // Torn down in the reverse order of SetUp: the script state goes before the asset world it
        // was loaded from.
        InitQuillan::ResetStatics();
        AssetsWorld::TearDown();
    }
    // The content tree with `resource` as Dll/HotUpdateScripts.bytes, built into bundles.
    void Publish(const std::string& resource) {
        assets_test::WriteContentTree(src);
        // Without overwrite_existing the copy would throw if the content tree already had a file
        // at this path.
        fs::copy_file(kDir + resource, src / (assets_test::kRoot + "Dll/HotUpdateScripts.bytes"),
                      fs::copy_options::overwrite_existing);
        std::string out;
        ASSERT_EQ(assets_test::RunTool("quillan-bundle", "build " + src.string() + " " + content.string(), &out), 0)
            << out;
        // Comes last because it needs the finished bundles; when the tool fails, the assertion
        // above returns before this call.
        StartAssets();
    }
};

TEST_F(PublishedScripts, StartsFromItsBundleAndRunsTheEntryPoint) {
    Publish("HotUpdateScripts.test.bytes");
    auto holder = virel::SceneObject::Create("Init");
    auto init = holder->AddComponent<InitQuillan>();
    init->key = "quillan_test_key";
    init->Load();
    ASSERT_TRUE(InitQuillan::Success) << ::testing::PrintToString(log.Texts());
    init->OnHotFixLoaded();
    EXPECT_TRUE(log.Contains("[Quillan] RunGame quillan_test_key"));
}

TEST_F(PublishedScripts, ScriptCodeLoadsAssetsThroughTheAssetManager) {
    Publish("HotUpdateScripts.test.bytes");
    auto init = virel::SceneObject::Create("Init")->AddComponent<InitQuillan>();
    init->key = "quillan_test_key";
    init->Load();
    ASSERT_TRUE(InitQuillan::Success);
    auto& d = *InitQuillan::Appdomain;
    std::string expected = assets_test::ReadFile(src / (assets_test::kRoot + "TextAsset/Localization.csv"));
    ASSERT_FALSE(expected.empty());
    // The script sees UTF-16 characters (all of the file's are in the basic plane).
    std::size_t chars = 0;
    // Counts UTF-8 lead bytes by leaving out continuation bytes, which have the form 10xxxxxx. For
    // example, an e with an acute accent is C3 A9: C3 counts, A9 does not, so two bytes make one
    // character.
    for (unsigned char ch : expected) chars += (ch & 0xC0) != 0x80;
    struct Case { const char* path; std::string result; };
    // An empty result marks the row whose asset does not exist; its error wording is left open and
    // only the null asset is required.
    for (const Case& c : {Case{"Localization.csv", "True||" + std::to_string(chars) + ":" + std::to_string(expected.size())},
                          Case{"Nothing.csv", ""}}) {
        void* args[] = {d.NewString(c.path)};
        std::string r = d.InvokeStatic("HotUpdateScripts.Program", "LoadText", args).As<std::string>();
        if (!c.result.empty()) EXPECT_EQ(r, c.result) << c.path;
        else EXPECT_NE(r.find("|null"), std::string::npos) << r;  // an error text and no asset
    }
}

TEST_F(PublishedScripts, AnAssetTypeIsTheDocumentedEnumAndNeverSilentlyAnother) {
    Publish("HotUpdateScripts.test.bytes");
    auto init = virel::SceneObject::Create("Init")->AddComponent<InitQuillan>();
    init->key = "quillan_test_key";
    init->Load();
    ASSERT_TRUE(InitQuillan::Success);
    auto& d = *InitQuillan::Appdomain;
    struct Case {
        int code;        // -1: pravel.AssetType.Prefab
        const char* asset;  // the asset's class, or "null"
        const char* error;  // part of the request's error, or "" for none
    } cases[] = {
        {1, "TextAsset", ""},
        {0, "TextAsset", ""},
        {9, "null", "unknown asset type 9 for Localization.csv (pravel.AssetType: 0 Any"},
        {-1, "null", "not prefab"},  // the enum's Prefab, for a text asset
        {4, "null", "not prefab"},
        {100, "null", "unknown asset type 100"},
    };
    // Asked first as another type, the bundle refuses it itself.
    {
        // Must stay ahead of the loop, whose first row loads the same file successfully; after
        // that this would no longer be the first request for it.
        int prefab = 4;
        void* args[] = {d.NewString("TextAsset/Localization.csv"), &prefab};
        std::string r = d.InvokeStatic("HotUpdateScripts.Program", "LoadAs", args).As<std::string>();
        EXPECT_EQ(r.substr(0, r.find('|')), "null") << r;
    }
    for (const Case& c : cases) {
        // The string argument is passed as the object itself, the integer by its address, hence
        // the cast that drops const.
        void* args[] = {d.NewString("Localization.csv"), const_cast<int*>(&c.code)};
        std::string r = d.InvokeStatic("HotUpdateScripts.Program", "LoadAs", args).As<std::string>();
        SCOPED_TRACE("code " + std::to_string(c.code) + ": " + r);
        // The reply is split at its first bar: "null|not prefab" gives the asset "null" and the
        // error "not prefab".
        EXPECT_EQ(r.substr(0, r.find('|')), c.asset);
        std::string error = r.substr(r.find('|') + 1);
        if (*c.error) EXPECT_NE(error.find(c.error), std::string::npos);
        else EXPECT_TRUE(error.empty());
    }
}

TEST_F(PublishedScripts, AMissingResourceWritesTheRequestError) {
    Publish("HotUpdateScripts.test.bytes");
    // Done after Publish, so the asset manager is already running and only the data it would read
    // is missing.
    fs::remove_all(content);  // the bundles are gone
    fs::create_directories(content);
    auto init = virel::SceneObject::Create("Init")->AddComponent<InitQuillan>();
    init->key = "quillan_test_key";
    // Drops what publishing logged, so that the error line found below can only come from Load.
    log.Clear();
    init->Load();
    EXPECT_FALSE(InitQuillan::Success);
    bool errorLine = false;
    for (const auto& l : log.Lines())
        errorLine = errorLine || (l.level == virel::LogLevel::Error &&
                                  l.text.rfind("<color=#db4259>[Quillan Error]</color> ", 0) == 0);
    EXPECT_TRUE(errorLine) << ::testing::PrintToString(log.Texts());
}

}  // namespace
