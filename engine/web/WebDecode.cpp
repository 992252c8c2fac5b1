// The memory body of a request decoded as a bundle, texture or audio clip.
// Kept apart from WebRequest.cpp so that programs using only requests do not
// pull the bundle code in.

#include "engine/Log.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/web/WebRequest.h"

namespace virel {

namespace {

// Gate shared by the three decoders: logs the reason and answers false while the request is still
// running or once it has failed. `kind` brings its own article, as in "cannot decode a texture".
bool Ready(const WebRequest& request, const char* kind) {
    if (!request.IsDone()) {
        Debug::LogError(std::string("cannot decode ") + kind + " of " + request.url() + ": the request is not done");
        return false;
    }
    if (!request.error().empty()) {
        Debug::LogError(std::string("cannot decode ") + kind + ": " + request.error());
        return false;
    }
    return true;
}

// The query and fragment go first, so that a slash inside them is not taken for a path separator:
// "dir/b.png?x=1/2" becomes "dir/b.png" and then "b.png". A URL ending in a slash gives an empty
// name.
std::string NameOf(const std::string& url) {
    auto end = url.find_first_of("?#");
    std::string path = url.substr(0, end);
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<AssetBundle> WebRequest::GetAssetBundle() const {
    if (!Ready(*this, "a bundle")) return nullptr;
    return AssetBundle::LoadFromMemory(memory_, url_);
}

std::shared_ptr<Texture2D> WebRequest::GetTexture() const {
    if (!Ready(*this, "a texture")) return nullptr;
    TextureInfo info;
    std::span<const std::uint8_t> pixels;
    std::string error;
    if (!bundle_format::DecodeTexture(memory_, info, pixels, error)) {
        Debug::LogError("texture " + url_ + ": " + error);
        return nullptr;
    }
    // A span owns no bytes, so the texture gets its own copy and does not depend on the request's
    // memory_, which Dispose clears.
    return std::make_shared<Texture2D>(NameOf(url_), info, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
}

std::shared_ptr<AudioClip> WebRequest::GetAudioClip() const {
    if (!Ready(*this, "an audio clip")) return nullptr;
    AudioInfo info;
    std::span<const std::uint8_t> samples;
    std::string error;
    if (!bundle_format::DecodeAudio(memory_, info, samples, error)) {
        Debug::LogError("audio clip " + url_ + ": " + error);
        return nullptr;
    }
    return std::make_shared<AudioClip>(NameOf(url_), info, std::vector<std::uint8_t>(samples.begin(), samples.end()));
}

}  // namespace virel
