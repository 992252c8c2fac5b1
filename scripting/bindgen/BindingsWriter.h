// The generated host bindings: one redirection per member that calls the
// host member directly, registered under the name
// "Quillan.Generated.HostBindings".
#pragma once

#include <string>

#include "scripting/bindgen/Model.h"

namespace Quillan::Bindgen {

// Every member's binding and the announcement in one file.
std::string WriteBindings(const Model& model, const std::string& outPath);
// One section's bindings, registered by Generated::InitializeBindings_<name>(domain).
std::string WriteBindingsSection(const Model& model, size_t section, const std::string& outPath);
// The announcement, initializing every section in list order.
std::string WriteBindingsIndex(const Model& model);

}  // namespace Quillan::Bindgen
