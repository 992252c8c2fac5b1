#pragma once
// What the last build of an output read and wrote, so that the next build
// of the same tree reads and writes only what changed. Kept beside OUT as
// ".OUT.build-cache" (never inside it: it is not content to publish).
//
// A source file is taken as unchanged when its size and time are those the
// cache holds; when they differ its bytes are hashed (CRC-32), and the same
// bytes still count as unchanged. A bundle whose assets (path, type and
// bytes) are all as in the last build, and whose file in OUT is still the
// one that build wrote (size and time), is neither read nor written again.
// The cache is dropped whole when the tool, the tree, the rules or the
// options differ, or when it cannot be read: the build is then a full one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include "assets/SourceWalk.h"
#include "tools/bundle/AssetReferences.h"

namespace pravel::tools {

class BuildCache {
public:
    // `settings` identifies everything besides the files that shapes the
    // output (rules, options).
    BuildCache(const std::filesystem::path& out, const std::filesystem::path& src, const std::string& settings);

    // Stands for the file's bytes: its CRC-32 text when known, else its size
    // and time. Reads the file only when it changed since the last build.
    const std::string& Fingerprint(const SourceFile& file);

    // The references the scene or prefab `assetPath` made last time, when
    // its bytes and the set of asset paths (`names`, a digest) are the same.
    const std::vector<Reference>* References(const std::string& assetPath, const std::string& names) const;
    void StoreReferences(const std::string& assetPath, const std::string& names, std::vector<Reference> refs);

    struct Bundle {
        std::string key;   // digest of the assets it holds
        std::int64_t len = 0;
        std::string hash;  // CRC-32 text of the file
        std::int64_t mtime = 0;
    };
    // The bundle `name` of the last build when `key` matches and OUT still
    // holds the file that build wrote.
    std::optional<Bundle> Reusable(const std::string& name, const std::string& key) const;
    // Records a bundle of this build (its file now in OUT).
    void StoreBundle(const std::string& name, Bundle bundle);

    // What the last build reported besides the manifest, for a build in
    // which nothing changed.
    struct Report {
        std::vector<std::string> warnings, notes;
        std::map<std::string, std::string> variantOf;                // bundle -> base
        std::map<std::string, std::vector<std::string>> merged;      // bundle -> bundles merged in
        std::map<std::string, std::vector<std::string>> variantAssets;  // variant bundle -> what it replaces
    };
    // The last build's report when `state` (a digest of the walk, the output
    // folder's names and the settings) is the one it recorded and every
    // file it wrote is still in OUT as written: nothing has to be done.
    std::optional<Report> Unchanged(const std::string& state) const;
    // Records this build's state, report and the files it put in OUT
    // besides the bundles (the manifest).
    void StoreState(const std::string& state, Report report, const std::vector<std::string>& outputs);

    // Writes the cache of this build (only the files and bundles it saw).
    void Save();
    // Whether the last build's cache was there and applied.
    bool loaded() const { return loaded_; }

private:
    struct File {
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        std::string fingerprint;
        std::string names;  // the names digest the references were found with
        std::optional<std::vector<Reference>> refs;
    };

    std::filesystem::path path_, out_;
    std::string header_;
    bool loaded_ = false;
    std::unordered_map<std::string, File> oldFiles_, files_;
    std::map<std::string, Bundle> oldBundles_, bundles_;
    std::string oldState_, state_;
    std::string pendingFiles_;  // the files' records, read on first need
    void LoadFiles();
    Report oldReport_, report_;
};

// A short digest of text (for cache keys).
std::string Digest(const std::string& text);

}  // namespace pravel::tools
