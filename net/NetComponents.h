#pragma once

namespace Quillan::Net {

// Registers the Socket.IO component by name, so scene files and scripts can
// name it. Quillan::RegisterAll calls it.
void RegisterNetComponents();

}  // namespace Quillan::Net
