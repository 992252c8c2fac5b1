#pragma once

namespace pravel {

// Registers the content update's components by name (the update screen and
// its parts, the network monitor, the updater, the downloader), so scene
// files and scripts can name them. Quillan::RegisterAll calls it.
void RegisterUpdateComponents();

}  // namespace pravel
