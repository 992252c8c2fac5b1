#pragma once

namespace pravel {

// Registers the asset manager's components by name (Assets,
// BuildinSceneLoader), so scene files and scripts can name them.
// Quillan::RegisterAll calls it.
void RegisterAssetsComponents();

}  // namespace pravel
