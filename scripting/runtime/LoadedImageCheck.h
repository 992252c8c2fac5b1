#pragma once
// The half of the assembly image check that needs Mono (see ImageCheck.h).

#include <string>

#include "scripting/runtime/Mono.h"

namespace Quillan::Interp {

// The second half of the check, once Mono holds the image: every type
// reference resolves in the assembly it names, and every type, method
// signature and field type of the image loads. Mono's own lookups assert on
// what does not resolve, so nothing else may touch the image before this
// passes. Returns what does not hold (empty when everything loads).
std::string CheckLoadedImage(MonoImage* image);

// The class of a type definition row (1-based), looked up by its name the way
// that reports failure instead of asserting; null when it does not load.
MonoClass* TypeDefClass(MonoImage* image, int row, int depth = 0);

}  // namespace Quillan::Interp
