// The request classes: Load, isDone, progress, error and Unload per kind.

#include <cctype>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "assets/Assets.h"
#include "assets/EnginePumps.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/web/WebRequest.h"
#include "update/Versions.h"

namespace pravel {

// Only '/' separates folders: "ui/icons/a.qtex" gives "a.qtex", a path without a slash comes back
// whole, and one ending in a slash gives an empty name.
std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only, so "maps/level.scene.json" becomes "level.scene". A name whose only
// dot comes first, such as ".cfg", is kept whole instead of becoming empty.
std::string FileStemOf(const std::string& path) {
    std::string name = FileNameOf(path);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

namespace {

// The entry name an asset path has in a bundle: the whole path when the
// bundle holds it under that name (the bundle tool stores full paths, so two
// assets of one file name in different folders stay apart), else its file name.
std::string EntryName(const virel::AssetBundle& bundle, const std::string& url) {
    return bundle.FindExact(url) ? url : FileNameOf(url);
}

// Loads the entry of `url` the way EntryName names it, with one lookup.
std::shared_ptr<virel::Object> LoadFrom(virel::AssetBundle& bundle, const std::string& url, virel::AssetType type) {
    if (const virel::BundleEntry* exact = bundle.FindExact(url)) return bundle.LoadAsset(*exact, type);
    return bundle.LoadAsset(FileNameOf(url), type);
}

// The opened bundle that holds `url`: the bundle itself, or, for a variant
// bundle that holds only the assets it replaces, its base (the dependency
// of the same base name) when the base holds it.
std::shared_ptr<virel::AssetBundle> HolderOf(const BundleRequest& bundle, const std::string& url) {
    auto opened = bundle.assetBundle();
    if (!opened || opened->FindExact(url)) return opened;
    const std::string name = FileNameOf(bundle.url);
    const std::string base = name.substr(0, name.find('.'));
    for (const auto& dep : bundle.dependencies) {
        const std::string depName = FileNameOf(dep->url);
        if (depName == name || depName.substr(0, depName.find('.')) != base) continue;
        if (auto held = dep->assetBundle(); held && held->FindExact(url)) return held;
    }
    return opened;
}

// Runs `load`; answers the first engine error line it wrote (empty if none).
template <class F>
std::string FirstErrorOf(F&& load) {
    std::string first;
    // The sink sees each line logged while `load` runs, whoever writes it, and keeps the first one
    // at Error level that has text.
    int sink = virel::Debug::AddSink([&](const virel::LogLine& line) {
        if (line.level == virel::LogLevel::Error && first.empty()) first = line.text;
    });
    try {
        load();
    } catch (...) {
        // The sink holds a reference to the local `first`, so it has to be removed on the throwing
        // path too; left registered, it would write to a dead variable at the next logged error.
        virel::Debug::RemoveSink(sink);
        throw;
    }
    virel::Debug::RemoveSink(sink);
    return first;
}

// The JSON text of the scene `sceneName` from `bundle` alone; false when
// that bundle does not hold it (a same-named scene elsewhere is no stand-in).
bool SceneTextFromBundle(BundleRequest& bundle, const std::string& url, const std::string& sceneName,
                         std::string& json) {
    auto opened = HolderOf(bundle, url);
    if (!opened) return false;
    const virel::BundleEntry* entry = opened->FindEntry(EntryName(*opened, url));
    if (!entry || entry->type != virel::AssetType::Scene) entry = opened->FindEntry(sceneName);
    if (!entry || entry->type != virel::AssetType::Scene) return false;
    auto scene = std::dynamic_pointer_cast<virel::SceneAsset>(opened->LoadAsset(*entry, virel::AssetType::Scene));
    if (!scene) return false;
    json = scene->json();
    return true;
}

std::string NotInBundle(const std::string& url, const std::string& sceneName, const BundleRequest& bundle) {
    return "scene '" + sceneName + "' (" + url + ") is not in " + bundle.url + ", the bundle the manifest names for it";
}

// A scene that is in no bundle of the manifest: from any loaded bundle, or
// in editor mode from the editor-side loader; false when neither has it.
bool SceneTextOutsideBundles(const std::string& url, const std::string& sceneName, std::string& json) {
    if (auto scene = virel::AssetBundle::FindScene(sceneName)) {
        json = scene->json();
        return true;
    }
    if (!Assets::runtimeMode && Assets::loadDelegate) {
        if (auto scene = std::dynamic_pointer_cast<virel::SceneAsset>(Assets::loadDelegate(url, virel::AssetType::Scene))) {
            json = scene->json();
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- plain asset ----

void AssetRequest::Load() {
    // The delegate is asked only outside runtime mode. With no delegate, or a null answer from it,
    // asset_ stays empty and the request ends with the error below.
    if (!Assets::runtimeMode && Assets::loadDelegate) asset_ = Assets::loadDelegate(url, assetType);
    if (!asset_) setError("error! file not exist:" + url);
}

void AssetRequest::Unload() {
    // The editor-side loader owns what it returned; dropping our reference
    // is the unload (scene objects are never unloaded from here).
    asset_ = nullptr;
}

// ---- bundles ----

std::shared_ptr<virel::AssetBundle> BundleRequest::assetBundle() const {
    // Null both when nothing is held and when the held object is not a bundle, so callers test
    // this one result for either case.
    return std::dynamic_pointer_cast<virel::AssetBundle>(asset_);
}

void BundleRequest::setAssetBundle(std::shared_ptr<virel::AssetBundle> bundle) { asset_ = std::move(bundle); }

void BundleRequest::Load() {
    asset_ = Versions::LoadAssetBundleFromFile(url);
    if (!asset_) setError(url + " LoadFromFile failed.");
}

void BundleRequest::Unload() {
    // The bundle has to be unloaded while asset_ still refers to it, because assetBundle() reads
    // that same field.
    if (auto bundle = assetBundle()) bundle->Unload(true);
    asset_ = nullptr;
}

void BundleAsyncRequest::Load() {
    _request = Versions::LoadAssetBundleFromFileAsync(url);
    // On failure loadState_ is left at Init, and isDone() relies on this: Init with no operation
    // and an error set counts as done.
    if (!_request)
        setError(url + " LoadFromFile failed.");
    else
        loadState_ = LoadState::LoadAssetBundle;
}

// Polling is what moves this request on. The finished operation's bundle is copied into asset_ by
// the first call that sees it done, so assetBundle() stays null until someone asks, even if the
// file has already been opened.
bool BundleAsyncRequest::isDone() {
    switch (loadState_) {
        case LoadState::Init:
            // Without an open operation nothing would ever finish it: it is
            // done, with its error.
            return !_request && !error().empty();
        case LoadState::LoadAssetBundle:
            if (_request->IsDone()) {
                asset_ = _request->assetBundle();
                if (!asset_) setError("unable to load assetBundle:" + url);
                loadState_ = LoadState::Loaded;
            }
            return _request->IsDone();
        case LoadState::Loaded: return true;
        default: return !_request || _request->IsDone();
    }
}

float BundleAsyncRequest::progress() { return _request ? _request->progress() : 0.0f; }

void BundleAsyncRequest::Unload() {
    loadState_ = LoadState::Unload;
    // Once the operation is dropped, isDone() reaches its default branch and answers true, since
    // no operation is left to wait for.
    _request = nullptr;
    BundleRequest::Unload();
}

void WebBundleRequest::Load() {
    _request = virel::WebRequest::Get(url);
    _request->Send();
    loadState_ = LoadState::LoadAssetBundle;
}

bool WebBundleRequest::isDone() {
    if (loadState_ == LoadState::Init) return false;
    if (loadState_ == LoadState::Loaded) return true;
    // Reached after Unload(), which drops the web request: there is nothing left to wait for, so
    // the answer is done.
    if (!_request) return true;
    if (_request->IsDone()) {
        // The bundle is taken from the download only when it reported no error. After an error the
        // request still becomes Loaded, with a null bundle, and error() passes on the web
        // request's text.
        setAssetBundle(_request->error().empty() ? _request->GetAssetBundle() : nullptr);
        loadState_ = LoadState::Loaded;
    }
    return _request->IsDone();
}

float WebBundleRequest::progress() { return _request ? _request->downloadProgress() : 0.0f; }

std::string WebBundleRequest::error() const { return _request ? _request->error() : std::string(); }

void WebBundleRequest::Unload() {
    if (_request) _request->Dispose();
    _request = nullptr;
    loadState_ = LoadState::Unload;
    BundleRequest::Unload();
}

// ---- assets in bundles ----

float BundleProgress(BundleRequest& bundle) {
    float sum = bundle.progress();
    for (auto& dep : bundle.dependencies) sum += dep->progress();
    // A plain average in which the bundle counts as much as each listed dependency. A bundle at
    // 1.0 with three dependencies at 0.5, 0.5 and 0.0 gives 2.0 / 4 = 0.5. The 1 for the bundle
    // itself keeps the divisor above zero.
    return sum / static_cast<float>(1 + bundle.dependencies.size());
}

namespace {

// Calls `visit` on the bundle and every bundle it needs, however deep, each
// once (a hand-made manifest can hold a cycle); stops when `visit` answers true.
template <class F>
bool AnyInClosure(const BundleRequest& bundle, F&& visit) {
    std::vector<const BundleRequest*> todo{&bundle};
    std::vector<const BundleRequest*> seen{&bundle};
    while (!todo.empty()) {
        const BundleRequest* b = todo.back();
        todo.pop_back();
        if (visit(const_cast<BundleRequest&>(*b))) return true;
        for (auto it = b->dependencies.rbegin(); it != b->dependencies.rend(); ++it)
            if (std::find(seen.begin(), seen.end(), it->get()) == seen.end()) {
                seen.push_back(it->get());
                todo.push_back(it->get());
            }
    }
    return false;
}

}  // namespace

bool BundleFailed(const BundleRequest& bundle) { return !BundleError(bundle).empty(); }

std::string BundleError(const BundleRequest& bundle) {
    std::string error;
    AnyInClosure(bundle, [&](BundleRequest& b) {
        error = b.error();
        return !error.empty();
    });
    return error;
}

bool BundleReady(BundleRequest& bundle) {
    return !AnyInClosure(bundle, [](BundleRequest& b) { return !b.isDone(); });
}

void BundleAssetRequest::Load() {
    bundle = Assets::LoadBundle(assetBundleName);
    // A failed bundle, or one it needs however deep, is this request's error.
    if (std::string failed = bundle ? BundleError(*bundle) : std::string(); !failed.empty()) {
        setError(failed);
        return;
    }
    auto opened = bundle ? HolderOf(*bundle, url) : nullptr;
    if (opened)
        asset_ = LoadFrom(*opened, url, assetType);
    else
        setError("assetBundle == null");
}

void BundleAssetRequest::Unload() {
    if (bundle) bundle->Release();
    bundle = nullptr;
    asset_ = nullptr;
}

// Only the opening of the bundle starts here. The asset load itself is started by isDone() once
// the bundle and its dependencies are ready, so a request that is never polled never gets its
// asset.
void BundleAssetAsyncRequest::Load() {
    bundle = Assets::LoadBundleAsync(assetBundleName);
    loadState_ = LoadState::LoadAssetBundle;
}

bool BundleAssetAsyncRequest::isDone() {
    if (!error().empty()) return true;
    if (std::string failed = bundle ? BundleError(*bundle) : std::string(); !failed.empty()) {
        setError(failed);
        return true;
    }
    switch (loadState_) {
        case LoadState::Init:
        case LoadState::Unload: return false;
        case LoadState::Loaded: return true;
        case LoadState::LoadAssetBundle: {
            if (bundle && !BundleReady(*bundle)) return false;
            // Readiness is what reveals a failed open; it is this request's error.
            if (std::string failed = bundle ? BundleError(*bundle) : std::string(); !failed.empty()) {
                setError(failed);
                return true;
            }
            auto opened = bundle ? HolderOf(*bundle, url) : nullptr;
            if (!opened) {
                setError("assetBundle == null");
                return true;
            }
            const virel::BundleEntry* exact = opened->FindExact(url);
            _request = exact ? opened->LoadAssetAsync(*exact, assetType) : opened->LoadAssetAsync(FileNameOf(url), assetType);
            loadState_ = LoadState::LoadAsset;
            [[fallthrough]];
        }
        case LoadState::LoadAsset:
            if (_request && _request->IsDone()) {
                asset_ = _request->asset();
                loadState_ = LoadState::Loaded;
                return true;
            }
            return false;
    }
    return false;
}

float BundleAssetAsyncRequest::progress() {
    const float first = bundle ? BundleProgress(*bundle) : 0.0f;
    // Opening bundles counts for 30 percent and loading the asset for 70. With all bundles open
    // and the asset half loaded this gives 0.3 + 0.35 = 0.65; before the asset operation exists it
    // cannot pass 0.3 while bundle progress stays within 0 to 1.
    return first * 0.3f + (_request ? _request->progress() * 0.7f : 0.0f);
}

void BundleAssetAsyncRequest::Unload() {
    // From here isDone() answers false unless an error is set, and the base Unload() then releases
    // the bundle and drops the asset.
    loadState_ = LoadState::Unload;
    _request = nullptr;
    BundleAssetRequest::Unload();
}

// ---- manifest ----

void ManifestRequest::Load() {
    _assetName = FileNameOf(url);
    if (Assets::runtimeMode) {
        std::string bundleName = _assetName;
        // The 6 is the length of ".asset". The last occurrence is swapped for the bundle
        // extension, and lowering the case comes afterwards, so the extension is lowered as well:
        // "Manifest.asset" becomes "manifest" plus the lowered extension.
        if (auto at = bundleName.rfind(".asset"); at != std::string::npos)
            bundleName.replace(at, 6, Assets::Extension);
        for (char& c : bundleName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        _request = Assets::LoadBundle(bundleName, true);
        if (_request) {
            // The callback is stored in the bundle request, which this object owns through
            // _request. A shared pointer in the capture would make the two keep each other alive,
            // so it holds a weak one and does nothing if this request is already gone.
            std::weak_ptr<AssetRequest> self = shared_from_this();
            _request->completed.push_back([self](AssetRequest& request) {
                if (auto me = std::static_pointer_cast<ManifestRequest>(self.lock())) me->Request_completed(request);
            });
        }
        loadState_ = LoadState::LoadAssetBundle;
    } else {
        // Outside runtime mode no bundle is opened and OnLoadManifest is not called; the request
        // is simply done.
        loadState_ = LoadState::Loaded;
    }
}

bool ManifestRequest::isDone() { return !error().empty() || loadState_ == LoadState::Loaded; }

float ManifestRequest::progress() {
    if (loadState_ == LoadState::Loaded) return 1.0f;
    if (loadState_ == LoadState::LoadAssetBundle) return _request ? _request->progress() : 0.0f;
    return error().empty() ? 1.0f : 0.0f;
}

void ManifestRequest::Unload() {
    if (_request) _request->Release();
    _request = nullptr;
}

void ManifestRequest::Request_completed(AssetRequest& request) {
    request.completed.clear();
    auto& bundleRequest = static_cast<BundleRequest&>(request);
    auto opened = bundleRequest.assetBundle();
    if (!opened) {
        setError("assetBundle == null");
    } else {
        std::optional<Manifest> manifest;
        // The entry is looked up first, so a bundle without it goes straight to the "manifest ==
        // null" error. An object of another class ends the same way, as its text is never parsed.
        auto stored = opened->FindEntry(_assetName) ? opened->LoadAsset<virel::SerializedObject>(_assetName) : nullptr;
        if (stored && stored->className() == Manifest::kClassName) {
            std::string why;
            std::vector<std::string> rejected;
            manifest = Manifest::FromJson(stored->json(), &why, &rejected);
            if (!manifest) virel::Debug::LogError(bundleRequest.url + ": " + _assetName + ": " + why);
            // Rejected rows are only logged. They do not fail the request, and the remaining
            // manifest still goes to the registry.
            for (const std::string& row : rejected) virel::Debug::LogError(bundleRequest.url + ": " + row);
        }
        if (!manifest) {
            setError("manifest == null");
        } else {
            Assets::OnLoadManifest(*manifest);
            opened->Unload(true);
            // The request may outlive the bundle just unloaded. With its pointer cleared, a later
            // BundleRequest::Unload() finds nothing to unload a second time.
            bundleRequest.setAssetBundle(nullptr);
        }
    }
    // The manifest bundle is read once: its request leaves the bundle table,
    // so that a later Initialize() opens the (maybe republished) bundle
    // afresh instead of sharing this request, whose bundle is gone.
    if (auto it = Assets::_bundles.find(bundleRequest.url);
        it != Assets::_bundles.end() && it->second.get() == &bundleRequest)
        Assets::_bundles.erase(it);
    // Set after failures too, so isDone() turns true whatever the outcome and error() tells the
    // two apart.
    loadState_ = LoadState::Loaded;
}

// ---- scenes ----

SceneAssetRequest::SceneAssetRequest(const std::string& path, bool additive) {
    // GetAssetBundleName fills assetBundleName through its second argument. If that stays empty,
    // Load() takes the branch that opens no bundle. For "Scenes/Main.virel" the scene name is
    // "Main".
    url = path;
    Assets::GetAssetBundleName(path, assetBundleName);
    sceneName = FileStemOf(path);
    loadSceneMode = additive ? virel::LoadSceneMode::Additive : virel::LoadSceneMode::Single;
}

std::string SceneAssetRequest::LoadSceneNow() {
    std::string json;
    bool found = false;
    if (bundle) {
        if (!SceneTextFromBundle(*bundle, url, sceneName, json)) return NotInBundle(url, sceneName, *bundle);
        found = true;
    } else {
        found = SceneTextOutsideBundles(url, sceneName, json);
    }
    virel::Scene* scene = nullptr;
    std::string refused = FirstErrorOf([&] {
        scene = found ? virel::SceneManager::LoadSceneFromText(sceneName, json, loadSceneMode)
                      : virel::SceneManager::LoadScene(sceneName, loadSceneMode);
    });
    if (scene) return {};
    return refused.empty() ? "Scene '" + sceneName + "' couldn't be loaded" : refused;
}

void SceneAssetRequest::Load() {
    if (assetBundleName.empty()) {
        std::string refused = LoadSceneNow();
        loadState_ = LoadState::LoadAsset;
        if (!refused.empty()) {
            virel::Debug::LogException(refused);
            setError(refused);
            loadState_ = LoadState::Loaded;
        }
        return;
    }
    bundle = Assets::LoadBundle(assetBundleName);
    if (bundle) {
        // A scene whose bundle failed must not be found in some other bundle.
        if (std::string failed = BundleError(*bundle); !failed.empty()) {
            // The bundle is kept despite the failure, and its reference is given back in Unload().
            setError(failed);
            return;
        }
        std::string refused = LoadSceneNow();
        if (!refused.empty()) {
            virel::Debug::LogException(refused);
            setError(refused);
        }
    }
}

void SceneAssetRequest::Unload() {
    if (bundle) bundle->Release();
    // Only an additive scene is taken down here, and it is found by name; a scene loaded in Single
    // mode stays when its request is unloaded. The Release() before it merely lowers a count, so
    // it does not close the bundle by itself.
    if (loadSceneMode == virel::LoadSceneMode::Additive) {
        virel::Scene* scene = virel::SceneManager::GetSceneByName(sceneName);
        if (scene && scene->isLoaded()) virel::SceneManager::UnloadSceneAsync(scene);
    }
    bundle = nullptr;
}

void SceneAssetAsyncRequest::StartSceneLoad() {
    std::string json;
    if (bundle && !SceneTextFromBundle(*bundle, url, sceneName, json))
        throw std::runtime_error(NotInBundle(url, sceneName, *bundle));
    if (bundle || SceneTextOutsideBundles(url, sceneName, json))
        _request = EnginePumps::LoadSceneFromTextAsync(sceneName, std::move(json), loadSceneMode);
    else
        _request = virel::SceneManager::LoadSceneAsync(sceneName, loadSceneMode);
    loadState_ = LoadState::LoadAsset;
}

void SceneAssetAsyncRequest::Load() {
    if (assetBundleName.empty()) {
        try {
            StartSceneLoad();
        } catch (const std::exception& e) {
            virel::Debug::LogException(e);
            setError(e.what());
            loadState_ = LoadState::Loaded;
        }
        return;
    }
    bundle = Assets::LoadBundleAsync(assetBundleName);
    // The scene is not started yet; isDone() calls StartSceneLoad() when the bundles are ready.
    loadState_ = LoadState::LoadAssetBundle;
}

bool SceneAssetAsyncRequest::isDone() {
    if (loadState_ == LoadState::Loaded) return true;
    if (loadState_ == LoadState::LoadAssetBundle) {
        if (!bundle) return true;
        // Asking whether the bundles are done is what reveals a failed open,
        // so the failure is checked after it: the scene then ends with the
        // bundle's error instead of loading a same-named scene elsewhere.
        if (!BundleFailed(*bundle) && !BundleReady(*bundle)) return false;
        if (std::string failed = BundleError(*bundle); !failed.empty()) {
            setError(failed);
            loadState_ = LoadState::Loaded;
            return true;
        }
        try {
            StartSceneLoad();
        } catch (const std::exception& e) {
            virel::Debug::LogException(e);
            setError(e.what());
            loadState_ = LoadState::Loaded;
            return true;
        }
    }
    // After a successful StartSceneLoad() the state is already LoadAsset, so the same call goes on
    // to check the new operation.
    if (loadState_ != LoadState::LoadAsset) return false;
    if (_request && !_request->IsDone()) return false;
    // The engine reports a refused load on the operation; it is this request's error.
    if (_request && !_request->error().empty() && error().empty()) {
        virel::Debug::LogException(_request->error());
        setError(_request->error());
    }
    loadState_ = LoadState::Loaded;
    return true;
}

float SceneAssetAsyncRequest::progress() {
    const float scene = _request ? _request->progress() : 0.0f;
    // The same 30 to 70 split as for bundled assets: bundles at 0.5 with no scene operation yet
    // give 0.15. Without a bundle the scene's own progress is the whole figure.
    if (bundle) return BundleProgress(*bundle) * 0.3f + scene * 0.7f;
    return scene;
}

void SceneAssetAsyncRequest::Unload() {
    SceneAssetRequest::Unload();
    _request = nullptr;
}

// ---- web assets ----

void WebAssetRequest::Load() {
    _www = virel::WebRequest::Get(url);
    _www->Send();
    loadState_ = LoadState::LoadAsset;
}

bool WebAssetRequest::isDone() {
    if (loadState_ == LoadState::Init) return false;
    if (loadState_ == LoadState::Loaded) return true;
    if (loadState_ != LoadState::LoadAsset) return true;
    if (!_www) return true;
    // A failed download counts as done before any content is read, so the asset, text and bytes
    // stay as they were and error() carries the reason.
    if (!_www->error().empty()) return true;
    if (!_www->IsDone()) return false;
    // The requested type picks where the content goes: textures and clips into asset_, text into
    // text_, and other types as raw data into bytes_. The Loaded state set afterwards keeps this
    // from running twice.
    switch (assetType) {
        case virel::AssetType::Texture: asset_ = _www->GetTexture(); break;
        case virel::AssetType::Text: text_ = _www->text(); break;
        case virel::AssetType::AudioClip: asset_ = _www->GetAudioClip(); break;
        default: bytes_ = _www->data(); break;
    }
    loadState_ = LoadState::Loaded;
    return true;
}

float WebAssetRequest::progress() { return _www ? _www->downloadProgress() : 0.0f; }

// While the web request exists its error is the one reported, even when empty; error_ shows only
// before Load() or after Unload().
std::string WebAssetRequest::error() const { return _www ? _www->error() : error_; }

void WebAssetRequest::Unload() {
    // The asset was made from this request's own download, so it is destroyed here, unlike in
    // AssetRequest::Unload(), where only the reference is dropped.
    if (asset_) virel::Object::Destroy(asset_);
    asset_ = nullptr;
    if (_www) _www->Dispose();
    _www = nullptr;
    text_.clear();
    bytes_.clear();
}

}  // namespace pravel
