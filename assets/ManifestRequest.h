#pragma once
// Reads the manifest out of its bundle and fills the registry
// (Assets::OnLoadManifest). In editor mode it is done at once.

#include <memory>
#include <string>

#include "assets/AssetRequest.h"
#include "assets/BundleRequest.h"

namespace pravel {

class ManifestRequest : public AssetRequest {
public:
    bool isDone() override;
    float progress() override;
    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "ManifestRequest"; }

    // The manifest bundle request's completion callback.
    void Request_completed(AssetRequest& request);
    const std::shared_ptr<BundleRequest>& bundleRequest() const { return _request; }

protected:
    std::string _assetName;
    std::shared_ptr<BundleRequest> _request;
};

}  // namespace pravel
