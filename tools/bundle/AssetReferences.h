#pragma once
// Which assets a scene or prefab names: every string of its JSON that is an
// asset path, or an asset's path below the content root
// ("Prefab/Enemy.prefab" for "Assets/HotUpdateResources/Prefab/Enemy.prefab").
// The builder makes dependencies from these; `deps` explains them.

#include <map>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

namespace pravel::tools {

inline constexpr const char* kContentRoot = "Assets/HotUpdateResources";

class AssetNames {
public:
    void Add(const std::string& assetPath);
    // The asset path `text` names, or null.
    const std::string* Resolve(const std::string& text) const;

private:
    std::unordered_map<std::string, std::string> byName_;  // full and short names -> asset path
};

struct Reference {
    std::string text;    // as written in the file
    std::string target;  // the asset path it names
};

// The references of one scene or prefab, each string once, in byte order.
// False when `json` does not parse.
bool FindReferences(std::string_view json, const AssetNames& names, std::vector<Reference>& out);

}  // namespace pravel::tools
