#pragma once
// An asset fetched by URL (http, https, file, ftp, jar:file). A texture or
// audio type decodes the body; a text type keeps it as text; any other type
// keeps the raw bytes.

#include <memory>

#include "assets/AssetRequest.h"

namespace virel {
class WebRequest;
}

namespace pravel {

class WebAssetRequest : public AssetRequest {
public:
    bool isDone() override;
    float progress() override;
    std::string error() const override;
    void Load() override;
    void Unload() override;
    const char* TypeName() const override { return "WebAssetRequest"; }

protected:
    std::shared_ptr<virel::WebRequest> _www;
};

}  // namespace pravel
