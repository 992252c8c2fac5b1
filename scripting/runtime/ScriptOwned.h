#pragma once
// Host allocations that a managed object owns: a wrapper's m_host (the weak
// reference to its engine object) and m_handle (a shared host object), freed
// by the wrapper's finaliser. Each is counted while it lives, and in the
// sanitizer builds also kept in one process-wide set, so what a live script
// object owns is reachable from the host (Mono's heap is memory a leak checker
// does not look into, and Mono runs no finalisers at exit). Live() tells how
// many there are: once the scripts let go and the collector has run, every
// one has been freed.

#include <cstddef>

namespace Quillan::Interp {

class ScriptOwned {
public:
    // A new allocation handed to a managed object. Any thread.
    static void Adopt(const void* allocation);
    // Taken back from its managed object, just before it is freed. Any thread.
    static void Disown(const void* allocation);
    static std::size_t Live();
};

}  // namespace Quillan::Interp
