/*
 * Calls one registration function per library and keeps no state; InstallSeams runs it before
 * filling the seams, and a library missing here has its components unregistered by that install.
 */
#include "program/Registration.h"

#include "assets/AssetsComponents.h"
#include "core/CoreComponents.h"
#include "engine/EngineComponents.h"
#include "net/NetComponents.h"
#include "program/GameSceneHandOver.h"
#include "ui/UiComponents.h"
#include "update/UpdateComponents.h"

namespace Quillan {

void RegisterAll() {
    virel::RegisterEngineComponents();
    Core::RegisterCoreComponents();
    pravel::RegisterUpdateComponents();
    pravel::RegisterAssetsComponents();
    Net::RegisterNetComponents();
    UI::RegisterUiComponents();
    pravel::RegisterGameComponents();
}

}  // namespace Quillan
