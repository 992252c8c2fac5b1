// Bundles published into "res" with quillan-publish: assets and a scene load
// out of the data file at their records' offsets, nothing is copied out, and
// release plus sweep unload them.

#include "AssetsTestSupport.h"

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/bundle/AssetBundle.h"
#include "update/Versions.h"

namespace assets_test {
namespace {

using pravel::Assets;

// Publishes test content into one data file and checks that it is used in place. SetUp builds and
// publishes the content, strips the directory to what a device holds, then loads the record index,
// so the tests start from a ready disk and only call StartAssets. ExpectInRes compares a loaded
// bundle's path and offset with its record, while ContentFiles lists the directory before and
// after the unload to show that nothing was copied out. The second test adds a loose bundle to the
// update directory and expects its bytes instead.
class VirtualDiskTest : public AssetsWorld {
protected:
    void SetUp() override {
        AssetsWorld::SetUp();
        BuildContent();
        std::string out;
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs on
        // half-published content.
        ASSERT_EQ(RunTool("quillan-publish", content.string() + " --version 7", &out), 0) << out;
        // A device holds "res" and "ver" only: not the loose bundles, nor the
        // compressed and delta routes the publisher writes for the server.
        for (const auto& entry : fs::directory_iterator(content))
            if (entry.path().extension() == ".virel3d") fs::remove(entry.path());
        fs::remove_all(content / "routes");
        fs::remove(content / "ver.routes");
        ASSERT_TRUE(pravel::Versions::LoadDisk(content / "res"));
    }

    // The recursive iterator yields directories as well as files, so even an empty directory left
    // behind would break the comparison with "res" and "ver".
    std::set<std::string> ContentFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(content))
            names.insert(fs::relative(entry.path(), content).generic_string());
        return names;
    }

    // An ASSERT in this helper returns from the helper alone; the calling test carries on after
    // the failure.
    void ExpectInRes(const std::shared_ptr<pravel::BundleRequest>& bundle, const std::string& name) {
        ASSERT_TRUE(bundle->assetBundle()) << name;
        EXPECT_EQ(bundle->assetBundle()->path(), (content / "res").string());
        const pravel::VFile* record = pravel::Versions::disk().GetFile(name);
        ASSERT_TRUE(record);
        EXPECT_EQ(bundle->assetBundle()->offset(), static_cast<std::uint64_t>(record->offset));
    }
};

TEST_F(VirtualDiskTest, AssetsAndAScenLoadFromInsideTheDataFile) {
    StartAssets();
    EXPECT_TRUE(Assets::GetAllAssetPaths().size() == 8u);

    auto text = Assets::LoadAsset("Localization.csv", virel::AssetType::Text);
    ASSERT_EQ(text->error(), "");
    ASSERT_TRUE(text->assetAs<virel::TextAsset>());
    EXPECT_EQ(text->assetAs<virel::TextAsset>()->text(), ReadFile(src / kRoot / "TextAsset/Localization.csv"));
    auto textBundle = std::static_pointer_cast<pravel::BundleAssetRequest>(text)->bundle;
    ExpectInRes(textBundle, "textasset.virel3d");

    auto script = Assets::LoadAssetAsync("HotUpdateScripts.bytes", virel::AssetType::Text);
    ASSERT_TRUE(StepUntil([&] { return script->isDone(); }));
    ASSERT_TRUE(script->assetAs<virel::TextAsset>());
    const auto& bytes = script->assetAs<virel::TextAsset>()->bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ReadFile(src / kRoot / "Dll/HotUpdateScripts.bytes"));

    auto scene = Assets::LoadSceneAsync("Game.virel", false);
    ASSERT_TRUE(StepUntil([&] { return scene->isDone(); }));
    virel::Runtime::Step();
    EXPECT_EQ(scene->error(), "");
    EXPECT_TRUE(virel::SceneObject::Find("GameRoot"));
    ExpectInRes(scene->bundle, "scene.virel3d");
    ASSERT_EQ(scene->bundle->dependencies.size(), 1u);
    ExpectInRes(scene->bundle->dependencies[0], "prefab.virel3d");

    EXPECT_EQ(ContentFiles(), (std::set<std::string>{"res", "ver"}));

    // Keeps the asset itself, since IsDestroyed is asked after its request has been released.
    auto textAsset = text->asset();
    text->Release();
    script->Release();
    Assets::Clear();  // releases the running scene and sweeps
    for (int i = 0; i < 3; ++i) {
        Assets::RemoveUnusedAssets();
        virel::Runtime::Step();
    }
    EXPECT_FALSE(textBundle->assetBundle());
    EXPECT_TRUE(textAsset->IsDestroyed());
    EXPECT_FALSE(scene->bundle);
    EXPECT_TRUE(Assets::_assets.empty());
    EXPECT_TRUE(Assets::_scenes.empty());
    EXPECT_EQ(ContentFiles(), (std::set<std::string>{"res", "ver"}));
}

TEST_F(VirtualDiskTest, ALooseBundleWinsOverTheDataFile) {
    StartAssets();
    // The bundle is written after StartAssets, so the choice between loose file and data file has
    // to be made at load time.
    virel::BundleWriter writer;
    // The payload "LOOSE" shows in the loaded bytes which copy was read.
    writer.AddText(kRoot + "UI/icon.png", "LOOSE", virel::AssetType::Bytes);
    writer.WriteTo((update / "ui.virel3d").string());
    auto r = Assets::LoadAsset("Assets/HotUpdateResources/UI/icon.png", virel::AssetType::Bytes);
    auto b = r->assetAs<virel::BinaryAsset>();
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(b->bytes().begin(), b->bytes().end()), "LOOSE");
    EXPECT_EQ(std::static_pointer_cast<pravel::BundleAssetRequest>(r)->bundle->url, (update / "ui.virel3d").string());
}

}  // namespace
}  // namespace assets_test
