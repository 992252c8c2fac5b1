#pragma once
// Load requests: the shared, counted objects every load of the asset manager
// hands out. The base class is the plain asset request (an asset that is not
// in a bundle: in editor mode it comes from Assets::loadDelegate).
//
// A request is also an enumerator, so a routine can wait on it:
//   co_await request;            // MoveNext() answers !isDone() once per frame
//
// isDone() is allowed to advance the request (the asynchronous kinds move
// through their LoadState there), which is why it is not const.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/LoadState.h"
#include "assets/Reference.h"
#include "engine/Object.h"
#include "engine/bundle/BundleFormat.h"

namespace pravel {

class AssetRequest;
using AssetRequestCallback = std::function<void(AssetRequest&)>;

class AssetRequest : public Reference, public std::enable_shared_from_this<AssetRequest> {
public:
    AssetRequest() = default;
    ~AssetRequest() override = default;

    // Type of the asset asked for (Any: whatever is stored).
    virel::AssetType assetType = virel::AssetType::Any;
    // Run once, by the asset manager's step, when the request is first seen done.
    std::vector<AssetRequestCallback> completed;
    // Asset path, bundle path or URL: the key in the request tables.
    std::string url;
    // Whether it waits in one of the asset manager's loading lists (it is
    // entered once however often it is loaded meanwhile).
    bool queued = false;

    LoadState loadState() const { return loadState_; }
    void setLoadState(LoadState state) { loadState_ = state; }
    const std::string& text() const { return text_; }
    void setText(std::string value) { text_ = std::move(value); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    void setBytes(std::vector<std::uint8_t> value) { bytes_ = std::move(value); }
    const std::shared_ptr<virel::Object>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<virel::Object> value) { asset_ = std::move(value); }
    template <class T>
    std::shared_ptr<T> assetAs() const { return std::dynamic_pointer_cast<T>(asset_); }

    // The enumerator's three operations.
    bool MoveNext() { return !isDone(); }
    std::nullptr_t Current() const { return nullptr; }
    void Reset() {}

    virtual bool isDone() { return true; }
    virtual float progress() { return 1.0f; }
    // Empty while there is no error.
    virtual std::string error() const { return error_; }
    virtual void setError(std::string value) { error_ = std::move(value); }
    virtual void Load();
    virtual void Unload();

    // Name of the concrete class, for messages and tests.
    virtual const char* TypeName() const { return "AssetRequest"; }

protected:
    LoadState loadState_ = LoadState::Init;
    std::string error_;
    std::string text_;
    std::vector<std::uint8_t> bytes_;
    std::shared_ptr<virel::Object> asset_;
};

// The file name of a path ("a/b/c.png" -> "c.png").
std::string FileNameOf(const std::string& path);
// The file name without its extension ("a/b/Game.virel" -> "Game").
std::string FileStemOf(const std::string& path);

}  // namespace pravel
