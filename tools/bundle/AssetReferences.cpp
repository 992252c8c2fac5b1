/*
 * Finds the asset names among the strings of a scene's or prefab's JSON. Add has to be called for
 * every asset before FindReferences runs, because a string without an entry in the table is passed
 * over.
 */
#include "tools/bundle/AssetReferences.h"

#include <set>

#include <nlohmann/json.hpp>

namespace pravel::tools {

namespace {

void CollectStrings(const nlohmann::json& j, std::set<std::string>& out) {
    if (j.is_string()) {
        out.insert(j.get<std::string>());
    } else if (j.is_array() || j.is_object()) {
        // Iterating an object gives its values, so keys are not taken as references.
        for (const auto& item : j) CollectStrings(item, out);
    }
}

}  // namespace

void AssetNames::Add(const std::string& assetPath) {
    byName_[assetPath] = assetPath;
    // The slash keeps a folder like "Assets/HotUpdateResourcesOld" out.
    const std::string root = std::string(kContentRoot) + "/";
    // A full path wins over another asset's short name.
    if (assetPath.compare(0, root.size(), root) == 0) byName_.emplace(assetPath.substr(root.size()), assetPath);
}

const std::string* AssetNames::Resolve(const std::string& text) const {
    auto it = byName_.find(text);
    return it == byName_.end() ? nullptr : &it->second;
}

bool FindReferences(std::string_view json, const AssetNames& names, std::vector<Reference>& out) {
    auto j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded()) return false;
    std::set<std::string> strings;
    CollectStrings(j, strings);
    for (const auto& s : strings)
        if (const std::string* target = names.Resolve(s)) out.push_back({s, *target});
    return true;
}

}  // namespace pravel::tools
