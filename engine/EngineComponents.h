#pragma once

namespace virel {

// Registers the engine's own components by name (Transform, the UI controls),
// so scene files and scripts can name them. The registry calls it before its
// first lookup; each library above has its own Register...Components (called
// in order by Quillan::RegisterAll in program/Registration.h).
void RegisterEngineComponents();

}  // namespace virel
