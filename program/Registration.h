#pragma once

namespace Quillan {

// Registers every library's components by name, lowest layer first (engine,
// core, update, assets, net, ui, then the program's own), so scene files and
// scripts can name them. A client program calls it once before loading its
// first scene; the tests call the one library's function they need.
void RegisterAll();

}  // namespace Quillan
