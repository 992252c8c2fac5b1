// Opening bundles from loose files or from inside the data file. Kept apart
// from Versions.cpp so that programs that never open bundles (the publishing
// tool) do not link the engine's bundle reader.

#include <algorithm>

#include "engine/Application.h"
#include "engine/bundle/AssetBundle.h"
#include "update/FileIO.h"
#include "update/Versions.h"

namespace pravel {

namespace fs = std::filesystem;

namespace {

// `path` below `dir` as a relative name, or empty when it is not below it.
std::string Below(const std::string& dir, const std::string& path) {
    if (dir.empty()) return {};
    std::string base = fs::path(dir).lexically_normal().string();
    if (!base.empty() && base.back() != '/') base += '/';
    std::string full = fs::path(path).lexically_normal().string();
    if (full.size() <= base.size() || full.compare(0, base.size(), base) != 0) return {};
    return full.substr(base.size());
}

// Where a bundle named by `url` lies: a file and an offset in it. The
// packaged directory keeps the loose bundles it was published from, so a
// packaged path is taken only after the downloaded copies: a loose file of
// that name in the download directory, then the data file's record.
std::pair<std::string, std::uint64_t> Locate(const std::string& url) {
    const std::string downloads = Versions::downloadPath();
    std::string name = Below(virel::Application::streamingAssetsPath(), url);
    if (!name.empty()) {
        if (!downloads.empty() && IsFile(downloads + name)) return {downloads + name, 0};
    } else {
        if (IsFile(url)) return {url, 0};
        name = Below(downloads, url);
        if (name.empty()) name = std::string(LastComponent(url));
    }
    VDisk& disk = Versions::disk();
    if (disk.Exists()) {
        if (const VFile* record = disk.GetFile(name); record && record->offset >= 0)
            return {disk.name(), static_cast<std::uint64_t>(record->offset)};
    }
    return {url, 0};
}

}  // namespace

Versions::BundleLocation Versions::LocateBundle(const std::string& url) {
    auto [path, offset] = Locate(url);
    BundleLocation where{path, offset, FileLength(path)};
    if (disk().Exists() && path == disk().name()) {
        where.len = -1;
        for (const VFile& record : disk().files())
            // (An empty record shares its offset with the next one.)
            if (record.offset >= 0 && static_cast<std::uint64_t>(record.offset) == offset)
                where.len = std::max(where.len, record.len);
    }
    return where;
}

std::shared_ptr<virel::AssetBundle> Versions::LoadAssetBundleFromFile(const std::string& url) {
    auto [path, offset] = Locate(url);
    return virel::AssetBundle::LoadFromFile(path, 0, offset);
}

std::shared_ptr<virel::AssetBundleCreateRequest> Versions::LoadAssetBundleFromFileAsync(const std::string& url) {
    auto [path, offset] = Locate(url);
    return virel::AssetBundle::LoadFromFileAsync(path, 0, offset);
}

}  // namespace pravel
