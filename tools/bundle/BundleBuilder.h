#pragma once
// Builds the bundles of a content source tree and the manifest bundle.
//
// Source tree: every regular file below SRC (names starting with "." are
// skipped); its asset path is its path relative to SRC with "/" separators,
// for example "Assets/HotUpdateResources/Scene/Game.virel".
//
// Default grouping: one bundle per top folder of the content root, which is
// SRC/Assets/HotUpdateResources when it exists, else SRC. A file directly in
// the content root gets a bundle of its own name; a file outside the content
// root goes by its first folder below SRC. Bundle names are lower case and
// end in ".virel3d" ("Scene" -> "scene.virel3d").
//
// Rules file (one rule a line, "#" starts a comment):
//   bundle NAME PATH...    the files at or below PATH go into bundle NAME
//                          (".virel3d" is added to a NAME without "."); the
//                          longest matching PATH wins
//   exclude PATH...        leave these files out
//   type EXT TYPE          store files ending in EXT as TYPE (text, bytes,
//                          scene, prefab, texture, audio, object)
//   variant ENTRY          add ENTRY ("base.variant") to the manifest's
//                          active variants
//
// Dependencies: scene and prefab files are JSON; every string in them that
// names another asset (by its asset path, or by its path below the content
// root) makes the file's bundle depend on that asset's bundle.
//
// Output: OUT/<bundle> for each bundle and OUT/manifest.virel3d holding the
// asset "Manifest.asset". The same input gives the same bytes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/Manifest.h"
#include "engine/bundle/BundleFormat.h"

namespace pravel::tools {

struct BuildRules {
    std::vector<std::pair<std::string, std::string>> bundles;  // path prefix -> bundle name
    std::vector<std::string> excludes;
    std::map<std::string, virel::AssetType> types;             // extension -> type
    std::vector<std::string> variants;
};

// Reads a rules file; throws std::runtime_error naming the file and line.
BuildRules ReadRules(const std::filesystem::path& file);

struct BuiltBundle {
    std::string name;
    std::vector<std::string> assets;
    std::vector<std::string> deps;
    std::uint64_t size = 0;
};

struct BuildResult {
    Manifest manifest;
    std::vector<BuiltBundle> bundles;
    std::vector<std::string> warnings;
};

// Builds everything; throws std::runtime_error naming the file on failure.
BuildResult BuildBundles(const std::filesystem::path& src, const std::filesystem::path& out, const BuildRules& rules);

// The stored type of a file by its extension (rules first).
virel::AssetType TypeOf(const std::string& assetPath, const BuildRules& rules);

}  // namespace pravel::tools
