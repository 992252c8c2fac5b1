#pragma once
// The rules file of a content source tree, read alike by the bundle tool and
// by development mode (assets straight from the tree), so that a file loads
// in one exactly when it loads in the other. One rule a line, "#" starts a
// comment:
//   bundle NAME PATH...    the files at or below PATH go into bundle NAME
//                          (".virel3d" is added to a NAME without "."); the
//                          longest matching PATH wins
//   exclude PATH...        leave these files out
//   type EXT TYPE          store files ending in EXT as TYPE (text, bytes,
//                          scene, prefab, texture, audio, object)
//   variant BASE.VARIANT [DIR]
//                          add the variant entry to the manifest; with DIR,
//                          the files below DIR replace assets of the bundle
//                          BASE.* in the variant bundle BASE.VARIANT (DIR
//                          mirrors the content root)
// Without --rules the tool reads SRC/quillan-bundle.rules when it exists,
// and so does development mode.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/bundle/BundleFormat.h"

namespace pravel {

// The rules file a tree uses when none is named.
inline constexpr const char* kDefaultRulesFile = "quillan-bundle.rules";

struct ContentRules {
    struct Bundle {
        std::string path;   // prefix, no trailing "/"
        std::string name;   // bundle file name
        std::string where;  // "rules.txt:3", for messages
    };
    struct Exclude {
        std::string path;
        std::string where;
    };
    struct Variant {
        std::string entry;  // "ui.hd"
        std::string dir;    // empty: the manifest entry only
        std::string where;
    };
    std::vector<Bundle> bundles;
    std::vector<Exclude> excludes;
    std::map<std::string, virel::AssetType> types;  // extension -> type
    std::vector<Variant> variants;
};

// Reads a rules file; throws std::runtime_error naming the file and line.
ContentRules ReadRules(const std::filesystem::path& file);

// What the rules say of one asset path: the variant folder it lies in (its
// file then replaces an asset instead of being one), the exclude rules that
// leave it out. A file is an asset when neither holds.
struct RuleMatch {
    const ContentRules::Variant* variant = nullptr;
    std::vector<const ContentRules::Exclude*> excludes;
    bool isAsset() const { return !variant && excludes.empty(); }
};
RuleMatch MatchRules(const std::string& assetPath, const ContentRules& rules);

// `path` is `prefix` or lies below it ("" holds everything).
bool UnderPath(const std::string& path, const std::string& prefix);

// The stored type of a file by its extension (rules first).
virel::AssetType TypeOf(const std::string& assetPath, const ContentRules& rules);

// The rules of the tree `src`: the file `rulesFile`, or else
// src/quillan-bundle.rules when it exists, or else none.
ContentRules RulesOfTree(const std::filesystem::path& src, const std::filesystem::path& rulesFile = {});

// A bundle name from the rules or the tree: lower case, ".virel3d" added to a
// name without "." (always, with `alwaysExtend`: a folder "v1.2" is the
// bundle "v1.2.virel3d"); throws when it is no plain file name (a "/", "..",
// an absolute path, a control character) or is reserved.
std::string BundleFileName(const std::string& name, const std::string& where, bool alwaysExtend = false);

}  // namespace pravel
