// Opening bundles from loose files or from inside the data file. Kept apart
// from Versions.cpp so that programs that never open bundles (the publishing
// tool) do not link the engine's bundle reader.

#include "engine/bundle/AssetBundle.h"
#include "update/FileIO.h"
#include "update/Versions.h"

namespace pravel {

namespace {

// Where a bundle named by `url` lies: a file and an offset in it.
std::pair<std::string, std::uint64_t> Locate(const std::string& url) {
    if (IsFile(url)) return {url, 0};
    VDisk& disk = Versions::disk();
    if (disk.Exists()) {
        if (const VFile* record = disk.GetFile(url); record && record->offset >= 0)
            return {disk.name(), static_cast<std::uint64_t>(record->offset)};
    }
    return {url, 0};
}

}  // namespace

std::shared_ptr<virel::AssetBundle> Versions::LoadAssetBundleFromFile(const std::string& url) {
    auto [path, offset] = Locate(url);
    return virel::AssetBundle::LoadFromFile(path, 0, offset);
}

std::shared_ptr<virel::AssetBundleCreateRequest> Versions::LoadAssetBundleFromFileAsync(const std::string& url) {
    auto [path, offset] = Locate(url);
    return virel::AssetBundle::LoadFromFileAsync(path, 0, offset);
}

}  // namespace pravel
