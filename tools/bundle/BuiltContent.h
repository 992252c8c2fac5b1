#pragma once
// A build or a published folder, read back: its manifest and its bundles,
// each either a loose file of the folder or a member of the folder's data
// file "res" (a loose file wins, as on the device).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/Manifest.h"
#include "engine/bundle/AssetBundle.h"

namespace pravel::tools {

struct BundleFile {
    std::filesystem::path path;  // the loose file or "res"
    std::uint64_t offset = 0;    // where the bundle starts in it
    std::uint64_t size = 0;
};

class BuiltContent {
public:
    // Reads DIR's manifest; throws std::runtime_error naming what is missing.
    explicit BuiltContent(const std::filesystem::path& dir);

    const std::filesystem::path& dir() const { return dir_; }
    const Manifest& manifest() const { return manifest_; }
    // The bundle names of the manifest, then "manifest.virel3d".
    std::vector<std::string> files() const;
    // Where the file `name` is; false when the folder lacks it.
    bool Find(const std::string& name, BundleFile& out) const;
    // Opens a bundle of the folder; throws naming it on failure.
    virel::Ref<virel::AssetBundle> Open(const std::string& name) const;
    // Asset path -> bundle name, from the manifest.
    const std::map<std::string, std::string>& assets() const { return assets_; }

private:
    std::filesystem::path dir_;
    Manifest manifest_;
    std::map<std::string, std::string> assets_;
    std::map<std::string, BundleFile> members_;  // records of "res"
};

// The record `member` of the data file `res`; throws when it has none.
BundleFile MemberOf(const std::filesystem::path& res, const std::string& member);

// CRC-32 text of `size` bytes at `offset` of `path` (read in pieces).
std::string RangeCrc(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t size);

}  // namespace pravel::tools
