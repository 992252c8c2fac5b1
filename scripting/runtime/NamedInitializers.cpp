/*
 * Keeps one process-wide map, guarded by a mutex, from a name to a plain function pointer. Adding
 * a name again replaces its pointer.
 */
#include "scripting/runtime/NamedInitializers.h"

#include <map>
#include <mutex>

namespace Quillan::Interp {
namespace {
struct Table {
    std::mutex mutex;
    std::map<std::string, DomainInitializer, std::less<>> entries;
};
// Built on first use, so Add works even from another source file's static initialiser.
Table& table() {
    static Table t;
    return t;
}
}  // namespace

bool NamedInitializers::Add(std::string name, DomainInitializer initializer) {
    std::lock_guard lock(table().mutex);
    table().entries[std::move(name)] = initializer;
    return true;
}

DomainInitializer NamedInitializers::Find(std::string_view name) {
    std::lock_guard lock(table().mutex);
    auto it = table().entries.find(name);
    return it == table().entries.end() ? nullptr : it->second;
}

}  // namespace Quillan::Interp
