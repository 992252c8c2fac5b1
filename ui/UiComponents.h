#pragma once

namespace Quillan::UI {

// Registers the UI services' components by name (the pointer listener, the
// loop list view and its items), so scene files and scripts can name them.
// Quillan::RegisterAll calls it.
void RegisterUiComponents();

}  // namespace Quillan::UI
