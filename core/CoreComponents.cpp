/*
 * Adds LocalizedText to the engine's component registry under the same name its TypeName returns.
 */
#include "core/CoreComponents.h"

#include "core/Localization.h"
#include "engine/Component.h"

namespace Quillan::Core {

void RegisterCoreComponents() { virel::ComponentRegistry::Register<LocalizedText>("LocalizedText"); }

}  // namespace Quillan::Core
