#pragma once

#include <cstdint>

namespace pravel {

// Where a load request stands. The values are part of the scripting surface.
enum class LoadState : std::int32_t {
    Init = 0,
    LoadAssetBundle = 1,
    LoadAsset = 2,
    Loaded = 3,
    Unload = 4,
};

const char* ToString(LoadState state);

}  // namespace pravel
