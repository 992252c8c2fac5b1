#pragma once
// Installs the class binding into the program: the game-scene hand-over's
// binding-manager hook and every hook the script host's native-call
// redirections call (scripting/glue/helpers/ClassBindHooks.h). The client calls it
// once at start-up; calling it again changes nothing.

namespace Quillan::Core {

void InstallClassBinding();

}  // namespace Quillan::Core
