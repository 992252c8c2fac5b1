#include "scripting/runtime/ScriptOwned.h"

#include <mutex>
#include <unordered_set>

namespace Quillan::Interp {
namespace {
struct Owned {
    std::mutex mutex;
    std::unordered_set<const void*> live;
};
Owned& owned() {
    static Owned& o = *new Owned;  // finalisers may still run during exit
    return o;
}
}  // namespace

void ScriptOwned::Adopt(const void* allocation) {
    if (!allocation) return;
    std::lock_guard lock(owned().mutex);
    owned().live.insert(allocation);
}

void ScriptOwned::Disown(const void* allocation) {
    if (!allocation) return;
    std::lock_guard lock(owned().mutex);
    owned().live.erase(allocation);
}

std::size_t ScriptOwned::Live() {
    std::lock_guard lock(owned().mutex);
    return owned().live.size();
}

}  // namespace Quillan::Interp
