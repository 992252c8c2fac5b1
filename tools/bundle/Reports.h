#pragma once
// What the inspection commands report about built or published content:
// why a bundle needs another, how big each bundle is, and what changed
// between two builds (what a release makes clients download).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bundle/BuiltContent.h"

namespace pravel::tools {

struct DependencyEdge {
    std::string from, to;
    // The assets of `from` that name an asset of `to` (scene and prefab
    // references); empty when the build recorded the edge for a reason the
    // bundle no longer shows.
    struct Because {
        std::string asset, text, target;
    };
    std::vector<Because> because;
};

// Every dependency the manifest records (of `bundle` only, when not empty),
// with the references that make it.
std::vector<DependencyEdge> Dependencies(const BuiltContent& content, const std::string& bundle);

struct BundleSize {
    std::string name;
    std::uint64_t bytes = 0;
    std::size_t assets = 0;
    std::string largestAsset;
    std::uint64_t largestBytes = 0;
};

// Every bundle file of the content, in manifest order, then the manifest.
std::vector<BundleSize> Sizes(const BuiltContent& content);

struct Change {
    std::string name;          // bundle file or asset path
    std::string bundle;        // for assets: the bundle in the new build (the old one when removed)
    std::uint64_t oldBytes = 0, newBytes = 0;
    std::string oldBundle;     // for moved assets: where it was
};

struct ContentDiff {
    std::vector<Change> bundlesAdded, bundlesRemoved, bundlesChanged;
    std::vector<Change> assetsAdded, assetsRemoved, assetsChanged, assetsMoved;
    std::uint64_t downloadBytes = 0;  // the added and changed bundle files
};

ContentDiff Diff(const BuiltContent& older, const BuiltContent& newer);

}  // namespace pravel::tools
