#pragma once
// `quillan-bundle tags`: the variant bundles of a build as content tags, one
// "TAG GLOB" line each (the variant's name, the bundle's file name), for
// quillan-publish --tags. A client that names its variant (quillan
// --variant) then downloads that variant's bundles and the untagged rest,
// the bases among them, and never another variant's.

#include <string>
#include <vector>

#include "assets/Manifest.h"

namespace pravel::tools {

// The lines, without line feeds, in the manifest's order of bundles.
std::vector<std::string> VariantTagLines(const Manifest& manifest);

}  // namespace pravel::tools
