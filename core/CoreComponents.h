#pragma once

namespace Quillan::Core {

// Registers the runtime services' components by name (LocalizedText), so
// scene files and scripts can name them. Quillan::RegisterAll calls it.
void RegisterCoreComponents();

}  // namespace Quillan::Core
