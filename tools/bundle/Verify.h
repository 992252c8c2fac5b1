#pragma once
// `quillan-bundle verify`: whether a build or published folder is whole,
// checked the way a client would find it: every bundle the manifest names
// is there (a loose file or a member of "res") with the manifest's length
// and CRC-32, opens with a readable index, holds the assets the manifest
// places in it, needs only bundles that are rows, and no bundle needs itself
// through its dependencies.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bundle/BuiltContent.h"

namespace pravel::tools {

struct VerifyReport {
    std::vector<std::string> problems;  // one line each, naming the bundle
    std::size_t bundles = 0, assets = 0;
    std::uint64_t bytes = 0;
};

VerifyReport Verify(const BuiltContent& content);

}  // namespace pravel::tools
