// The C# side: every covered member as a public member of a partial type
// whose body calls a private internal call (or is the internal call itself).
#pragma once

#include <optional>
#include <string>

#include "scripting/bindgen/Model.h"

namespace Quillan::Bindgen {

// The C# of one section of the list, or of the whole list when `section` is
// empty; outPath is the file it goes to (for #line).
std::string WriteCs(const Model& model, std::optional<size_t> section, const std::string& outPath);

}  // namespace Quillan::Bindgen
