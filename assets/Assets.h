#pragma once
// The asset manager: a registry (search paths, asset -> bundle map, bundle
// dependencies, variants, the two bundle roots) filled from the manifest,
// and the load requests for assets, bundles and scenes with their reference
// counts, per-frame step and sweep. All state is process-wide and static;
// the component on the kept scene object "Assets" only drives the step.
// Main thread only.
//
// Every Load* call retains the request it returns, once per call. The
// holder releases it (Release(), or UnloadAsset / UnloadBundle /
// UnloadScene) when done; C++ holders can let a RequestHandle do that
// (assets/RequestHandle.h). Nothing is unloaded before the sweep
// (RemoveUnusedAssets, Clear, or a dropped scene request) finds the request
// unused and a later step unloads it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/AssetRequest.h"
#include "assets/BundleAssetRequest.h"
#include "assets/BundleRequest.h"
#include "assets/Manifest.h"
#include "assets/ManifestRequest.h"
#include "assets/SceneAssetRequest.h"
#include "assets/WebAssetRequest.h"
#include "engine/Component.h"

namespace pravel {

class Assets : public virel::Behaviour {
public:
    using LoadDelegate = std::function<std::shared_ptr<virel::Object>(const std::string& path, virel::AssetType type)>;

    std::string TypeName() const override { return "Assets"; }
    // The per-frame step: UpdateAssets(), then UpdateBundles().
    void Update() override;

    // --- settings and registry ---
    static inline std::string ManifestAsset = "Assets/Manifest.asset";
    static inline std::string Extension = ".virel3d";
    static inline bool runtimeMode = true;
    static inline LoadDelegate loadDelegate;
    // Editor mode: whether the source tree holds an asset path, so that short
    // paths complete through the search paths exactly as in runtime mode
    // (UseSourceTree in assets/SourceTreeLoader.h sets it with loadDelegate).
    using ExistDelegate = std::function<bool(const std::string& path)>;
    static inline ExistDelegate existDelegate;
    static constexpr const char* TAG = "[Assets]";
    static inline std::int32_t MAX_BUNDLES_PERFRAME = 0;

    static const std::string& basePath() { return _basePath; }
    static void setBasePath(std::string path) { _basePath = std::move(path); }
    static const std::string& updatePath() { return _updatePath; }
    static void setUpdatePath(std::string path) { _updatePath = std::move(path); }

    static std::shared_ptr<ManifestRequest> Initialize();
    static void AddSearchPath(std::string path);
    static void Clear();
    static std::string GetExistPath(const std::string& path);
    static void OnLoadManifest(const Manifest& manifest);
    static bool GetAssetBundleName(const std::string& path, std::string& assetBundleName);
    static const std::vector<std::string>& GetAllDependencies(const std::string& bundle);
    static std::string RemapVariantName(const std::string& assetBundleName);
    // The variant chosen at run time ("hd" or "sd" by device): it ranks
    // before every variant of the manifest, whose order ranks the rest; ""
    // goes back to the manifest's order alone. It applies to the bundles
    // loaded from then on: one already loaded keeps its variant until it is
    // unloaded. The choice lasts until changed (Clear and a new manifest
    // keep it; Reset drops it).
    static void SetActiveVariant(std::string variant);
    static const std::string& activeVariant() { return _chosenVariant; }
    static std::string GetDataPath(const std::string& bundleName);
    static std::vector<std::string> GetAllAssetPaths();
    static void Log(std::string_view s);

    // --- loads ---
    static std::shared_ptr<AssetRequest> LoadAsset(const std::string& path, virel::AssetType type);
    static std::shared_ptr<AssetRequest> LoadAssetAsync(const std::string& path, virel::AssetType type);
    static void UnloadAsset(const std::shared_ptr<AssetRequest>& request);
    static std::shared_ptr<SceneAssetRequest> LoadSceneAsync(const std::string& path, bool additive);
    static void UnloadScene(const std::shared_ptr<SceneAssetRequest>& request);
    static std::shared_ptr<BundleRequest> LoadBundle(const std::string& assetBundleName);
    static std::shared_ptr<BundleRequest> LoadBundleAsync(const std::string& assetBundleName);
    static void UnloadBundle(const std::shared_ptr<BundleRequest>& request);
    static void RemoveUnusedAssets();

    // --- internal operations (public for the request classes and tests) ---
    static void AddAssetRequest(const std::shared_ptr<AssetRequest>& request);
    static std::shared_ptr<AssetRequest> LoadAsset(const std::string& path, virel::AssetType type, bool async);
    static std::shared_ptr<BundleRequest> LoadBundle(const std::string& assetBundleName, bool asyncMode);
    // `remap` false: this very bundle, not the active variant of it.
    static std::shared_ptr<BundleRequest> LoadBundle(const std::string& assetBundleName, bool asyncMode, bool remap);
    static void LoadDependencies(const std::shared_ptr<BundleRequest>& bundle, const std::string& assetBundleName,
                                 bool asyncRequest);
    static void UnloadDependencies(BundleRequest& bundle);
    // The bundles of the table that nothing outside the bundles reaches
    // (the sweep's choice: deep chains and cycles go in one sweep).
    static std::vector<std::shared_ptr<BundleRequest>> UnreachableBundles();
    static void UpdateAssets();
    static void UpdateBundles();
    // One completion step: false once the request is done and its callbacks ran.
    static bool Complete(AssetRequest& request);

    // Back to the start-up state: every opened bundle is unloaded, every
    // table, setting and the registry emptied (tests; also run by the
    // engine's Runtime::Reset).
    static void Reset();

    // --- tables ---
    static inline std::unordered_map<std::string, std::shared_ptr<AssetRequest>> _assets;
    static inline std::vector<std::shared_ptr<AssetRequest>> _loadingAssets;
    static inline std::vector<std::shared_ptr<AssetRequest>> _unusedAssets;
    static inline std::vector<std::shared_ptr<SceneAssetRequest>> _scenes;
    static inline std::shared_ptr<SceneAssetRequest> _runningScene;
    static inline std::unordered_map<std::string, std::shared_ptr<BundleRequest>> _bundles;
    static inline std::vector<std::shared_ptr<BundleRequest>> _loadingBundles;
    static inline std::vector<std::shared_ptr<BundleRequest>> _toloadBundles;
    static inline std::vector<std::shared_ptr<BundleRequest>> _unusedBundles;

    static inline std::vector<std::string> _searchPaths;
    static inline std::vector<std::string> _activeVariants;
    static inline std::unordered_map<std::string, std::string> _assetToBundles;
    static inline std::unordered_map<std::string, std::vector<std::string>> _bundleToDependencies;

private:
    static inline std::string _chosenVariant;
    static inline std::string _basePath;
    static inline std::string _updatePath;
};

// Switches a scene (by its index in the packaged scene list) in single mode;
// meant to be wired to a UI control.
class BuildinSceneLoader : public virel::Behaviour {
public:
    std::string TypeName() const override { return "BuildinSceneLoader"; }
    void Load(int sceneIndex);
};

}  // namespace pravel
