/*
 * Gives the enumerator's name for a load state, or "?" for a value outside the enum, such as 7.
 */
#include "assets/LoadState.h"

namespace pravel {

const char* ToString(LoadState state) {
    switch (state) {
        case LoadState::Init: return "Init";
        case LoadState::LoadAssetBundle: return "LoadAssetBundle";
        case LoadState::LoadAsset: return "LoadAsset";
        case LoadState::Loaded: return "Loaded";
        case LoadState::Unload: return "Unload";
    }
    return "?";
}

}  // namespace pravel
