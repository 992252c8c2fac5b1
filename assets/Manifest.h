#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pravel {

// One asset packed into a bundle: its directory and its bundle by index.
struct AssetRef {
    std::int32_t bundle = 0;
    std::int32_t dir = 0;
    std::string name;
};

// One bundle file; deps index other rows of Manifest::bundles.
struct BundleRef {
    std::vector<std::int32_t> deps;
    std::string hash;
    std::int32_t id = 0;
    std::int64_t len = 0;
    std::string name;
};

// Which asset lives in which bundle and which bundle needs which.
struct Manifest {
    std::vector<std::string> activeVariants;
    std::vector<AssetRef> assets;
    std::vector<BundleRef> bundles;
    std::vector<std::string> dirs;
};

}  // namespace pravel
