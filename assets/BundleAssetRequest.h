#pragma once
// An asset that lives in a bundle, loaded at once or over frames.

#include <memory>
#include <string>

#include "assets/AssetRequest.h"
#include "assets/BundleRequest.h"

namespace virel {
class AssetBundleRequest;
}

namespace pravel {

class BundleAssetRequest : public AssetRequest {
public:
    explicit BundleAssetRequest(std::string bundleName) : assetBundleName(std::move(bundleName)) {}
    std::string assetBundleName;
    std::shared_ptr<BundleRequest> bundle;

    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "BundleAssetRequest"; }
};

class BundleAssetAsyncRequest : public BundleAssetRequest {
public:
    using BundleAssetRequest::BundleAssetRequest;
    bool isDone() override;
    float progress() override;
    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "BundleAssetAsyncRequest"; }

protected:
    std::shared_ptr<virel::AssetBundleRequest> _request;
};

// Average progress of a bundle request and its direct dependencies.
float BundleProgress(BundleRequest& bundle);
// Whether the bundle or a bundle it needs (however deep) has an error.
bool BundleFailed(const BundleRequest& bundle);
// The error of the bundle, else of the first failed bundle it needs, depth
// first in dependency order; empty if none.
std::string BundleError(const BundleRequest& bundle);
// Whether the bundle and every bundle it needs (however deep) are done.
bool BundleReady(BundleRequest& bundle);

}  // namespace pravel
