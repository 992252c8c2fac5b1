#pragma once
// The frame hook the asset manager adds: scene loads from bundles finish at
// the end of the frame (the engine pumps its own bundle and web operations).
// Installed on first use and again after Runtime::Reset, which removes every
// hook and also returns the asset manager to its start-up state.

#include <memory>
#include <string>

#include "engine/Scene.h"

namespace pravel {

class EnginePumps {
public:
    static void Ensure();

    // Loads a scene from its JSON text at the end of this frame, in the
    // order asked, like the engine's own asynchronous scene loads.
    static std::shared_ptr<virel::AsyncOperation> LoadSceneFromTextAsync(std::string name, std::string json,
                                                                         virel::LoadSceneMode mode);
};

}  // namespace pravel
