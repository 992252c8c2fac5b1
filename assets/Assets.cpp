/*
 * Keeps the shared tables of asset, bundle and scene requests and takes each request from load to
 * unload. Initialize() sets the two bundle roots and requests the manifest; OnLoadManifest() fills
 * the tables that map asset paths to bundles and bundles to dependencies. An asset or bundle load
 * reuses the request stored under its path or URL, or creates one, and takes a reference for the
 * caller. Update() advances the loading lists and runs completion callbacks. Releasing a reference
 * unloads nothing by itself: RemoveUnusedAssets() moves unheld requests to the unused lists, and
 * the update step unloads them once they are done.
 */
#include "assets/Assets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "assets/EnginePumps.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/bundle/AssetBundle.h"
#include "update/VFile.h"

namespace pravel {

namespace {

// A weak pointer, so this cache does not keep the component alive; Initialize() has to lock it and
// check the result before use.
std::weak_ptr<Assets>& Instance() {
    static std::weak_ptr<Assets> instance;
    return instance;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The error_code overload does not throw for a missing or unreadable path; such a path simply
// counts as no file.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Starting rank in RemapVariantName(), meaning that no candidate was seen. kNoMatch is one lower,
// so a candidate whose variant is not listed still beats having no candidate.
constexpr std::int32_t kBest = 2147483647;
constexpr std::int32_t kNoMatch = 2147483646;

// A request waits in a loading list once, however often it is loaded while
// it waits, so a frame with thousands of loads of one asset steps it once.
template <class T>
void Enqueue(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& request) {
    if (request->queued) return;
    request->queued = true;
    list.push_back(request);
}

// One completion step over a loading list, and over what its callbacks
// queue meanwhile; the requests still loading stay, in order. Linear in the
// list's length.
template <class T>
void StepLoading(std::vector<std::shared_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> kept, pending;
    for (;;) {
        pending.swap(list);
        if (pending.empty()) break;
        for (auto& request : pending) {
            // Cleared before Complete(), so a callback that loads the same request again can put
            // it back in the list. The next round then handles it, and the second test of the flag
            // keeps it from being stored in both lists.
            request->queued = false;
            if (Assets::Complete(*request) && !request->queued) {
                request->queued = true;
                kept.push_back(request);
            }
        }
        pending.clear();
    }
    // The loop ends only when a round queued nothing, so the list is empty here and no request is
    // lost by replacing it. The kept ones still have their flag set, matching their place in the
    // list.
    list = std::move(kept);
}

// The bundle an asset request holds until it is unloaded, if any.
BundleRequest* HeldBundle(AssetRequest& request) {
    // The result is also null when the request has no bundle set, so callers must check it.
    if (auto* inBundle = dynamic_cast<BundleAssetRequest*>(&request)) return inBundle->bundle.get();
    if (auto* scene = dynamic_cast<SceneAssetRequest*>(&request)) return scene->bundle.get();
    return nullptr;
}

}  // namespace

// ---- registry ----

std::shared_ptr<ManifestRequest> Assets::Initialize() {
    EnginePumps::Ensure();
    // Tries the cached component, then one on a scene object named "Assets", and creates a new
    // object only when neither is alive.
    auto existing = Instance().lock();
    if (!virel::Alive(existing)) {
        existing = nullptr;
        if (auto obj = virel::SceneObject::Find("Assets")) existing = obj->GetComponent<Assets>();
    }
    if (!virel::Alive(existing)) {
        auto obj = virel::SceneObject::Create("Assets");
        existing = obj->AddComponent<Assets>();
        virel::Object::DontDestroyOnLoad(obj);
    }
    Instance() = existing;
    // GetDataPath() results are joined directly with the bundle name, so both roots must end in a
    // separator. Roots that were already set are kept as they are.
    const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
    if (_basePath.empty()) _basePath = virel::Application::streamingAssetsPath() + sep;
    if (_updatePath.empty()) _updatePath = virel::Application::persistentDataPath() + sep;
    Clear();
    // Registered directly instead of through LoadAsset(): the path table was just emptied by
    // Clear(), so the manifest's path could not be found in it. No reference is taken for the
    // caller here.
    auto request = std::make_shared<ManifestRequest>();
    request->url = ManifestAsset;
    AddAssetRequest(request);
    return request;
}

// Order matters, since GetExistPath() takes the first path that matches. It adds the "/" itself.
void Assets::AddSearchPath(std::string path) { _searchPaths.push_back(std::move(path)); }

// Sweeps and unloads what is no longer referenced, then empties the manifest tables. The running
// scene is released first so that this sweep can count it as unheld. Requests still referenced
// stay in their tables, and the roots and the chosen variant are kept.
void Assets::Clear() {
    if (_runningScene) {
        _runningScene->Release();
        _runningScene = nullptr;
    }
    RemoveUnusedAssets();
    UpdateAssets();
    UpdateBundles();
    _searchPaths.clear();
    _activeVariants.clear();
    _assetToBundles.clear();
    _bundleToDependencies.clear();
}

std::string Assets::GetExistPath(const std::string& path) {
    // Runtime mode asks the manifest, editor mode the source tree: the same
    // short path completes the same way in both.
    auto known = [](const std::string& p) {
        // Without an existDelegate, editor mode knows no path at all.
        return runtimeMode ? _assetToBundles.count(p) > 0 : existDelegate && existDelegate(p);
    };
    // The path as given wins over the search paths. With the search path "Assets/UI", "a.png" is
    // tried as "a.png" first and then as "Assets/UI/a.png".
    if (known(path)) return path;
    for (const std::string& s : _searchPaths) {
        std::string full = s + "/" + path;
        if (known(full)) return full;
    }
    // An unknown path is logged but returned unchanged, so LoadAsset() can still choose a request
    // kind from its prefix.
    virel::Debug::LogError("资源没有收集打包" + path);
    return path;
}

// Adds to the tables without emptying them first; Clear() does that. Bad rows are logged and left
// out, and the rest of the manifest is still used.
void Assets::OnLoadManifest(const Manifest& manifest) {
    // Bundle names and variant entries become file names under the bundle
    // roots, so each must be a plain relative path that stays below them.
    for (std::size_t i = 0; i < manifest.activeVariants.size(); ++i) {
        // A rejected entry takes up no position, so the entries after it move up in rank.
        const std::string& v = manifest.activeVariants[i];
        if (std::string why = CheckRecordName(v); !why.empty()) {
            virel::Debug::LogError("activeVariants[" + std::to_string(i) + "] \"" + v + "\" rejected: " + why);
            continue;
        }
        // An entry without "." names a variant only: it ranks the entries of
        // that variant (RemapVariantName) and is never a bundle itself.
        _activeVariants.push_back(v);
    }
    const auto bundleCount = static_cast<std::int64_t>(manifest.bundles.size());
    // A bundle row is refused for a bad name or a dependency that is not a
    // row; a bundle that needs a refused one is refused too, so no bundle
    // loads without something it needs.
    std::vector<std::string> refused(manifest.bundles.size());
    for (std::size_t i = 0; i < manifest.bundles.size(); ++i) {
        const BundleRef& b = manifest.bundles[i];
        if (b.name.empty()) refused[i] = "it has no name";
        else if (std::string why = CheckRecordName(b.name); !why.empty()) refused[i] = why;
        // The test for an empty reason keeps the first reason found, so the log names the original
        // problem of a row.
        for (std::int32_t d : b.deps)
            if (refused[i].empty() && (d < 0 || d >= bundleCount))
                refused[i] = "dependency " + std::to_string(d) + " not exist";
    }
    // Repeats until a pass refuses nothing new, because a refusal may have to travel against the
    // row order. If row 0 needs row 1 and row 1 needs the refused row 2, the first pass refuses
    // row 1, the second row 0, and the third changes nothing. Each repeated pass has refused at
    // least one more row, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < manifest.bundles.size(); ++i) {
            if (!refused[i].empty()) continue;
            for (std::int32_t d : manifest.bundles[i].deps) {
                // In range without a check: rows with an index outside the table were refused
                // above and are skipped.
                const auto di = static_cast<std::size_t>(d);
                if (!refused[di].empty()) {
                    refused[i] = "it needs the refused bundles[" + std::to_string(d) + "]";
                    changed = true;
                    break;
                }
            }
        }
    }
    for (std::size_t i = 0; i < manifest.bundles.size(); ++i) {
        const BundleRef& b = manifest.bundles[i];
        if (!refused[i].empty()) {
            virel::Debug::LogError("bundles[" + std::to_string(i) + "] \"" + b.name + "\" rejected: " + refused[i] + ".");
            continue;
        }
        std::vector<std::string> deps;
        deps.reserve(b.deps.size());
        for (std::int32_t d : b.deps) deps.push_back(manifest.bundles[static_cast<std::size_t>(d)].name);
        // Stored by name, so later lookups do not need the manifest's row numbers. If two accepted
        // rows share a name, the later one replaces the earlier.
        _bundleToDependencies[b.name] = std::move(deps);
    }
    const auto dirCount = static_cast<std::int64_t>(manifest.dirs.size());
    for (std::size_t i = 0; i < manifest.assets.size(); ++i) {
        const AssetRef& a = manifest.assets[i];
        if (a.dir < 0 || a.dir >= dirCount) {
            virel::Debug::LogError("assets[" + std::to_string(i) + "] " + a.name + " dir " + std::to_string(a.dir) +
                                   " not exist.");
            continue;
        }
        // The key is the directory, "/" and the name: "Assets/UI" and "Game.virel" give
        // "Assets/UI/Game.virel". Callers must use exactly this form or reach it through a search
        // path.
        std::string path = manifest.dirs[static_cast<std::size_t>(a.dir)] + "/" + a.name;
        if (a.bundle < 0 || a.bundle >= bundleCount) {
            virel::Debug::LogError(path + " bundle " + std::to_string(a.bundle) + " not exist.");
        } else if (!refused[static_cast<std::size_t>(a.bundle)].empty()) {
            virel::Debug::LogError(path + " bundle " + std::to_string(a.bundle) + " rejected.");
        } else {
            _assetToBundles[path] = manifest.bundles[static_cast<std::size_t>(a.bundle)].name;
        }
    }
}

// False means either editor mode or a path without a bundle; the output is empty in both cases.
bool Assets::GetAssetBundleName(const std::string& path, std::string& assetBundleName) {
    assetBundleName.clear();
    if (!runtimeMode) return false;
    auto it = _assetToBundles.find(path);
    if (it == _assetToBundles.end()) return false;
    assetBundleName = it->second;
    return true;
}

// The reference points into the table and lasts only while that entry does, so copy it before
// doing anything that may change the table. An unknown bundle gives a shared empty list.
const std::vector<std::string>& Assets::GetAllDependencies(const std::string& bundle) {
    auto it = _bundleToDependencies.find(bundle);
    if (it != _bundleToDependencies.end()) return it->second;
    static const std::vector<std::string> none;
    return none;
}

// Picks the "base.variant" entry whose variant stands earliest in the active list. With the
// entries "hd", "ui.sd", "ui.hd", "sd", a request for "ui" ranks "ui.sd" 3 and "ui.hd" 0 and
// returns "ui.hd". After SetActiveVariant("sd"), "ui.sd" ranks -1 and wins. The variant part of
// the requested name is ignored.
std::string Assets::RemapVariantName(const std::string& assetBundleName) {
    const std::string base = assetBundleName.substr(0, assetBundleName.find('.'));
    std::int32_t best = kBest;
    std::int32_t bestIndex = -1;
    for (std::size_t i = 0; i < _activeVariants.size(); ++i) {
        const std::string& entry = _activeVariants[i];
        const std::size_t dot = entry.find('.');
        if (dot == std::string::npos) continue;  // a variant name that only ranks
        // The whole base must match, so "ui2.hd" is no candidate for "ui".
        if (entry.compare(0, dot, base) != 0 || dot != base.size()) continue;
        const std::size_t end = entry.find('.', dot + 1);
        // Only the part between the first and second dot counts: "ui.hd.bin" has the variant "hd".
        const std::string variant = entry.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
        auto found = std::find(_activeVariants.begin(), _activeVariants.end(), variant);
        std::int32_t rank = found == _activeVariants.end() ? kNoMatch
                                                            : static_cast<std::int32_t>(found - _activeVariants.begin());
        if (!_chosenVariant.empty() && variant == _chosenVariant) rank = -1;  // chosen at run time: first
        // Strictly less, so the earlier entry wins a tie.
        if (rank < best) {
            best = rank;
            bestIndex = static_cast<std::int32_t>(i);
        }
    }
    // This rank can only come from a candidate, so bestIndex is set and valid here.
    if (best == kNoMatch)
        virel::Debug::LogWarning(
            "Ambiguous asset bundle variant chosen because there was no matching active variant: " +
            _activeVariants[static_cast<std::size_t>(bestIndex)]);
    if (bestIndex != -1) return _activeVariants[static_cast<std::size_t>(bestIndex)];
    return assetBundleName;
}

// Looked up in the file system on each call, so a file in the update root takes precedence over
// the base root as soon as it is there. The returned root becomes part of the key in _bundles.
std::string Assets::GetDataPath(const std::string& bundleName) {
    if (!_updatePath.empty() && IsFile(_updatePath + bundleName)) return _updatePath;
    return _basePath;
}

std::vector<std::string> Assets::GetAllAssetPaths() {
    std::vector<std::string> out;
    out.reserve(_assetToBundles.size());
    for (const auto& [path, bundle] : _assetToBundles) out.push_back(path);
    return out;
}

void Assets::Log(std::string_view s) { virel::Debug::Log(std::string(TAG) + std::string(s)); }

// Affects only later name lookups; bundles already loaded stay. An empty string turns the
// preference off.
void Assets::SetActiveVariant(std::string variant) { _chosenVariant = std::move(variant); }

// ---- loads ----

void Assets::AddAssetRequest(const std::shared_ptr<AssetRequest>& request) {
    EnginePumps::Ensure();
    // emplace() leaves an entry already stored under this URL in place, so the URL must be set,
    // and looked up, before this call.
    _assets.emplace(request->url, request);
    // Callbacks run from the loading list, not from here. A request that finishes inside Load()
    // therefore still reports to callbacks that the caller adds after getting it back.
    Enqueue(_loadingAssets, request);
    request->Load();
}

std::shared_ptr<AssetRequest> Assets::LoadAsset(const std::string& path, virel::AssetType type) {
    return LoadAsset(path, type, false);
}

std::shared_ptr<AssetRequest> Assets::LoadAssetAsync(const std::string& path, virel::AssetType type) {
    return LoadAsset(path, type, true);
}

void Assets::UnloadAsset(const std::shared_ptr<AssetRequest>& request) {
    // Gives back one reference only; the unload waits for a sweep and for the request to be done.
    if (request) request->Release();
}

std::shared_ptr<AssetRequest> Assets::LoadAsset(const std::string& inPath, virel::AssetType type, bool async) {
    if (inPath.empty()) {
        virel::Debug::LogError("invalid path");
        return nullptr;
    }
    const std::string path = GetExistPath(inPath);
    // A stored request is shared whatever type or mode is asked for now; both keep the values of
    // the first load.
    if (auto it = _assets.find(path); it != _assets.end()) {
        auto request = it->second;
        request->Retain();
        // Queued again even if it is already done, so that callbacks added by this caller run in
        // the next step.
        Enqueue(_loadingAssets, request);
        return request;
    }
    std::shared_ptr<AssetRequest> request;
    std::string bundleName;
    // The manifest is asked first; the prefix matters only for paths that belong to no bundle.
    if (GetAssetBundleName(path, bundleName)) {
        if (async)
            request = std::make_shared<BundleAssetAsyncRequest>(bundleName);
        else
            request = std::make_shared<BundleAssetRequest>(bundleName);
    } else if (StartsWith(path, "http://") || StartsWith(path, "https://") || StartsWith(path, "file://") ||
               StartsWith(path, "ftp://") || StartsWith(path, "jar:file://")) {
        request = std::make_shared<WebAssetRequest>();
    } else {
        request = std::make_shared<AssetRequest>();
    }
    // Both must be set before AddAssetRequest(), which uses the URL as the key and starts the
    // load.
    request->url = path;
    request->assetType = type;
    AddAssetRequest(request);
    request->Retain();
    return request;
}

std::shared_ptr<SceneAssetRequest> Assets::LoadSceneAsync(const std::string& inPath, bool additive) {
    EnginePumps::Ensure();
    if (inPath.empty()) {
        virel::Debug::LogError("invalid path");
        return nullptr;
    }
    const std::string path = GetExistPath(inPath);
    // Scenes are not shared like assets: each call makes a new request, even for the same path.
    auto request = std::make_shared<SceneAssetAsyncRequest>(path, additive);
    if (!additive) {
        // Gives back the reference of the previous non-additive scene. The Retain() below is the
        // one that the next such load, or Clear(), returns in the same way.
        if (_runningScene) _runningScene->Release();
        _runningScene = request;
    }
    request->Load();
    request->Retain();
    // UpdateAssets() polls this list directly, so a scene needs no place in the loading list.
    _scenes.push_back(request);
    return request;
}

void Assets::UnloadScene(const std::shared_ptr<SceneAssetRequest>& request) {
    if (request) request->Release();
}

std::shared_ptr<BundleRequest> Assets::LoadBundle(const std::string& assetBundleName) {
    return LoadBundle(assetBundleName, false);
}

std::shared_ptr<BundleRequest> Assets::LoadBundleAsync(const std::string& assetBundleName) {
    return LoadBundle(assetBundleName, true);
}

void Assets::UnloadBundle(const std::shared_ptr<BundleRequest>& request) {
    if (request) request->Release();
}

std::shared_ptr<BundleRequest> Assets::LoadBundle(const std::string& assetBundleName, bool asyncMode) {
    return LoadBundle(assetBundleName, asyncMode, true);
}

std::shared_ptr<BundleRequest> Assets::LoadBundle(const std::string& assetBundleName, bool asyncMode, bool remap) {
    EnginePumps::Ensure();
    if (assetBundleName.empty()) {
        virel::Debug::LogError("assetBundleName == null");
        return nullptr;
    }
    const std::string name = remap ? RemapVariantName(assetBundleName) : assetBundleName;
    const std::string url = GetDataPath(name) + name;
    // A stored bundle only gains a reference. Its dependencies were recorded when it was created
    // and are not loaded or retained again.
    if (auto it = _bundles.find(url); it != _bundles.end()) {
        auto bundle = it->second;
        bundle->Retain();
        Enqueue(_loadingBundles, bundle);
        return bundle;
    }
    std::shared_ptr<BundleRequest> bundle;
    if (StartsWith(url, "http://") || StartsWith(url, "https://") || StartsWith(url, "file://") ||
        StartsWith(url, "ftp://"))
        bundle = std::make_shared<WebBundleRequest>();
    else if (asyncMode)
        bundle = std::make_shared<BundleAsyncRequest>();
    else
        bundle = std::make_shared<BundleRequest>();
    bundle->url = url;
    // Stored before its dependencies are loaded: in a cycle, the nested load finds this entry and
    // returns instead of recursing forever.
    _bundles.emplace(url, bundle);
    const bool deferrable = dynamic_cast<BundleAsyncRequest*>(bundle.get()) != nullptr ||
                            dynamic_cast<WebBundleRequest*>(bundle.get()) != nullptr;
    // With a limit set, asynchronous and web bundles wait for UpdateBundles() to start them. Plain
    // bundles, and all bundles when the limit is 0, start at once.
    if (MAX_BUNDLES_PERFRAME > 0 && deferrable) {
        _toloadBundles.push_back(bundle);
    } else {
        bundle->Load();
        Enqueue(_loadingBundles, bundle);
    }
    LoadDependencies(bundle, name, asyncMode);
    // The reference belongs to whoever asked. For a dependency that is the parent bundle, which
    // gives it back in UnloadDependencies().
    bundle->Retain();
    return bundle;
}

void Assets::LoadDependencies(const std::shared_ptr<BundleRequest>& bundle, const std::string& assetBundleName,
                              bool asyncRequest) {
    // A copy: a nested load never changes the registry, but the stored array
    // must not be walked while a callee could replace it.
    const std::vector<std::string> deps = GetAllDependencies(assetBundleName);
    // A variant bundle needs its base (the bundle of the same base name) as
    // it is, not remapped to the variant again.
    const std::string base = assetBundleName.substr(0, assetBundleName.find('.'));
    for (const std::string& d : deps) {
        // For "ui.hd" that depends on "ui", the bases are equal and "ui" is loaded under its own
        // name. Remapping could turn it into "ui.hd" again and make the bundle its own dependency.
        const bool isBase = d != assetBundleName && d.substr(0, d.find('.')) == base;
        if (auto dep = LoadBundle(d, asyncRequest, !isBase)) bundle->dependencies.push_back(std::move(dep));
    }
}

void Assets::UnloadDependencies(BundleRequest& bundle) {
    // Matches the one Retain() made for each entry by LoadBundle(). Emptying the list afterwards
    // prevents a second release and breaks pointer cycles between bundles.
    for (auto& dep : bundle.dependencies) dep->Release();
    bundle.dependencies.clear();
}

void Assets::RemoveUnusedAssets() {
    // Collected first, because erasing from the table inside the loop would invalidate its
    // iterator.
    std::vector<std::shared_ptr<AssetRequest>> unusedAssets;
    for (auto& [url, request] : _assets)
        if (request->IsUnused()) unusedAssets.push_back(request);
    for (auto& request : unusedAssets) {
        _unusedAssets.push_back(request);
        _assets.erase(request->url);
    }
    // Must follow the asset sweep, since the search for unheld bundles reads _unusedAssets. Once
    // erased from the table, a bundle cannot be found by a new load, which creates a fresh request
    // instead.
    for (auto& bundle : UnreachableBundles()) {
        _unusedBundles.push_back(bundle);
        _bundles.erase(bundle->url);
    }
}

std::vector<std::shared_ptr<BundleRequest>> Assets::UnreachableBundles() {
    // A bundle is held from outside when it has more references than the
    // other bundles' dependency lists and the done, unused asset requests
    // (which the step unloads next) account for. Every bundle such a bundle
    // reaches through its dependencies stays; all others go in this one
    // sweep, however deep the chain, and bundles that only hold each other
    // (a cycle) go too.
    std::unordered_map<const BundleRequest*, std::int32_t> inner;
    for (auto& [url, bundle] : _bundles)
        for (auto& dep : bundle->dependencies) ++inner[dep.get()];
    // Only done requests are discounted, because UpdateAssets() keeps the others waiting and they
    // still need their bundle.
    for (auto& request : _unusedAssets)
        if (request->isDone())
            if (auto* held = HeldBundle(*request)) ++inner[held];
    std::vector<BundleRequest*> reached;
    std::unordered_map<const BundleRequest*, bool> live;
    for (auto& [url, bundle] : _bundles) {
        bundle->IsUnused();  // drops the references of destroyed required objects
        // With a refCount of 2, one from a parent bundle and one from a done, unused asset, the
        // difference is 0 and the bundle is no starting point. One more reference from a caller
        // makes it 3 - 2 = 1, and it is kept.
        if (bundle->refCount - inner[bundle.get()] > 0 && !live[bundle.get()]) {
            live[bundle.get()] = true;
            reached.push_back(bundle.get());
        }
    }
    while (!reached.empty()) {
        BundleRequest* b = reached.back();
        reached.pop_back();
        // Marked before being pushed, so a bundle enters the work list once and cycles come to an
        // end.
        for (auto& dep : b->dependencies)
            if (!live[dep.get()]) {
                live[dep.get()] = true;
                reached.push_back(dep.get());
            }
    }
    std::vector<std::shared_ptr<BundleRequest>> out;
    for (auto& [url, bundle] : _bundles)
        if (!live[bundle.get()]) out.push_back(bundle);
    return out;
}

// ---- the step ----

bool Assets::Complete(AssetRequest& request) {
    // True means still loading, so the caller keeps polling; false means done, with or without
    // callbacks.
    if (!request.isDone()) return true;
    if (request.completed.empty()) return false;
    // Callbacks may add callbacks or load more; run the ones present now.
    auto callbacks = std::move(request.completed);
    request.completed.clear();
    for (auto& callback : callbacks) {
        // An exception is logged and goes no further, so the remaining callbacks and the rest of
        // the step still run.
        try {
            if (callback) callback(request);
        } catch (const std::exception& e) {
            virel::Debug::LogException(e);
        } catch (...) {
            virel::Debug::LogException("unknown exception in a completion callback of " + request.url);
        }
    }
    return false;
}

void Assets::UpdateAssets() {
    StepLoading(_loadingAssets);
    if (!_unusedAssets.empty()) {
        std::vector<std::shared_ptr<AssetRequest>> waiting;
        // The member is emptied before the loop, so anything that Unload() adds to it does not
        // disturb the iteration. Requests not yet done wait for a later step.
        for (auto& request : std::exchange(_unusedAssets, {})) {
            if (request->isDone())
                request->Unload();
            else
                waiting.push_back(request);
        }
        // Unload() may sweep (a scene's bundle release does not, but keep what it added).
        waiting.insert(waiting.end(), _unusedAssets.begin(), _unusedAssets.end());
        _unusedAssets = std::move(waiting);
    }
    for (std::size_t i = 0; i < _scenes.size();) {
        // A copy, so the request outlives its removal from the list. The loop goes by index
        // because a callback may load another scene and grow the vector.
        auto request = _scenes[i];
        if (!Complete(*request) && request->IsUnused()) {
            _scenes.erase(std::find(_scenes.begin(), _scenes.end(), request));
            request->Unload();
            // Sweeps at once, so bundles left unheld by this unload are queued for the
            // UpdateBundles() that follows in the same Update(). The index stays, as the next
            // scene has moved into this place.
            RemoveUnusedAssets();
        } else {
            ++i;
        }
    }
}

void Assets::UpdateBundles() {
    if (MAX_BUNDLES_PERFRAME > 0 && !_toloadBundles.empty() &&
        static_cast<std::int64_t>(_loadingBundles.size()) < MAX_BUNDLES_PERFRAME) {
        // The bound is worked out anew each round. With a limit of 3, one bundle loading and five
        // fresh ones waiting, it goes 2, 1, 0 and two are started. The index stays at 0 meanwhile,
        // because each start removes the front entry.
        for (std::int64_t i = 0;
             i < std::min<std::int64_t>(MAX_BUNDLES_PERFRAME - static_cast<std::int64_t>(_loadingBundles.size()),
                                        static_cast<std::int64_t>(_toloadBundles.size()));) {
            auto bundle = _toloadBundles[static_cast<std::size_t>(i)];
            if (bundle->loadState() == LoadState::Init) {
                bundle->Load();
                Enqueue(_loadingBundles, bundle);
                _toloadBundles.erase(_toloadBundles.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    StepLoading(_loadingBundles);
    if (!_unusedBundles.empty()) {
        std::vector<std::shared_ptr<BundleRequest>> waiting;
        for (auto& bundle : std::exchange(_unusedBundles, {})) {
            if (bundle->isDone()) {
                // Dependencies are released only once this bundle is done, so an unfinished bundle
                // keeps what it needs.
                UnloadDependencies(*bundle);
                bundle->Unload();
            } else {
                waiting.push_back(bundle);
            }
        }
        waiting.insert(waiting.end(), _unusedBundles.begin(), _unusedBundles.end());
        _unusedBundles = std::move(waiting);
    }
}

void Assets::Update() {
    // Assets go first: their callbacks and scene sweeps can queue bundles to load or unload, which
    // the bundle step then handles in the same call.
    UpdateAssets();
    UpdateBundles();
}

void Assets::Reset() {
    auto unloadAll = [](auto& list) {
        for (auto& r : list)
            if (r) r->Unload();
    };
    // Holds the asset and scene requests until the function returns, so clearing the lists
    // destroys none of them while bundles are being unloaded.
    std::vector<std::shared_ptr<AssetRequest>> all;
    for (auto& [url, r] : _assets) all.push_back(r);
    for (auto& r : _unusedAssets) all.push_back(r);
    for (auto& r : _scenes) all.push_back(r);
    std::vector<std::shared_ptr<BundleRequest>> bundles;
    for (auto& [url, b] : _bundles) bundles.push_back(b);
    for (auto& b : _unusedBundles) bundles.push_back(b);
    for (auto& b : _toloadBundles) bundles.push_back(b);
    // Callers may still hold these requests. A flag left set would make Enqueue() skip them from
    // then on.
    for (auto& r : _loadingAssets) r->queued = false;
    for (auto& b : _loadingBundles) b->queued = false;
    _assets.clear();
    _loadingAssets.clear();
    _unusedAssets.clear();
    _scenes.clear();
    _runningScene = nullptr;
    _bundles.clear();
    _loadingBundles.clear();
    _toloadBundles.clear();
    _unusedBundles.clear();
    // Cleared without releasing, since the counts no longer matter once the tables are gone. It is
    // done for all bundles before the first unload and also breaks pointer cycles.
    for (auto& b : bundles) b->dependencies.clear();
    unloadAll(bundles);
    (void)all;
    _searchPaths.clear();
    _activeVariants.clear();
    _assetToBundles.clear();
    _bundleToDependencies.clear();
    ManifestAsset = "Assets/Manifest.asset";
    Extension = ".virel3d";
    runtimeMode = true;
    loadDelegate = nullptr;
    existDelegate = nullptr;
    MAX_BUNDLES_PERFRAME = 0;
    // Left empty so that the next Initialize() fills in the default roots again.
    _basePath.clear();
    _updatePath.clear();
    _chosenVariant.clear();
    // Forgets the component without destroying it; a later Initialize() can find it again by its
    // object's name.
    Instance().reset();
}

// ---- BuildinSceneLoader ----

void BuildinSceneLoader::Load(int sceneIndex) { virel::SceneManager::LoadSceneAsync(sceneIndex, virel::LoadSceneMode::Single); }

}  // namespace pravel
