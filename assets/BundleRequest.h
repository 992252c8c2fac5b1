#pragma once
// Bundle requests: a bundle opened at once, over frames, or downloaded.
// `asset` holds the opened bundle; `dependencies` the bundle requests this
// one retained for its dependencies (released when it is unloaded).

#include <memory>
#include <vector>

#include "assets/AssetRequest.h"

namespace virel {
class AssetBundle;
class AssetBundleCreateRequest;
class WebRequest;
}  // namespace virel

namespace pravel {

class BundleRequest : public AssetRequest {
public:
    std::vector<std::shared_ptr<BundleRequest>> dependencies;

    // `asset` when it is a bundle, else null; setting it sets `asset`.
    std::shared_ptr<virel::AssetBundle> assetBundle() const;
    void setAssetBundle(std::shared_ptr<virel::AssetBundle> bundle);

    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "BundleRequest"; }
};

class BundleAsyncRequest : public BundleRequest {
public:
    bool isDone() override;
    float progress() override;
    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "BundleAsyncRequest"; }
    const std::shared_ptr<virel::AssetBundleCreateRequest>& operation() const { return _request; }

protected:
    std::shared_ptr<virel::AssetBundleCreateRequest> _request;
};

class WebBundleRequest : public BundleRequest {
public:
    bool isDone() override;
    float progress() override;
    std::string error() const override;
    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "WebBundleRequest"; }

protected:
    std::shared_ptr<virel::WebRequest> _request;
};

}  // namespace pravel
