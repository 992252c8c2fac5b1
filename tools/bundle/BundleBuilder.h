#pragma once
// Builds the bundles of a content source tree and the manifest bundle.
//
// Source tree (tools/bundle/SourceTree.h): every regular file below SRC;
// its asset path is its path relative to SRC with "/" separators, for
// example "Assets/HotUpdateResources/Scene/Game.virel".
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
//   variant BASE.VARIANT [DIR]
//                          add the variant entry to the manifest; with DIR,
//                          also build the variant bundle BASE.VARIANT: the
//                          assets of the bundle BASE.* under their own asset
//                          paths, each replaced by the file of the same path
//                          below DIR (DIR mirrors the content root), so a
//                          load through the variant finds every asset
//
// Dependencies: scene and prefab files are JSON; every string in them that
// names another asset (by its asset path, or by its path below the content
// root) makes the file's bundle depend on that asset's bundle.
//
// Cycles: bundles that need each other would hold each other loaded for
// good, so the build never writes a cycle: the bundles of each cycle are
// merged into the one whose name sorts first (a note says so), or, with
// `refuseCycles`, the build fails naming the cycle.
//
// Variants: the manifest's active variants are the variant names, in the
// order the rules first give them (they rank the entries: the first listed
// wins), then the entries.
//
// Output: OUT/<bundle> for each bundle and OUT/manifest.virel3d holding the
// asset "Manifest.asset", written into a staging folder beside OUT and
// swapped in whole when complete; other files in OUT are kept, unchanged
// bundles keep their files. The same input gives the same bytes. Payloads
// are streamed from the source files, so memory stays small whatever the
// size of the bundles.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/ContentRules.h"
#include "assets/Manifest.h"
#include "engine/bundle/BundleFormat.h"
#include "tools/bundle/AssetReferences.h"

namespace pravel::tools {

struct BuildOptions {
    bool refuseCycles = false;
    // A cycle merge that takes in more bundles or bytes than these fails the
    // build (0: no limit); with `warnLargeMerges` it only warns.
    std::size_t maxMergedBundles = 16;
    std::uint64_t maxMergedBytes = 64ull << 20;
    bool warnLargeMerges = false;
    // Keep the build cache beside OUT (tools/bundle/BuildCache.h), so an
    // unchanged bundle is neither read nor written again.
    bool useCache = true;
};

// Why one bundle needs another: the asset of the first that names an asset
// of the second.
struct DependencyReason {
    std::string asset;
    Reference reference;
};

struct BuiltBundle {
    std::string name;
    std::vector<std::string> assets;
    std::vector<std::string> deps;
    std::uint64_t size = 0;
    std::string variantOf;        // the base bundle, for a variant bundle
    std::vector<std::string> merged;  // bundles merged into this one (cycles)
};

struct BuildResult {
    Manifest manifest;
    std::vector<BuiltBundle> bundles;
    std::vector<std::string> warnings;
    std::vector<std::string> notes;  // what the build changed on its own (merged cycles)
    std::size_t written = 0, reused = 0;  // bundles written, bundles kept unchanged from OUT
};

// Builds everything; throws std::runtime_error naming the file on failure,
// leaving OUT as it was.
BuildResult BuildBundles(const std::filesystem::path& src, const std::filesystem::path& out, const ContentRules& rules,
                         const BuildOptions& options = {});


}  // namespace pravel::tools
