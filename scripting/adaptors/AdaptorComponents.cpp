/*
 * Finds the components that carry script objects, on one object or a whole subtree, and keeps a
 * by-name table of functions that add further kinds of them.
 */
#include "scripting/adaptors/AdaptorComponents.h"

#include <map>

namespace Quillan::Helper {

std::vector<AdaptorComponent> AdaptorComponentsOf(const virel::SceneObject& object) {
    std::vector<AdaptorComponent> out;
    for (const auto& c : object.components())
        if (auto* carrier = dynamic_cast<ScriptCarrier*>(c.get())) out.push_back({c, carrier});
    // Each entry holds the component reference beside the raw carrier pointer into the same
    // object, so the pointer must not outlive that reference.
    return out;
}

std::vector<AdaptorComponent> AdaptorComponentsInChildren(const virel::SceneObject& root, bool includeInactive) {
    std::vector<AdaptorComponent> out;
    for (const auto& o : root.Subtree(includeInactive))
        for (auto& a : AdaptorComponentsOf(*o)) out.push_back(std::move(a));
    return out;
}

namespace {
// Built on first use, so registration during static initialisation works. The transparent
// comparator lets Find search by string_view without building a string.
std::map<std::string, AdaptorComponentTypes::Add, std::less<>>& Types() {
    static std::map<std::string, AdaptorComponentTypes::Add, std::less<>> types;
    return types;
}
}  // namespace

void AdaptorComponentTypes::Register(std::string apiFullName, Add add) { Types()[std::move(apiFullName)] = std::move(add); }

const AdaptorComponentTypes::Add* AdaptorComponentTypes::Find(std::string_view apiFullName) {
    auto it = Types().find(apiFullName);
    return it == Types().end() ? nullptr : &it->second;
}

}  // namespace Quillan::Helper
