// Load requests over real bundles built by quillan-bundle: sharing and
// counts, sweep and unload, callbacks, scenes, dependencies, the bundle
// limit, failures, editor mode and URL prefixes.

#include "AssetsTestSupport.h"

#include <set>

#include "assets/SourceTreeLoader.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/bundle/AssetBundle.h"

namespace assets_test {
namespace {

using pravel::Assets;
using pravel::AssetRequest;
using pravel::BundleRequest;
using pravel::LoadState;

// Compares addresses, not contents or urls: two requests for the same path count as different. The
// list may hold a different pointer type than the item, as when a derived request is looked up
// among base ones, as long as the raw pointers compare.
template <class List, class T>
bool Holds(const List& list, const std::shared_ptr<T>& item) {
    for (const auto& x : list)
        if (x.get() == item.get()) return true;
    return false;
}

// The cast gives null for a request that is not a BundleAssetRequest, and its result is used
// unchecked, so pass requests that came out of a bundle, not web or editor mode ones. The returned
// pointer keeps the bundle request alive after the asset has let it go, which lets a test look at
// its state after a sweep.
std::shared_ptr<BundleRequest> BundleOf(const std::shared_ptr<AssetRequest>& r) {
    return std::dynamic_pointer_cast<pravel::BundleAssetRequest>(r)->bundle;
}

class RequestTest : public AssetsWorld {
protected:
    // Builds the bundles but does not start the system. Tests call StartAssets themselves, so that
    // changes to files, settings or the manifest can be made before or after the manifest is read,
    // whichever the test is about.
    void SetUp() override {
        AssetsWorld::SetUp();
        BuildContent();
    }
    // Must come out exactly as the base path joined with the bundle name, since the result is
    // compared with request urls and with the keys of Assets::_bundles as plain strings.
    std::string BundleUrl(const std::string& name) const { return content.string() + "/" + name; }
};

TEST_F(RequestTest, SameAssetIsSharedCountedAndUnloadedAfterTheSweep) {
    StartAssets();
    auto a = Assets::LoadAsset("Localization.csv", virel::AssetType::Text);
    auto b = Assets::LoadAsset("Localization.csv", virel::AssetType::Text);
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->url, kRoot + "TextAsset/Localization.csv");
    // Two loads of one path make two references on one request. The bundle below counts 1, not 2,
    // because the shared asset request holds it once however many callers there are.
    EXPECT_EQ(a->refCount, 2);
    auto text = a->assetAs<virel::TextAsset>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "key,zh,en\nhello,你好,Hello\n");
    auto bundle = BundleOf(a);
    EXPECT_EQ(bundle->refCount, 1);

    // The first release leaves the count at 1, so the sweep keeps the entry. The second brings it
    // to 0 and the sweep moves the request from _assets to _unusedAssets, still loaded: unloading
    // waits for the next step, so the asset can be read until then.
    a->Release();
    Assets::RemoveUnusedAssets();
    EXPECT_TRUE(Assets::_assets.count(a->url));
    b->Release();
    Assets::RemoveUnusedAssets();
    EXPECT_FALSE(Assets::_assets.count(a->url));
    EXPECT_TRUE(Holds(Assets::_unusedAssets, a));
    EXPECT_TRUE(a->asset());

    // The sweep that let the asset go lets its bundle go too: the step
    // unloads both.
    virel::Runtime::Step();
    EXPECT_FALSE(a->asset());
    EXPECT_TRUE(Assets::_unusedAssets.empty());
    EXPECT_EQ(bundle->refCount, 0);
    EXPECT_FALSE(bundle->assetBundle());
    EXPECT_TRUE(Assets::_bundles.empty());
    // The test still holds the text object here, yet it is destroyed along with its bundle.
    // Keeping an asset does not keep it loaded; a reference on its request does.
    EXPECT_TRUE(text->IsDestroyed());
    auto fresh = Assets::LoadAsset("Localization.csv", virel::AssetType::Text);
    // A new load after the unload makes new requests and does not revive the old ones. The
    // comparison is sound because a and bundle are still held, so their addresses cannot have been
    // reused.
    EXPECT_NE(fresh, a);
    EXPECT_NE(BundleOf(fresh), bundle);
}

TEST_F(RequestTest, CallbackOnADoneRequestRunsOnlyAfterAnotherLoadOfItsPath) {
    StartAssets();
    auto r = Assets::LoadAsset("HotUpdateScripts.bytes", virel::AssetType::Bytes);
    virel::Runtime::Step();
    // The step has taken the finished request off the loading list. From here on nothing looks at
    // its callbacks, which is why the one added next does not run in the two steps that follow.
    ASSERT_FALSE(Holds(Assets::_loadingAssets, r));
    int runs = 0;
    r->completed.push_back([&](AssetRequest& done) {
        EXPECT_EQ(&done, r.get());
        ++runs;
    });
    virel::Runtime::Step();
    virel::Runtime::Step();
    EXPECT_EQ(runs, 0);
    // The path is still loaded, so this returns the shared request and puts it back in line. The
    // callback does not run inside the call but in the next step, and the step after that does not
    // repeat it.
    auto again = Assets::LoadAsset("HotUpdateScripts.bytes", virel::AssetType::Bytes);
    EXPECT_EQ(runs, 0);
    virel::Runtime::Step();
    EXPECT_EQ(runs, 1);
    virel::Runtime::Step();
    EXPECT_EQ(runs, 1);
}

TEST_F(RequestTest, ThrowingCallbackIsLoggedAndTheOthersStillRun) {
    StartAssets();
    auto r = Assets::LoadAssetAsync("icon.png", virel::AssetType::Bytes);
    bool second = false;
    // Pushed ahead of the callback that sets the flag, so an exception that escaped or ended the
    // loop over callbacks would leave second false and fail the wait below.
    r->completed.push_back([](AssetRequest&) { throw std::runtime_error("callback broke"); });
    r->completed.push_back([&](AssetRequest&) { second = true; });
    ASSERT_TRUE(StepUntil([&] { return second; }));
    bool logged = false;
    // The text must equal the exception's what() exactly, at level Exception; a line of the same
    // text at another level does not count.
    for (const auto& line : log.Lines())
        logged |= line.level == virel::LogLevel::Exception && line.text == "callback broke";
    EXPECT_TRUE(logged);
    // Dll comes before UI among the search paths.
    EXPECT_EQ(std::string(r->assetAs<virel::BinaryAsset>()->bytes().begin(), r->assetAs<virel::BinaryAsset>()->bytes().end()),
              "DLL-ICON");
}

TEST_F(RequestTest, AsyncAssetWaitsForItsBundleAndEveryDependency) {
    StartAssets();
    auto r = Assets::LoadAssetAsync("Enemy.prefab", virel::AssetType::Prefab);
    ASSERT_STREQ(r->TypeName(), "BundleAssetAsyncRequest");
    // No step has run since the call, so the request is still waiting for bundles. That is also
    // why its progress has to be under a half here and reaches 1 at the end.
    EXPECT_EQ(r->loadState(), LoadState::LoadAssetBundle);
    auto bundle = BundleOf(r);
    ASSERT_EQ(bundle->dependencies.size(), 1u);
    EXPECT_EQ(bundle->dependencies[0]->url, BundleUrl("ui.virel3d"));
    EXPECT_LT(r->progress(), 0.5f);
    bool early = false;
    // Looks at the bundles at the first check where the request reports done. Until then it
    // returns false without judging; had the request finished before its own bundle or ui.virel3d,
    // early would be set and stay set.
    ASSERT_TRUE(StepUntil([&] {
        if (!r->isDone()) return false;
        early |= !bundle->isDone() || !bundle->dependencies[0]->isDone();
        return true;
    }, 20));
    EXPECT_FALSE(early);
    EXPECT_EQ(r->loadState(), LoadState::Loaded);
    EXPECT_TRUE(r->assetAs<virel::Prefab>());
    EXPECT_FLOAT_EQ(r->progress(), 1.0f);
    EXPECT_EQ(r->error(), "");
}

TEST_F(RequestTest, AFailedDependencyMakesTheAssetDoneAtOnce) {
    StartAssets();
    // Removed after the start, so the manifest in memory still lists ui.virel3d as a need of
    // prefab.virel3d. The dependency is therefore asked for and fails on opening, rather than
    // being left out.
    fs::remove(content / "ui.virel3d");
    auto r = Assets::LoadAssetAsync("Enemy.prefab", virel::AssetType::Prefab);
    auto dep = BundleOf(r)->dependencies.at(0);
    ASSERT_TRUE(StepUntil([&] { return !dep->error().empty(); }));
    EXPECT_EQ(dep->error(), "unable to load assetBundle:" + BundleUrl("ui.virel3d"));
    // Checked without a further step after the dependency's error shows: the asset request must
    // count as done from that moment and not wait for bundles that can no longer help it.
    EXPECT_TRUE(r->isDone());
    EXPECT_FALSE(r->asset());
}

// The parameter chooses the way of loading: true for LoadBundleAsync, false for LoadBundle.
class CyclicBundles : public RequestTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CyclicBundles, TwoBundlesNeedingEachOtherLoadOnce) {
    StartAssets();
    // The bundle tool never writes a cycle; a hand-made manifest can.
    pravel::Manifest cycle;
    // The first field lists needed bundles by number: prefab.virel3d, number 0, needs 1, and
    // ui.virel3d, number 1, needs 0.
    cycle.bundles = {pravel::BundleRef{{1}, "", 0, 0, "prefab.virel3d"}, pravel::BundleRef{{0}, "", 1, 0, "ui.virel3d"}};
    // Overrides the dependencies read by StartAssets. In the built content ui.virel3d needs
    // textasset.virel3d; from here on it needs prefab.virel3d instead.
    Assets::OnLoadManifest(cycle);
    const bool async = GetParam();
    auto prefab = async ? Assets::LoadBundleAsync("prefab.virel3d") : Assets::LoadBundle("prefab.virel3d");
    ASSERT_EQ(prefab->dependencies.size(), 1u);
    auto ui = prefab->dependencies[0];
    ASSERT_EQ(ui->dependencies.size(), 1u);
    // The need of ui for prefab is met by the request already under way, and that ends the
    // recursion. If a second request were made for prefab, it would need ui again, and so on
    // without end.
    EXPECT_EQ(ui->dependencies[0], prefab);
    EXPECT_EQ(prefab->refCount, 2);  // the caller and ui
    EXPECT_EQ(ui->refCount, 1);      // prefab
    ASSERT_TRUE(StepUntil([&] { return prefab->isDone() && ui->isDone(); }));
    EXPECT_TRUE(prefab->assetBundle());
    EXPECT_TRUE(ui->assetBundle());
    // Held only by each other once the caller lets go: one sweep releases both.
    Assets::RemoveUnusedAssets();
    EXPECT_EQ(Assets::_bundles.size(), 2u) << "the caller still holds them";
    // Takes prefab from 2 to 1, the reference held by ui, while ui stays at 1, held by prefab.
    // Neither count reaches 0 by itself, so the sweep has to notice that the remaining references
    // all come from within the pair.
    prefab->Release();
    Assets::RemoveUnusedAssets();
    virel::Runtime::Step();
    EXPECT_FALSE(prefab->assetBundle());
    EXPECT_FALSE(ui->assetBundle());
    EXPECT_TRUE(Assets::_bundles.empty());
}

// scene needs prefab, which needs ui, which needs textasset.
TEST_F(RequestTest, OneSweepReleasesAWholeChainButWhatIsHeldFromOutside) {
    StartAssets();
    auto scene = Assets::LoadBundle("scene.virel3d");
    // Loading the scene bundle already brought in prefab, ui and textasset, so this adds a second
    // reference to ui and no new entry: the map still holds four.
    auto ui = Assets::LoadBundle("ui.virel3d");  // held on its own too
    ASSERT_EQ(Assets::_bundles.size(), 4u);
    // Scene has no holder left, and with it prefab goes too. Ui loses the reference from prefab
    // but keeps the one taken above, and textasset stays because ui needs it, so two of the four
    // remain after a single sweep.
    scene->Release();
    Assets::RemoveUnusedAssets();
    virel::Runtime::Step();
    EXPECT_FALSE(scene->assetBundle());
    std::set<std::string> left;
    for (const auto& [url, b] : Assets::_bundles) left.insert(url);
    EXPECT_EQ(left, (std::set<std::string>{BundleUrl("textasset.virel3d"), BundleUrl("ui.virel3d")}));
    EXPECT_TRUE(ui->assetBundle());
    ui->Release();
    Assets::RemoveUnusedAssets();
    virel::Runtime::Step();
    EXPECT_TRUE(Assets::_bundles.empty());
    EXPECT_FALSE(ui->assetBundle());
}

// The function turns the parameter into a readable test suffix in place of an index. GoogleTest
// requires such names to be unique within the suite and made of letters, digits or underscores;
// the same goes for the other suites here.
INSTANTIATE_TEST_SUITE_P(Modes, CyclicBundles, ::testing::Values(false, true),
                         [](const auto& tp) { return tp.param ? "Async" : "Sync"; });

TEST_F(RequestTest, ContentThatWouldMakeACycleBuildsBundlesThatUnload) {
    // Enemy in the prefab bundle already needs ui. Making Panel, which lives in ui, refer to Enemy
    // would have the two bundles need each other, so the tool has to put them into one.
    WriteFile(src / (kRoot + "UI/Panel.prefab"), PrefabJson("Panel", "Prefab/Enemy.prefab"));
    std::string out;
    ASSERT_EQ(RunTool("quillan-bundle", "build " + src.string() + " " + content.string(), &out), 0) << out;
    ASSERT_NE(out.find("note: merged ui.virel3d into prefab.virel3d"), std::string::npos) << out;
    StartAssets();
    auto panel = Assets::LoadAsset("Panel.prefab", virel::AssetType::Prefab);
    auto bundle = BundleOf(panel);
    EXPECT_EQ(bundle->url, BundleUrl("prefab.virel3d"));  // ui merged into prefab
    ASSERT_TRUE(panel->assetAs<virel::Prefab>());
    panel->Release();
    Assets::RemoveUnusedAssets();
    virel::Runtime::Step();  // the asset unloads and releases its bundle
    Assets::RemoveUnusedAssets();
    virel::Runtime::Step();  // no other bundle holds it: it unloads
    EXPECT_FALSE(bundle->assetBundle());
    EXPECT_TRUE(Assets::_bundles.empty());
}

// Loads queued by LoadBundleAsync wait for a step and start within the limit; LoadBundle goes
// round the queue.
TEST_F(RequestTest, BundleLimitStartsTwoAtATimeAndNeverHoldsBackSyncLoads) {
    // No manifest: no dependencies, and nothing else loading.
    virel::SceneObject::Create("Assets")->AddComponent<Assets>();
    // Set before the first request, so that all five loads below are subject to it. None of them
    // starts during its call: they stay in _toloadBundles at Init until a step picks them up.
    Assets::MAX_BUNDLES_PERFRAME = 2;
    std::vector<std::shared_ptr<BundleRequest>> loads;
    for (const char* name : {"dll.virel3d", "textasset.virel3d", "other.virel3d", "scene.virel3d", "prefab.virel3d"})
        loads.push_back(Assets::LoadBundleAsync(name));
    EXPECT_EQ(Assets::_toloadBundles.size(), 5u);
    EXPECT_TRUE(Assets::_loadingBundles.empty());
    for (auto& b : loads) EXPECT_EQ(b->loadState(), LoadState::Init);

    // Counts the loads that have left the queue and are still opening. Those waiting are at Init
    // and those finished at Loaded, so neither is included.
    auto inFlight = [&] {
        int n = 0;
        for (auto& b : loads) n += b->loadState() == LoadState::LoadAssetBundle;
        return n;
    };
    virel::Runtime::Step();
    EXPECT_EQ(inFlight(), 2);
    // Five queued less the two just started. The synchronous load below must leave this at 3: it
    // opens its bundle during the call, without taking a slot or moving the queue on.
    EXPECT_EQ(Assets::_toloadBundles.size(), 3u);

    auto sync = Assets::LoadBundle("ui.virel3d");
    EXPECT_TRUE(sync->assetBundle());
    EXPECT_EQ(Assets::_toloadBundles.size(), 3u);

    int most = 0;
    ASSERT_TRUE(StepUntil([&] {
        // Sampled before the loop that may return early, so each check adds to the peak, also the
        // ones where some load is unfinished.
        most = std::max(most, inFlight());
        for (auto& b : loads)
            if (b->loadState() != LoadState::Loaded) return false;
        return true;
    }));
    // An upper bound rather than an exact figure: five loads at two a time leave one for the last
    // round, and a check may fall when some have just finished.
    EXPECT_LE(most, 2);
    for (auto& b : loads) EXPECT_TRUE(b->assetBundle()) << b->url;
}

// One file to take away and one asset that needs it, directly or through other bundles.
struct MissingCase {
    const char* name;
    bool async;
    const char* asset;    // asked for
    const char* missing;  // the bundle file taken away
};

class MissingBundle : public RequestTest, public ::testing::WithParamInterface<MissingCase> {};

// The asset request carries the error of the bundle that failed, its own or
// one its bundle needs, however deep.
TEST_P(MissingBundle, TheAssetRequestCarriesTheFailedBundlesError) {
    const MissingCase& c = GetParam();
    StartAssets();
    // Done after the manifest is read, so the bundle is still known by name and fails when it is
    // opened.
    fs::remove(content / c.missing);
    auto r = c.async ? Assets::LoadAssetAsync(c.asset, virel::AssetType::Any)
                     : Assets::LoadAsset(c.asset, virel::AssetType::Any);
    // Waits for the bundle as well as the request. An asynchronous request can be done as soon as
    // one dependency has failed, while other bundles it needs are still on their way.
    ASSERT_TRUE(StepUntil([&] { return r->isDone() && pravel::BundleReady(*BundleOf(r)); }));
    const std::string url = BundleUrl(c.missing);
    // The two ways of opening word their failures differently. In AsyncTwoDown, for example,
    // prefab.virel3d and ui.virel3d are present, yet the request for Enemy.prefab must end with
    // "unable to load assetBundle:" and the url of textasset.virel3d.
    const std::string expected = c.async ? "unable to load assetBundle:" + url : url + " LoadFromFile failed.";
    EXPECT_EQ(pravel::BundleError(*BundleOf(r)), expected);
    EXPECT_EQ(r->error(), expected);
    EXPECT_FALSE(r->asset());
}

// Enemy.prefab lives in prefab, which needs ui, which needs textasset.
INSTANTIATE_TEST_SUITE_P(Modes, MissingBundle,
                         ::testing::Values(MissingCase{"Sync", false, "Localization.csv", "textasset.virel3d"},
                                           MissingCase{"Async", true, "Localization.csv", "textasset.virel3d"},
                                           MissingCase{"SyncOneDown", false, "Enemy.prefab", "ui.virel3d"},
                                           MissingCase{"AsyncOneDown", true, "Enemy.prefab", "ui.virel3d"},
                                           MissingCase{"SyncTwoDown", false, "Enemy.prefab", "textasset.virel3d"},
                                           MissingCase{"AsyncTwoDown", true, "Enemy.prefab", "textasset.virel3d"}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(RequestTest, SingleSceneReplacesThePreviousAndItsBundleIsSweptInTheSameStep) {
    StartAssets();
    // The second argument is false for a scene that replaces the running one and true for one
    // added beside it.
    auto first = Assets::LoadSceneAsync("Game.virel", false);
    EXPECT_EQ(first->sceneName, "Game");
    EXPECT_EQ(first->assetBundleName, "scene.virel3d");
    ASSERT_TRUE(StepUntil([&] { return first->isDone(); }));
    virel::Runtime::Step();  // its completion step
    ASSERT_TRUE(virel::SceneManager::GetSceneByName("Game"));
    EXPECT_TRUE(virel::SceneObject::Find("GameRoot"));
    EXPECT_EQ(first->error(), "");
    auto sceneBundle = first->bundle;
    ASSERT_TRUE(sceneBundle->assetBundle());

    // Starting another single scene drops the reference on the running one within the call, so its
    // count is 0 before a step has run. The next step then removes the request and its bundle with
    // no call to RemoveUnusedAssets. This relies on Extra.virel coming from another bundle, since
    // a shared one would still be held.
    auto second = Assets::LoadSceneAsync("Extra.virel", false);
    EXPECT_EQ(first->refCount, 0);
    EXPECT_EQ(Assets::_runningScene, second);
    virel::Runtime::Step();
    EXPECT_FALSE(Holds(Assets::_scenes, first));
    EXPECT_FALSE(Assets::_bundles.count(sceneBundle->url));
    EXPECT_FALSE(sceneBundle->assetBundle());

    ASSERT_TRUE(StepUntil([&] { return second->isDone(); }));
    virel::Runtime::Step();
    EXPECT_TRUE(virel::SceneManager::GetSceneByName("Extra"));
    EXPECT_FALSE(virel::SceneManager::GetSceneByName("Game"));
    EXPECT_TRUE(virel::SceneObject::Find("Assets"));  // kept across loads

    int runs = 0;
    // The opposite of an asset request, where a callback added after completion waits for another
    // load of the path: here the very next step runs it.
    second->completed.push_back([&](AssetRequest&) { ++runs; });
    virel::Runtime::Step();
    EXPECT_EQ(runs, 1);  // scene requests stay in their list
}

// With unloadedBefore set, the scene is unloaded through SceneManager first, behind the back of
// the request that loaded it.
struct AdditiveCase {
    const char* name;
    bool unloadedBefore;
};

class AdditiveScene : public RequestTest, public ::testing::WithParamInterface<AdditiveCase> {};

TEST_P(AdditiveScene, DroppedRequestUnloadsItsSceneOnlyWhenLoaded) {
    StartAssets();
    auto base = Assets::LoadSceneAsync("Game.virel", false);
    auto extra = Assets::LoadSceneAsync("Extra.virel", true);
    ASSERT_TRUE(StepUntil([&] { return base->isDone() && extra->isDone(); }));
    virel::Runtime::Step();
    auto* scene = virel::SceneManager::GetSceneByName("Extra");
    ASSERT_TRUE(scene);
    if (GetParam().unloadedBefore) {
        ASSERT_TRUE(virel::SceneManager::UnloadScene(scene));
    }
    // Only lines logged from the release onward are judged by the loop at the end. In the
    // AlreadyUnloaded case that loop is the real check: dropping the request must not log an error
    // over a scene that is already gone.
    log.Clear();
    // Takes the count to 0. No sweep is called: stepping alone drops an additive scene request and
    // unloads its scene, while the base scene stays.
    extra->Release();
    virel::Runtime::Step();
    virel::Runtime::Step();
    EXPECT_FALSE(Holds(Assets::_scenes, extra));
    EXPECT_FALSE(virel::SceneManager::GetSceneByName("Extra"));
    EXPECT_TRUE(virel::SceneManager::GetSceneByName("Game"));
    for (const auto& line : log.Lines()) EXPECT_NE(line.level, virel::LogLevel::Error) << line.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, AdditiveScene,
                         ::testing::Values(AdditiveCase{"Loaded", false}, AdditiveCase{"AlreadyUnloaded", true}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Three faults with different outcomes on opening: there is no file, the file cannot be opened as
// a bundle, or it opens but does not hold the scene.
enum class SceneBundle { Missing, Damaged, WithoutTheScene };

struct FailedSceneBundleCase {
    const char* name;
    bool async;
    SceneBundle bundle;
    bool impostorLoaded;  // another loaded bundle holds a scene of the same name
};

class FailedSceneBundle : public RequestTest, public ::testing::WithParamInterface<FailedSceneBundleCase> {};

TEST_P(FailedSceneBundle, SceneEndsWithTheBundlesErrorAndLoadsNothingElse) {
    const FailedSceneBundleCase& c = GetParam();
    // Same scene name as the real one but in another folder and so in another bundle. The root
    // objects tell them apart: GameRoot in the real scene, ImpostorRoot in this one. SetUp has
    // already built the content, so it has to be built again to include this file.
    WriteFile(src / (kRoot + "Other/Game.virel"),
              R"({"format": "virel-scene", "version": 1, "objects": [{"name": "ImpostorRoot"}]})");
    BuildContent();
    StartAssets();
    std::shared_ptr<BundleRequest> other;
    if (c.impostorLoaded) {
        // Loaded first and kept in a variable for the whole test, so that a lookup by the bare
        // name "Game" among loaded bundles would find the impostor. The request must end with an
        // error instead of taking that scene.
        other = Assets::LoadBundle("other.virel3d");
        ASSERT_TRUE(other->assetBundle());
    }
    const std::string url = BundleUrl("scene.virel3d");
    std::string expected;
    // Each fault is made after StartAssets, so the manifest still names scene.virel3d as the home
    // of the scene. The first two expect the bundle's own error, worded by mode; the third expects
    // one text for both modes.
    switch (c.bundle) {
        case SceneBundle::Missing:
            fs::remove(content / "scene.virel3d");
            expected = c.async ? "unable to load assetBundle:" + url : url + " LoadFromFile failed.";
            break;
        case SceneBundle::Damaged:
            WriteFile(content / "scene.virel3d", "QBND\r\n\x1a\n damaged");
            expected = c.async ? "unable to load assetBundle:" + url : url + " LoadFromFile failed.";
            break;
        case SceneBundle::WithoutTheScene: {
            // A stale file under the right name: it opens, but holds no Game.
            virel::BundleWriter stale;
            // The entry sits in the scene folder but is a text, so a check that the bundle merely
            // opens, or holds something from that folder, would not be enough to notice the fault.
            stale.AddText(kRoot + "Scene/Readme.txt", "stale", virel::AssetType::Text);
            stale.WriteTo((content / "scene.virel3d").string());
            expected = "scene 'Game' (" + kRoot + "Scene/Game.virel) is not in " + url +
                       ", the bundle the manifest names for it";
            break;
        }
    }
    if (c.async) {
        auto scene = Assets::LoadSceneAsync(kRoot + "Scene/Game.virel", false);
        ASSERT_TRUE(StepUntil([&] { return scene->isDone(); }));
        virel::Runtime::Step();
        EXPECT_EQ(scene->error(), expected);
    } else {
        // Built directly instead of through Assets, so the test has to call Load and Unload
        // itself. Load does its work during the call, which is why the result is checked without a
        // step.
        pravel::SceneAssetRequest scene(kRoot + "Scene/Game.virel", false);
        scene.Load();
        EXPECT_TRUE(scene.isDone());
        EXPECT_EQ(scene.error(), expected);
        scene.Unload();
    }
    // Looks for the roots of both scenes as well as the scene name: neither the impostor nor part
    // of the real scene may have been loaded.
    EXPECT_FALSE(virel::SceneObject::Find("ImpostorRoot"));
    EXPECT_FALSE(virel::SceneObject::Find("GameRoot"));
    EXPECT_FALSE(virel::SceneManager::GetSceneByName("Game"));
    if (c.bundle == SceneBundle::WithoutTheScene) {
        bool logged = false;
        for (const auto& line : log.Lines()) logged |= line.text.find(expected) != std::string::npos;
        EXPECT_TRUE(logged) << "the refusal is in the log too";
    }
}

// All three faults run in both modes with the impostor loaded. The two Alone cases check that the
// error is the same when there is no scene of that name to be confused with.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSceneBundle,
    ::testing::Values(FailedSceneBundleCase{"AsyncMissingBesideImpostor", true, SceneBundle::Missing, true},
                      FailedSceneBundleCase{"AsyncDamagedBesideImpostor", true, SceneBundle::Damaged, true},
                      FailedSceneBundleCase{"AsyncMissingAlone", true, SceneBundle::Missing, false},
                      FailedSceneBundleCase{"AsyncWithoutTheSceneBesideImpostor", true, SceneBundle::WithoutTheScene, true},
                      FailedSceneBundleCase{"SyncMissingBesideImpostor", false, SceneBundle::Missing, true},
                      FailedSceneBundleCase{"SyncDamagedBesideImpostor", false, SceneBundle::Damaged, true},
                      FailedSceneBundleCase{"SyncDamagedAlone", false, SceneBundle::Damaged, false},
                      FailedSceneBundleCase{"SyncWithoutTheSceneBesideImpostor", false, SceneBundle::WithoutTheScene, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(RequestTest, SynchronousSceneRequestLoadsAtOnceOrCountsAsLoadedWithTheRefusal) {
    StartAssets();
    pravel::SceneAssetRequest fromBundle(kRoot + "Scene/Game.virel", false);
    fromBundle.Load();
    EXPECT_TRUE(virel::SceneObject::Find("GameRoot"));
    // A successful synchronous load leaves the state at Init although isDone is true, so callers
    // have to ask isDone and not compare states.
    EXPECT_EQ(fromBundle.loadState(), LoadState::Init);
    EXPECT_TRUE(fromBundle.isDone());
    fromBundle.Unload();

    pravel::SceneAssetRequest unknown("Nowhere.virel", true);
    unknown.Load();
    // The failed case is the one that reads Loaded. The state therefore does not tell success from
    // failure; error() does, and the refusal is also logged at level Exception.
    EXPECT_EQ(unknown.loadState(), LoadState::Loaded);
    EXPECT_NE(unknown.error(), "");
    bool exception = false;
    for (const auto& line : log.Lines()) exception |= line.level == virel::LogLevel::Exception;
    EXPECT_TRUE(exception);
}

TEST_F(RequestTest, InitializeTwiceKeepsOneComponentAndOnlyTheSecondManifest) {
    StartAssets();
    auto component = virel::SceneObject::Find("Assets");
    ASSERT_TRUE(component);
    std::string bundle;
    ASSERT_TRUE(Assets::GetAssetBundleName(kRoot + "TextAsset/Localization.csv", bundle));
    // Leaves the TextAsset folder out of the second build. If starting again merged the new
    // manifest into the old one, Localization.csv would still map to a bundle; the lookup of
    // UI/icon.png shows that the new manifest was in fact read.
    WriteFile(dir / "rules.txt", "exclude Assets/HotUpdateResources/TextAsset\n");
    std::string out;
    ASSERT_EQ(RunTool("quillan-bundle", "build " + src.string() + " " + content.string() + " --rules " +
                                            (dir / "rules.txt").string(), &out), 0) << out;
    auto manifest = StartAssets();
    EXPECT_EQ(virel::SceneObject::Find("Assets"), component);
    EXPECT_FALSE(Assets::GetAssetBundleName(kRoot + "TextAsset/Localization.csv", bundle));
    EXPECT_TRUE(Assets::GetAssetBundleName(kRoot + "UI/icon.png", bundle));
    EXPECT_EQ(manifest->refCount, 0);  // AddAssetRequest does not retain
}

// Two failures with their own texts: no manifest bundle to open, and a bundle that opens without
// the manifest asset inside.
TEST_F(RequestTest, ManifestFailuresAreTheRequestsError) {
    fs::remove(content / "manifest.virel3d");
    auto missing = Assets::Initialize();
    ASSERT_TRUE(StepUntil([&] { return missing->isDone(); }));
    EXPECT_EQ(missing->error(), "assetBundle == null");
    EXPECT_TRUE(Assets::GetAllAssetPaths().empty());

    // A sound bundle whose one asset is not called Manifest.asset. The second Initialize also
    // shows that a failed start does not prevent another attempt.
    virel::BundleWriter writer;
    writer.AddText("Other.asset", "{}", virel::AssetType::Object);
    writer.WriteTo((content / "manifest.virel3d").string());
    auto empty = Assets::Initialize();
    ASSERT_TRUE(StepUntil([&] { return empty->isDone(); }));
    EXPECT_EQ(empty->error(), "manifest == null");
}

TEST_F(RequestTest, EditorModeLoadsFromTheSourceTreeWithoutBundles) {
    // The mode and the source tree have to be set before Initialize, which then has no manifest
    // bundle to wait for and returns a request that is already done.
    Assets::runtimeMode = false;
    pravel::UseSourceTree(src);
    auto manifest = Assets::Initialize();
    EXPECT_TRUE(manifest->isDone());
    EXPECT_EQ(manifest->error(), "");
    EXPECT_TRUE(Assets::_bundles.empty());
    // Needed by hand because this test calls Initialize itself. Without the search paths the short
    // names below would not be completed.
    AddStandardSearchPaths();

    // Short paths complete through the search paths as in runtime mode.
    const std::string csv = kRoot + "TextAsset/Localization.csv";
    log.Clear();
    for (const std::string& path : {csv, std::string("Localization.csv")}) {
        auto text = Assets::LoadAsset(path, virel::AssetType::Text);
        EXPECT_EQ(text->url, csv);
        // The plain base type: no bundle stands behind it, so BundleOf cannot be used on requests
        // made in this mode.
        EXPECT_STREQ(text->TypeName(), "AssetRequest");
        ASSERT_TRUE(text->assetAs<virel::TextAsset>());
        EXPECT_EQ(text->assetAs<virel::TextAsset>()->text(), ReadFile(src / csv));
    }
    // Both Dll and UI have an icon.png; the folder that comes first among the search paths wins. A
    // name found in none of them comes back unchanged and is logged, as the Missing.csv check
    // shows.
    EXPECT_EQ(Assets::GetExistPath("icon.png"), kRoot + "Dll/icon.png");  // search path order
    EXPECT_TRUE(log.Lines().empty()) << ::testing::PrintToString(log.Texts());
    EXPECT_EQ(Assets::GetExistPath("Missing.csv"), "Missing.csv");
    EXPECT_TRUE(log.Contains("资源没有收集打包Missing.csv"));

    auto scene = Assets::LoadSceneAsync("Game.virel", false);
    ASSERT_TRUE(StepUntil([&] { return scene->isDone(); }));
    virel::Runtime::Step();
    EXPECT_TRUE(virel::SceneObject::Find("GameRoot"));

    auto outside = Assets::LoadAsset("../../etc/passwd", virel::AssetType::Text);
    EXPECT_EQ(outside->error(), "error! file not exist:../../etc/passwd");
    // Outside runtime mode files are read through loadDelegate. With it cleared, even an icon that
    // is in the tree ends with the error of a missing file.
    Assets::loadDelegate = nullptr;
    auto none = Assets::LoadAsset(kRoot + "UI/icon.png", virel::AssetType::Bytes);
    EXPECT_EQ(none->error(), "error! file not exist:" + kRoot + "UI/icon.png");
    EXPECT_TRUE(Assets::_bundles.empty());
}

// The type field is the TypeName the path must lead to.
struct PrefixCase {
    const char* name;
    std::string path;
    const char* type;
};

class UrlPrefix : public RequestTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(UrlPrefix, AssetPathsWithAUrlPrefixAreWebRequests) {
    const PrefixCase& c = GetParam();
    // The system is not started: the kind of request follows from the path alone, without a
    // manifest.
    auto r = Assets::LoadAsset(c.path, virel::AssetType::Bytes);
    EXPECT_STREQ(r->TypeName(), c.type);
    ASSERT_TRUE(StepUntil([&] { return r->isDone(); }, 10));
    // Only the presence of an error is checked, since its text depends on what the failing
    // transport reports. Plain is the control case: it has no prefix, so it must not become a web
    // request.
    EXPECT_NE(r->error(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, UrlPrefix,
    ::testing::Values(PrefixCase{"Http", "http://127.0.0.1:1/a.txt", "WebAssetRequest"},
                      PrefixCase{"File", "file:///nonexistent-quillan/a.txt", "WebAssetRequest"},
                      PrefixCase{"JarFile", "jar:file:///nonexistent-quillan.apk!/assets/a.txt", "WebAssetRequest"},
                      PrefixCase{"Plain", "nonexistent/a.txt", "AssetRequest"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(RequestTest, AnActiveVariantReplacesTheBundleFile) {
    StartAssets();
    virel::BundleWriter hd;
    // The same asset path as in ui.virel3d, so the request can ask for it by its usual name and
    // the content tells which file it came from.
    hd.AddText(kRoot + "UI/icon.png", "HD-ICON", virel::AssetType::Bytes);
    hd.WriteTo((content / "ui.hd").string());
    pravel::Manifest variants;
    // Both names fit the base ui, and the first is taken. The manifest lists nothing else, and the
    // asset paths from StartAssets stay in place: UI/icon.png still leads to ui.virel3d, whose
    // name is then exchanged for ui.hd.
    variants.activeVariants = {"ui.hd", "ui.sd"};
    Assets::OnLoadManifest(variants);
    auto r = Assets::LoadAsset(kRoot + "UI/icon.png", virel::AssetType::Bytes);
    EXPECT_EQ(BundleOf(r)->url, BundleUrl("ui.hd"));
    auto icon = r->assetAs<virel::BinaryAsset>();
    ASSERT_TRUE(icon);
    EXPECT_EQ(std::string(icon->bytes().begin(), icon->bytes().end()), "HD-ICON");
    EXPECT_TRUE(log.Contains("no matching active variant: ui.hd"));
}

struct VariantBuildCase {
    const char* name;
    std::string rules;
    std::string icon;     // what UI/icon.png holds through the chosen variant
    std::string bundle;   // the bundle file it comes from
};

class VariantBundles : public RequestTest, public ::testing::WithParamInterface<VariantBuildCase> {};

TEST_P(VariantBundles, TheToolBuildsVariantsUnderTheBaseAssetPathsAndTheyRank) {
    const VariantBuildCase& c = GetParam();
    WriteFile(src / "Variants/hd/UI/icon.png", "HD-ICON");
    WriteFile(src / "Variants/sd/UI/icon.png", "SD-ICON");
    WriteFile(dir / "rules.txt", c.rules);
    BuildContent("--rules " + (dir / "rules.txt").string());
    StartAssets();
    log.Clear();
    // Resolves to Dll/icon.png, which has no variant. It is held beside the other requests and
    // must be released with them before the map of bundles can be empty.
    auto icon = Assets::LoadAsset("icon.png", virel::AssetType::Bytes);  // Dll comes first in the search paths
    auto r = Assets::LoadAsset(kRoot + "UI/icon.png", virel::AssetType::Bytes);
    EXPECT_EQ(BundleOf(r)->url, BundleUrl(c.bundle));
    auto bytes = r->assetAs<virel::BinaryAsset>();
    ASSERT_TRUE(bytes) << r->error();
    EXPECT_EQ(std::string(bytes->bytes().begin(), bytes->bytes().end()), c.icon);
    // The variant holds only what it replaces; the rest of the base loads
    // through it from the base, which it needs beside the base's own needs.
    auto variant = virel::AssetBundle::LoadFromFile(BundleUrl(c.bundle));
    // Opened directly to read its index, outside the bookkeeping of Assets, so it has to be
    // unloaded here by hand.
    ASSERT_TRUE(variant);
    ASSERT_EQ(variant->index().entries.size(), 1u);
    EXPECT_EQ(variant->index().entries[0].name, kRoot + "UI/icon.png");
    variant->Unload(true);
    auto panel = Assets::LoadAssetAsync(kRoot + "UI/Panel.prefab", virel::AssetType::Prefab);
    ASSERT_TRUE(StepUntil([&] { return panel->isDone(); }));
    EXPECT_TRUE(panel->assetAs<virel::Prefab>()) << panel->error();
    // The url is that of the variant although the variant does not hold Panel.prefab. The asset is
    // found in ui.virel3d, which appears last among the dependencies, after textasset.virel3d, the
    // base's own need.
    EXPECT_EQ(BundleOf(panel)->url, BundleUrl(c.bundle));
    std::vector<std::string> needs;
    for (const auto& d : BundleOf(panel)->dependencies) needs.push_back(d->url);
    EXPECT_EQ(needs, (std::vector<std::string>{BundleUrl("textasset.virel3d"), BundleUrl("ui.virel3d")}));
    // Let go, the variant and its base both unload.
    for (auto* held : {&icon, &r, &panel}) (*held)->Release();
    Assets::RemoveUnusedAssets();
    virel::Runtime::Step();
    EXPECT_TRUE(Assets::_bundles.empty());
    // Loaded again after everything was unloaded, so the synchronous path has to find the prefab
    // through the variant's base by itself and cannot reuse what the asynchronous load left
    // behind.
    auto sync = Assets::LoadAsset(kRoot + "UI/Panel.prefab", virel::AssetType::Prefab);
    EXPECT_TRUE(sync->assetAs<virel::Prefab>()) << sync->error();
    EXPECT_EQ(BundleOf(sync)->url, BundleUrl(c.bundle));
    EXPECT_EQ(log.Count("Ambiguous asset bundle variant"), 0u) << ::testing::PrintToString(log.Texts());
    for (const auto& line : log.Lines()) EXPECT_NE(line.level, virel::LogLevel::Error) << line.text;
}

// The same two folders are in the tree in all cases; the rules decide which become bundles and in
// what order they rank. In the last case the sd files are there but no rule names them.
INSTANTIATE_TEST_SUITE_P(
    Rules, VariantBundles,
    ::testing::Values(VariantBuildCase{"FirstRuleRanksFirst", "variant ui.hd Variants/hd\nvariant ui.sd Variants/sd\n",
                                       "HD-ICON", "ui.hd"},
                      VariantBuildCase{"OrderOfRulesIsThePreference", "variant ui.sd Variants/sd\nvariant ui.hd Variants/hd\n",
                                       "SD-ICON", "ui.sd"},
                      VariantBuildCase{"AFileTheVariantLacksComesFromTheBase", "variant ui.hd Variants/hd\n", "HD-ICON",
                                       "ui.hd"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The variant chosen at run time ranks first for the bundles loaded from
// then on; "" and a variant no bundle has leave the manifest's order.
TEST_F(RequestTest, AVariantChosenAtRunTimeRanksFirst) {
    WriteFile(src / "Variants/hd/UI/icon.png", "HD-ICON");
    WriteFile(src / "Variants/sd/UI/icon.png", "SD-ICON");
    WriteFile(dir / "rules.txt", "variant ui.hd Variants/hd\nvariant ui.sd Variants/sd\n");
    BuildContent("--rules " + (dir / "rules.txt").string());
    StartAssets();
    // Loads the icon under one choice and then unloads everything, so that the next choice starts
    // with no bundle loaded; one still held would keep its earlier variant. A failed load returns
    // its error text, which then shows up in the failed comparison.
    auto iconThrough = [&](const std::string& variant) {
        Assets::SetActiveVariant(variant);
        auto r = Assets::LoadAsset(kRoot + "UI/icon.png", virel::AssetType::Bytes);
        auto bytes = r->assetAs<virel::BinaryAsset>();
        std::string text = bytes ? std::string(bytes->bytes().begin(), bytes->bytes().end()) : r->error();
        r->Release();
        Assets::RemoveUnusedAssets();
        virel::Runtime::Step();
        EXPECT_TRUE(Assets::_bundles.empty()) << variant;
        return text;
    };
    EXPECT_EQ(iconThrough(""), "HD-ICON");  // the rules' order
    EXPECT_EQ(iconThrough("sd"), "SD-ICON");
    EXPECT_EQ(Assets::activeVariant(), "sd");
    // The part before the dot stays and the chosen variant takes the place of the rest:
    // "ui.virel3d" with "sd" gives "ui.sd".
    EXPECT_EQ(Assets::RemapVariantName("ui.virel3d"), "ui.sd");
    EXPECT_EQ(iconThrough("hd"), "HD-ICON");
    EXPECT_EQ(iconThrough("ld"), "HD-ICON");  // no bundle has it
    EXPECT_EQ(iconThrough(""), "HD-ICON");
    // A bundle loaded before the choice keeps its variant while held.
    Assets::SetActiveVariant("");
    auto held = Assets::LoadAsset(kRoot + "UI/icon.png", virel::AssetType::Bytes);
    Assets::SetActiveVariant("sd");
    auto again = Assets::LoadAsset(kRoot + "UI/icon.png", virel::AssetType::Bytes);
    // The path is looked up among the loaded requests first, so the later choice of sd has no
    // effect on it. Asking for the bundle by name does go through the new choice, and ui.sd is
    // then loaded beside the held ui.hd.
    EXPECT_EQ(again, held);
    EXPECT_EQ(BundleOf(again)->url, BundleUrl("ui.hd"));
    EXPECT_EQ(Assets::LoadBundle("ui.virel3d")->url, BundleUrl("ui.sd"));
}

TEST_F(RequestTest, AVariantFileWithoutABaseAssetFailsTheBuild) {
    WriteContentTree(src);
    // There is no UI/extra.png in the base content. A variant stores its files under the base
    // asset paths, so this one has nothing to stand in for, and the tool must end with status 1
    // and name the file, the variant and the base bundle.
    WriteFile(src / "Variants/hd/UI/extra.png", "HD");
    WriteFile(dir / "rules.txt", "variant ui.hd Variants/hd\n");
    std::string out;
    EXPECT_EQ(RunTool("quillan-bundle", "build " + src.string() + " " + content.string() + " --rules " +
                                            (dir / "rules.txt").string(), &out), 1);
    EXPECT_NE(out.find("Variants/hd/UI/extra.png: variant ui.hd has no asset " + kRoot + "UI/extra.png of ui.virel3d to replace"),
              std::string::npos) << out;
}

TEST_F(RequestTest, AManifestBundleNameThatLeavesTheRootOpensNothing) {
    // A bundle outside the content roots that the manifest tries to reach.
    virel::BundleWriter outside;
    outside.AddText(kRoot + "UI/evil.png", "EVIL", virel::AssetType::Bytes);
    outside.WriteTo((dir / "evil.virel3d").string());
    pravel::Manifest m;
    m.dirs = {kRoot + "UI"};
    m.bundles = {pravel::BundleRef{{}, "", 0, 0, "../evil.virel3d"}};
    // Bundle 0 and folder 0 with the name evil.png, which together make the path asked for below.
    m.assets = {pravel::AssetRef{0, 0, "evil.png"}};
    virel::BundleWriter manifest;
    manifest.AddText("Manifest.asset", m.ToJson(), virel::AssetType::Object);
    manifest.WriteTo((content / "manifest.virel3d").string());
    // Started after the manifest file has been replaced, so the entry is met while the manifest is
    // read. It is rejected there, which leaves the asset path with no bundle to lead to, and the
    // load ends as a plain missing file.
    StartAssets();
    EXPECT_TRUE(log.Contains("bundles[0] \"../evil.virel3d\" rejected: \"..\" component in name."));
    auto r = Assets::LoadAsset(kRoot + "UI/evil.png", virel::AssetType::Bytes);
    EXPECT_EQ(r->error(), "error! file not exist:" + kRoot + "UI/evil.png");
    EXPECT_TRUE(Assets::_bundles.empty());
}

TEST_F(RequestTest, BundleUrlWithJarPrefixOpensAsAFile) {
    // The bundle name is appended directly, so the base path has to end in a slash. Unlike an
    // asset path with the same prefix, which becomes a web request, a jar:file: bundle url is
    // handled as a file and fails during the call.
    Assets::setBasePath("jar:file:///nonexistent-quillan.apk!/assets/");
    auto jar = Assets::LoadBundle("x.virel3d");
    EXPECT_STREQ(jar->TypeName(), "BundleRequest");
    EXPECT_EQ(jar->error(), "jar:file:///nonexistent-quillan.apk!/assets/x.virel3d LoadFromFile failed.");
    // An http base does give a web request for the bundle, so its failure comes after some steps
    // and not at once.
    Assets::setBasePath("http://127.0.0.1:1/");
    auto web = Assets::LoadBundleAsync("x.virel3d");
    EXPECT_STREQ(web->TypeName(), "WebBundleRequest");
    ASSERT_TRUE(StepUntil([&] { return web->isDone(); }, 10));
    EXPECT_NE(web->error(), "");
    EXPECT_FALSE(web->assetBundle());
}

struct InvalidCase {
    const char* name;
    std::function<bool()> load;  // true when a request came back
    const char* error;
};

// Based on AssetsWorld and not RequestTest, since empty names are refused without any content or a
// started system.
class InvalidInput : public AssetsWorld, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidInput, EmptyNamesGiveNoRequestAndOneErrorLine) {
    EXPECT_FALSE(GetParam().load());
    // Compares the whole log, so a second line would fail the test as much as a wrong one.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{GetParam().error});
}

// The double negation turns the returned pointer into a bool; a smart pointer's own conversion is
// explicit and would not apply in a return statement.
INSTANTIATE_TEST_SUITE_P(
    Empty, InvalidInput,
    ::testing::Values(
        InvalidCase{"LoadAsset", [] { return !!Assets::LoadAsset("", virel::AssetType::Any); }, "invalid path"},
        InvalidCase{"LoadAssetAsync", [] { return !!Assets::LoadAssetAsync("", virel::AssetType::Any); }, "invalid path"},
        InvalidCase{"LoadSceneAsync", [] { return !!Assets::LoadSceneAsync("", false); }, "invalid path"},
        InvalidCase{"LoadBundle", [] { return !!Assets::LoadBundle(""); }, "assetBundleName == null"},
        InvalidCase{"LoadBundleAsync", [] { return !!Assets::LoadBundleAsync(""); }, "assetBundleName == null"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(BundleAsyncRequestTest, WithoutAnOpenOperationItIsDoneWithItsError) {
    pravel::BundleAsyncRequest waiting;
    EXPECT_FALSE(waiting.isDone());  // not started yet (a limited load waiting for a slot)
    pravel::BundleAsyncRequest failed;
    failed.url = "x.virel3d";
    failed.setError("x.virel3d LoadFromFile failed.");
    // The state has not moved from Init, the same as in the waiting request above. It is the error
    // that makes this one done, so that nobody waits for an operation that will not start, and
    // progress stays at 0.
    EXPECT_EQ(failed.loadState(), LoadState::Init);
    EXPECT_TRUE(failed.isDone());
    EXPECT_FLOAT_EQ(failed.progress(), 0.0f);
}

TEST_F(RequestTest, RoutinesCanWaitOnARequest) {
    StartAssets();
    auto r = Assets::LoadAssetAsync("Panel.prefab", virel::AssetType::Prefab);
    // MoveNext returns true while there is still something to wait for and false once the request
    // is done, which is how a routine polls it step by step. Current has nothing to hand over and
    // stays null.
    ASSERT_TRUE(StepUntil([&] { return !r->MoveNext(); }));
    EXPECT_TRUE(r->isDone());
    EXPECT_EQ(r->Current(), nullptr);
    EXPECT_TRUE(r->assetAs<virel::Prefab>());
}

}  // namespace
}  // namespace assets_test
