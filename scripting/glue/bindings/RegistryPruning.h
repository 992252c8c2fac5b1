#pragma once
// The registries of the script bindings (handlers, listeners, callbacks) hold
// script objects, and with them their domain. Dropping the last reference to
// a domain unloads it, which must not happen inside a script call (Mono
// waits there for the unload forever); so a registry drops its expired
// entries once per frame and at a runtime reset, outside script code.

#include <any>
#include <functional>
#include <memory>

#include "engine/Runtime.h"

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

    // `object` for a script wrapper: when its last reference goes off the
    // main thread, the object is released on the main thread instead, at the
    // next prune. (A wrapper's finaliser never drops it there, since wrappers'
    // handles are released on the main thread (Interp::ReleaseQueue); a copy
    // taken by script code on a thread of its own may.) For objects that keep
    // engine objects or components alive. Call it on the main thread.
    template <class T>
    static std::shared_ptr<T> ForScript(std::shared_ptr<T> object) {
        if (!object) return object;
        Ensure(&kForScript, [] {});
        T* raw = object.get();
        auto* held = new std::shared_ptr<T>(std::move(object));
        return std::shared_ptr<T>(raw, [held](T*) {
            std::shared_ptr<std::shared_ptr<T>> owned(held);
            if (!virel::Runtime::IsMainThread()) ReleaseLater(std::move(owned));
        });
    }

private:
    static const int kForScript;
};

}  // namespace Quillan::Core
