/*
 * Ties each component's registry name to its class, so a scene that stores the name can create the
 * type. Each string equals the class's name; changing one breaks scenes and scripts that still use
 * it.
 */
#include "update/UpdateComponents.h"

#include "engine/Component.h"
#include "update/Downloader.h"
#include "update/NetworkMonitor.h"
#include "update/UpdateScreen.h"
#include "update/Updater.h"

namespace pravel {

void RegisterUpdateComponents() {
    using virel::ComponentRegistry;
    ComponentRegistry::Register<UpdateScreen>("UpdateScreen");
    ComponentRegistry::Register<BackgroundAdapter>("BackgroundAdapter");
    ComponentRegistry::Register<ScrollContent>("ScrollContent");
    ComponentRegistry::Register<NetworkMonitor>("NetworkMonitor");
    ComponentRegistry::Register<Updater>("Updater");
    ComponentRegistry::Register<Downloader>("Downloader");
}

}  // namespace pravel
