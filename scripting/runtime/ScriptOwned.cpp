#include "scripting/runtime/ScriptOwned.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLAN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLAN_LEAK_CHECKED 1
#endif
#endif

#ifdef QUILLAN_LEAK_CHECKED
#include <mutex>
#include <unordered_set>
#endif

namespace Quillan::Interp {
namespace {
// Counted always (cheap: one atomic per handle), kept in a set only where a
// leak checker runs: the set costs a lock and a node per handle, which the
// hot path of every handle call would otherwise pay.
std::atomic<std::size_t> live{0};

#ifdef QUILLAN_LEAK_CHECKED
struct Owned {
    std::mutex mutex;
    std::unordered_set<const void*> live;
};
Owned& owned() {
    static Owned& o = *new Owned;  // finalisers may still run during exit
    return o;
}
#endif
}  // namespace

void ScriptOwned::Adopt(const void* allocation) {
    if (!allocation) return;
    live.fetch_add(1, std::memory_order_relaxed);
#ifdef QUILLAN_LEAK_CHECKED
    std::lock_guard lock(owned().mutex);
    owned().live.insert(allocation);
#endif
}

void ScriptOwned::Disown(const void* allocation) {
    if (!allocation) return;
    live.fetch_sub(1, std::memory_order_relaxed);
#ifdef QUILLAN_LEAK_CHECKED
    std::lock_guard lock(owned().mutex);
    owned().live.erase(allocation);
#endif
}

std::size_t ScriptOwned::Live() { return live.load(std::memory_order_relaxed); }

}  // namespace Quillan::Interp
