// The C++ internal calls: each packs its arguments into a call frame and
// dispatches through the current domain's redirection table;
// Quillan::Managed::RegisterInternalCalls() declares the members and
// registers the calls with Mono.
#pragma once

#include <string>

#include "scripting/bindgen/Model.h"

namespace Quillan::Bindgen {

// Every member's internal call and RegisterInternalCalls() in one file.
std::string WriteGlue(const Model& model, const std::string& outPath);
// One section's internal calls and its Generated::RegisterInternalCalls_<name>().
std::string WriteGlueSection(const Model& model, size_t section, const std::string& outPath);
// RegisterInternalCalls() calling every section's registration in list order.
std::string WriteGlueIndex(const Model& model);

}  // namespace Quillan::Bindgen
