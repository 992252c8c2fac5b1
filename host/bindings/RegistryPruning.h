#pragma once
// The registries of the script bindings (handlers, listeners, callbacks) hold
// script objects, and with them their domain. Dropping the last reference to
// a domain unloads it, which must not happen inside a script call (Mono
// waits there for the unload forever); so a registry drops its expired
// entries once per frame and at a runtime reset, outside script code.

#include <any>
#include <functional>

namespace Quillan::Core {

class RegistryPruning {
public:
    // Makes sure `prune` runs once per frame from now on (also after a
    // runtime reset, once this is called again). Call it from the main
    // thread, inside script calls too. The same `key` registers once.
    static void Ensure(const void* key, std::function<void()> prune);
    // Keeps `value` (entries taken out of a registry during a script call)
    // until the next prune.
    static void ReleaseLater(std::any value);
};

}  // namespace Quillan::Core
