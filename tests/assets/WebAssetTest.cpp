// Web assets and bundles over HTTP from a real server on 127.0.0.1.

#include "AssetsTestSupport.h"

#include <httplib.h>

#include <thread>

#include "engine/Runtime.h"
#include "engine/bundle/AssetBundle.h"

namespace assets_test {
namespace {

using pravel::Assets;

// Serves the built content from an in-process HTTP server and loads it back by URL, first as
// single files decoded by asset type, then as bundles with the base path set to the server. SetUp
// writes three small files beside the bundles and starts the server on its own thread, and the
// tests step the runtime until each request is done. The port is known before the thread starts,
// so Url is valid in every test body.
class WebAssetTest : public AssetsWorld {
protected:
    void SetUp() override {
        AssetsWorld::SetUp();
        BuildContent();
        // The same four bytes serve both formats: 2 x 2 pixels of one byte each, and two mono
        // samples of 16 bits each.
        std::vector<std::uint8_t> pixels = {1, 2, 3, 4};
        auto tex = virel::bundle_format::EncodeTexture({2, 2, virel::TextureFormat::Alpha8}, pixels);
        WriteFile(content / "icon.qtex", std::string(tex.begin(), tex.end()));
        auto wav = virel::bundle_format::EncodeWav({8000, 1, virel::AudioFormat::PCM16, 2}, pixels);
        WriteFile(content / "click.wav", std::string(wav.begin(), wav.end()));
        WriteFile(content / "note.txt", "over the wire");
        // One request per connection, so stopping never waits on an idle one.
        server_.set_keep_alive_max_count(1);
        server_.set_mount_point("/DLC", content.string());
        // Binding first, on a free port picked by the system, lets test processes run side by side
        // without agreeing on a number.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes the listening call return, and only then can join() finish. The assets are torn
    // down first, while the server still answers.
    void TearDown() override {
        AssetsWorld::TearDown();
        server_.stop();
        thread_.join();
    }
    // An empty path gives the folder address with its closing slash, the form used as base path
    // below.
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/DLC/" + path; }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

struct WebKind {
    const char* name;
    std::string file;
    virel::AssetType type;
    // Runs on the finished request, before its release.
    std::function<void(pravel::AssetRequest&)> check;
};

class WebKinds : public WebAssetTest, public ::testing::WithParamInterface<WebKind> {};

TEST_P(WebKinds, BodyIsDecodedByTheAskedType) {
    const WebKind& k = GetParam();
    auto r = Assets::LoadAssetAsync(Url(k.file), k.type);
    ASSERT_STREQ(r->TypeName(), "WebAssetRequest");
    // The state is read before the first step, so it is that of a request still under way.
    EXPECT_EQ(r->loadState(), pravel::LoadState::LoadAsset);
    ASSERT_TRUE(StepUntil([&] { return r->isDone(); }));
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->loadState(), pravel::LoadState::Loaded);
    k.check(*r);
    r->Release();
    Assets::RemoveUnusedAssets();
    Assets::UpdateAssets();
    // The test still holds the request here; it is the contents that must be gone after the sweep
    // and update.
    EXPECT_TRUE(r->text().empty());
    EXPECT_TRUE(r->bytes().empty());
    EXPECT_FALSE(r->asset());
}

// note.txt appears twice, so the asked type alone decides between text and bytes. The name becomes
// the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WebKinds,
    ::testing::Values(
        WebKind{"Text", "note.txt", virel::AssetType::Text,
                [](pravel::AssetRequest& r) { EXPECT_EQ(r.text(), "over the wire"); }},
        WebKind{"Bytes", "note.txt", virel::AssetType::Bytes,
                [](pravel::AssetRequest& r) { EXPECT_EQ(std::string(r.bytes().begin(), r.bytes().end()), "over the wire"); }},
        WebKind{"Texture", "icon.qtex", virel::AssetType::Texture,
                [](pravel::AssetRequest& r) {
                    auto texture = r.assetAs<virel::Texture2D>();
                    ASSERT_TRUE(texture);
                    EXPECT_EQ(texture->width(), 2u);
                }},
        WebKind{"Audio", "click.wav", virel::AssetType::AudioClip,
                [](pravel::AssetRequest& r) {
                    auto clip = r.assetAs<virel::AudioClip>();
                    ASSERT_TRUE(clip);
                    EXPECT_EQ(clip->frequency(), 8000u);
                }}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(WebAssetTest, BundlesDownloadWhenTheRootIsAUrl) {
    // Set before StartAssets, so that the manifest is fetched over HTTP as well.
    Assets::setBasePath(Url(""));
    auto manifest = StartAssets();
    ASSERT_STREQ(manifest->bundleRequest()->TypeName(), "WebBundleRequest");
    auto r = Assets::LoadAssetAsync("Localization.csv", virel::AssetType::Text);
    ASSERT_TRUE(StepUntil([&] { return r->isDone(); }));
    auto bundle = std::static_pointer_cast<pravel::BundleAssetRequest>(r)->bundle;
    EXPECT_STREQ(bundle->TypeName(), "WebBundleRequest");
    EXPECT_EQ(bundle->url, Url("textasset.virel3d"));
    ASSERT_TRUE(r->assetAs<virel::TextAsset>()) << r->error() << " / " << bundle->error();
    EXPECT_EQ(r->assetAs<virel::TextAsset>()->text(), ReadFile(src / kRoot / "TextAsset/Localization.csv"));
    // The server has no such file. The request must still reach isDone, with an error, or
    // StepUntil would give up.
    auto missing = Assets::LoadBundleAsync("nothing.virel3d");
    ASSERT_TRUE(StepUntil([&] { return missing->isDone(); }));
    EXPECT_NE(missing->error(), "");
}

}  // namespace
}  // namespace assets_test
