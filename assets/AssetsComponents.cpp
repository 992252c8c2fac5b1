/*
 * Binds two type-name strings to component classes, each string equal to that class's TypeName().
 */
#include "assets/AssetsComponents.h"

#include "assets/Assets.h"
#include "engine/Component.h"

namespace pravel {

void RegisterAssetsComponents() {
    virel::ComponentRegistry::Register<Assets>("Assets");
    virel::ComponentRegistry::Register<BuildinSceneLoader>("BuildinSceneLoader");
}

}  // namespace pravel
