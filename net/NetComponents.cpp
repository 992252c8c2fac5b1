/*
 * Ties the name "SocketIOComponent" to its C++ type in the engine's component registry.
 */
#include "net/NetComponents.h"

#include "engine/Component.h"
#include "net/SocketIOComponent.h"

namespace Quillan::Net {

void RegisterNetComponents() { virel::ComponentRegistry::Register<SocketIOComponent>("SocketIOComponent"); }

}  // namespace Quillan::Net
