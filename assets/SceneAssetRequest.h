#pragma once
// A scene loaded by asset path: from its bundle when the registry knows one,
// else by its name from the engine's scene list. Scene requests are never
// shared; every LoadSceneAsync makes a new one.

#include <memory>
#include <string>

#include "assets/AssetRequest.h"
#include "assets/BundleRequest.h"
#include "engine/Scene.h"

namespace pravel {

class SceneAssetRequest : public AssetRequest {
public:
    SceneAssetRequest(const std::string& path, bool additive);

    virel::LoadSceneMode loadSceneMode = virel::LoadSceneMode::Single;
    std::string sceneName;
    std::string assetBundleName;  // empty: the scene is not in a bundle
    std::shared_ptr<BundleRequest> bundle;

    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "SceneAssetRequest"; }

protected:
    // Loads the scene now; answers the engine's refusal text (empty on success).
    std::string LoadSceneNow();
};

class SceneAssetAsyncRequest : public SceneAssetRequest {
public:
    using SceneAssetRequest::SceneAssetRequest;
    bool isDone() override;
    float progress() override;
    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "SceneAssetAsyncRequest"; }

protected:
    void StartSceneLoad();
    std::shared_ptr<virel::AsyncOperation> _request;
};

}  // namespace pravel
