/*
 * Remembers class and field lookups per thread, so repeated ones skip Mono and need no lock. Both
 * lookups go through Current(), which empties this thread's maps when the shared generation has
 * moved on, so pointers from an earlier generation are not returned.
 */
#include "scripting/runtime/LookupCache.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "scripting/runtime/Domain.h"

namespace Quillan::Interp {
namespace {

// The transparent hash lets find() take a string_view, so a hit builds no std::string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Hashes the address of the name, not its text.
struct PairHash {
    std::size_t operator()(const std::pair<MonoClass*, const char*>& p) const {
        return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
    }
};

struct Cache {
    std::uint64_t generation = 0;
    std::unordered_map<std::uint64_t, std::unordered_map<std::string, MonoClass*, NameHash, std::equal_to<>>> classes;
    std::unordered_map<std::pair<MonoClass*, const char*>, MonoClassField*, PairHash> fields;
};

Cache& Current() {
    thread_local Cache cache;
    std::uint64_t now = detail::g_generation.load(std::memory_order_acquire);
    if (cache.generation != now) {
        cache.classes.clear();
        cache.fields.clear();
        cache.generation = now;
    }
    return cache;
}

}  // namespace

// A null result is cached too, so a type that was not found stays so until the generation changes.
MonoClass* CachedClass(const Domain& domain, std::string_view fullName) {
    auto& byName = Current().classes[domain.id()];
    auto it = byName.find(fullName);
    if (it != byName.end()) return it->second;
    MonoClass* k = domain.FindType(fullName).raw();
    byName.emplace(std::string(fullName), k);
    return k;
}

// The name must keep its address and text while cached, as a literal does; equal text at another
// address gets its own entry. The search starts at k, so the nearest declaration wins, and a miss
// is cached as null.
MonoClassField* CachedFieldUp(MonoClass* k, const char* name) {
    auto& fields = Current().fields;
    auto key = std::make_pair(k, name);
    auto it = fields.find(key);
    if (it != fields.end()) return it->second;
    MonoClassField* found = nullptr;
    for (MonoClass* c = k; c && !found; c = mono_class_get_parent(c)) found = mono_class_get_field_from_name(c, name);
    fields.emplace(key, found);
    return found;
}

}  // namespace Quillan::Interp
