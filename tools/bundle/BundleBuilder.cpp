#include "tools/bundle/BundleBuilder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "assets/SourceTreeLoader.h"
#include "update/FileIO.h"
#include "update/Utility.h"

namespace fs = std::filesystem;

namespace pravel::tools {

namespace {

constexpr const char* kContentRoot = "Assets/HotUpdateResources";
constexpr const char* kExtension = ".virel3d";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// `path` is `prefix` or lies below it.
bool Under(const std::string& path, const std::string& prefix) {
    if (prefix.empty()) return true;
    if (path == prefix) return true;
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/';
}

std::string Trimmed(std::string p) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    return p;
}

std::string BundleFileName(std::string name) {
    name = Lower(std::move(name));
    if (name.find('.') == std::string::npos) name += kExtension;
    return name;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be read");
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void CollectStrings(const nlohmann::json& j, std::set<std::string>& out) {
    if (j.is_string()) {
        out.insert(j.get<std::string>());
    } else if (j.is_array() || j.is_object()) {
        for (const auto& item : j) CollectStrings(item, out);
    }
}

// Writes `bytes` to `path` through "<path>.part" and a rename, leaving an
// identical existing file untouched.
void WriteAtomically(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    if (IsFile(path) && static_cast<std::uint64_t>(FileLength(path)) == bytes.size() && ReadBytes(path) == bytes) return;
    fs::path part = path;
    part += ".part";
    {
        File f = File::Create(part);
        f.WriteAll(bytes.data(), bytes.size());
        f.Sync();
    }
    RenameFile(part, path);
}

}  // namespace

BuildRules ReadRules(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    BuildRules rules;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": " + why);
        };
        if (w[0] == "bundle") {
            if (w.size() < 3) fail("bundle needs a name and at least one path");
            for (std::size_t i = 2; i < w.size(); ++i) rules.bundles.emplace_back(Trimmed(w[i]), BundleFileName(w[1]));
        } else if (w[0] == "exclude") {
            if (w.size() < 2) fail("exclude needs a path");
            for (std::size_t i = 1; i < w.size(); ++i) rules.excludes.push_back(Trimmed(w[i]));
        } else if (w[0] == "type") {
            if (w.size() != 3) fail("type needs an extension and a type");
            auto type = virel::AssetTypeFromName(w[2]);
            if (!type || *type == virel::AssetType::Any) fail("unknown type '" + w[2] + "'");
            rules.types[Lower(w[1])] = *type;
        } else if (w[0] == "variant") {
            if (w.size() != 2 || w[1].find('.') == std::string::npos || w[1].front() == '.')
                fail("variant needs one entry of the form base.variant");
            rules.variants.push_back(w[1]);
        } else {
            fail("unknown rule '" + w[0] + "' (bundle, exclude, type, variant)");
        }
    }
    return rules;
}

virel::AssetType TypeOf(const std::string& assetPath, const BuildRules& rules) {
    const std::string lower = Lower(assetPath);
    for (const auto& [ext, type] : rules.types)
        if (EndsWith(lower, ext)) return type;
    return StoredTypeOf(assetPath);
}

BuildResult BuildBundles(const fs::path& src, const fs::path& out, const BuildRules& rules) {
    std::error_code ec;
    if (!fs::is_directory(src, ec)) throw std::runtime_error(src.string() + " is not a directory");
    fs::create_directories(out, ec);
    if (!fs::is_directory(out, ec)) throw std::runtime_error(out.string() + ": cannot create the directory");
    const fs::path outCanonical = fs::weakly_canonical(out, ec);

    // Every file, by asset path, in byte order of the path.
    std::vector<std::string> files;
    std::vector<std::string> skippedAtTop;
    for (auto it = fs::recursive_directory_iterator(src, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) throw std::runtime_error(src.string() + ": " + ec.message());
        const std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf[0] == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory() && fs::weakly_canonical(it->path(), ec) == outCanonical) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), src).generic_string();
        if (rel.find('/') == std::string::npos) {
            // An asset path is "<dir>/<name>"; a file with no folder has none.
            skippedAtTop.push_back(rel);
            continue;
        }
        bool excluded = std::any_of(rules.excludes.begin(), rules.excludes.end(),
                                    [&](const std::string& p) { return Under(rel, p); });
        if (!excluded) files.push_back(std::move(rel));
    }
    std::sort(files.begin(), files.end());

    const std::string root = fs::is_directory(src / kContentRoot, ec) ? kContentRoot : "";
    auto bundleOf = [&](const std::string& path) {
        const std::pair<std::string, std::string>* best = nullptr;
        for (const auto& rule : rules.bundles)
            if (Under(path, rule.first) && (!best || rule.first.size() > best->first.size())) best = &rule;
        if (best) return best->second;
        std::string rest = !root.empty() && Under(path, root) ? path.substr(root.size() + 1) : path;
        auto slash = rest.find('/');
        if (slash != std::string::npos) return BundleFileName(rest.substr(0, slash));
        auto dot = rest.rfind('.');
        return BundleFileName(dot == std::string::npos || dot == 0 ? rest : rest.substr(0, dot));
    };

    BuildResult result;
    std::sort(skippedAtTop.begin(), skippedAtTop.end());
    for (const auto& f : skippedAtTop)
        result.warnings.push_back(f + ": skipped, a file directly in the source directory has no asset folder");
    std::map<std::string, std::string> assetBundle;  // asset path -> bundle
    std::map<std::string, std::vector<std::string>> bundleAssets;
    for (const auto& f : files) {
        std::string b = bundleOf(f);
        if (b == "manifest.virel3d")
            throw std::runtime_error(f + ": the bundle name manifest.virel3d is reserved for the manifest");
        assetBundle[f] = b;
        bundleAssets[b].push_back(f);
    }
    // Short names a scene or prefab may use for another asset: its path
    // below the content root.
    std::map<std::string, std::string> byShortName;
    if (!root.empty())
        for (const auto& [path, b] : assetBundle)
            if (Under(path, root)) byShortName[path.substr(root.size() + 1)] = path;

    std::map<std::string, std::set<std::string>> deps;
    for (const auto& f : files) {
        auto type = TypeOf(f, rules);
        if (type != virel::AssetType::Scene && type != virel::AssetType::Prefab) continue;
        auto bytes = ReadBytes(src / f);
        auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (j.is_discarded()) throw std::runtime_error((src / f).string() + ": not JSON");
        std::set<std::string> strings;
        CollectStrings(j, strings);
        for (const auto& s : strings) {
            std::string target;
            if (assetBundle.count(s)) target = s;
            else if (auto it = byShortName.find(s); it != byShortName.end()) target = it->second;
            if (target.empty() || target == f) continue;
            const std::string& from = assetBundle[f];
            const std::string& to = assetBundle[target];
            if (from != to) deps[from].insert(to);
        }
    }

    // Bundles and their index rows, sorted by name.
    std::vector<std::string> names;
    for (const auto& [b, list] : bundleAssets) names.push_back(b);
    std::map<std::string, std::int32_t> indexOf;
    for (std::size_t i = 0; i < names.size(); ++i) indexOf[names[i]] = static_cast<std::int32_t>(i);

    std::set<std::string> dirSet;
    for (const auto& f : files) {
        auto slash = f.rfind('/');
        dirSet.insert(slash == std::string::npos ? std::string() : f.substr(0, slash));
    }
    Manifest& m = result.manifest;
    m.activeVariants = rules.variants;
    m.dirs.assign(dirSet.begin(), dirSet.end());
    std::map<std::string, std::int32_t> dirIndex;
    for (std::size_t i = 0; i < m.dirs.size(); ++i) dirIndex[m.dirs[i]] = static_cast<std::int32_t>(i);

    for (const auto& name : names) {
        virel::BundleWriter writer;
        BuiltBundle built;
        built.name = name;
        std::map<std::string, std::string> seenFileNames;
        for (const auto& f : bundleAssets[name]) {
            if (!writer.Add(f, TypeOf(f, rules), ReadBytes(src / f)))
                throw std::runtime_error((src / f).string() + ": cannot be added to " + name);
            std::string leaf = Lower(f.substr(f.rfind('/') == std::string::npos ? 0 : f.rfind('/') + 1));
            if (auto [it, fresh] = seenFileNames.emplace(leaf, f); !fresh)
                result.warnings.push_back(name + ": " + f + " and " + it->second +
                                          " share a file name; load them by full path");
            built.assets.push_back(f);
        }
        auto bytes = writer.Build();
        WriteAtomically(out / name, bytes);
        built.size = bytes.size();
        BundleRef row;
        row.name = name;
        row.id = indexOf[name];
        row.len = static_cast<std::int64_t>(bytes.size());
        row.hash = Utility::GetCRC32Hash(std::span<const std::uint8_t>(bytes));
        for (const auto& d : deps[name]) {
            row.deps.push_back(indexOf[d]);
            built.deps.push_back(d);
        }
        m.bundles.push_back(std::move(row));
        result.bundles.push_back(std::move(built));
    }
    for (const auto& f : files) {
        auto slash = f.rfind('/');
        AssetRef a;
        a.bundle = indexOf[assetBundle[f]];
        a.dir = dirIndex[slash == std::string::npos ? std::string() : f.substr(0, slash)];
        a.name = slash == std::string::npos ? f : f.substr(slash + 1);
        m.assets.push_back(std::move(a));
    }

    // Bundle files left over from an earlier build would still be published.
    std::set<std::string> built(names.begin(), names.end());
    std::vector<std::string> stale;
    for (const auto& entry : fs::directory_iterator(out, ec)) {
        const std::string leaf = entry.path().filename().string();
        if (entry.is_regular_file() && EndsWith(leaf, kExtension) && leaf != "manifest.virel3d" && !built.count(leaf))
            stale.push_back(leaf);
    }
    std::sort(stale.begin(), stale.end());
    for (const auto& leaf : stale)
        result.warnings.push_back((out / leaf).string() + " is not made by this build; remove it before publishing");

    virel::BundleWriter manifestWriter;
    manifestWriter.AddText("Manifest.asset", m.ToJson(), virel::AssetType::Object);
    WriteAtomically(out / "manifest.virel3d", manifestWriter.Build());
    return result;
}

}  // namespace pravel::tools
