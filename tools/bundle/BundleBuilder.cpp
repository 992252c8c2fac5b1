#include "tools/bundle/BundleBuilder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <sstream>
#include <stdexcept>

#include "assets/SourceTreeLoader.h"
#include "engine/bundle/AssetBundle.h"
#include "assets/SourceWalk.h"
#include "tools/bundle/BuildCache.h"
#include "tools/bundle/StagedOutput.h"
#include "update/Crc32.h"
#include "update/FileIO.h"
#include "update/Utility.h"
#include "update/VFile.h"

namespace fs = std::filesystem;

namespace pravel::tools {

namespace {

constexpr const char* kExtension = ".virel3d";
constexpr const char* kManifestBundle = "manifest.virel3d";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The part before the first dot, which ties a variant to its base: "hero.hd" and "hero.virel3d"
// both give "hero".
std::string BaseOf(const std::string& bundle) { return bundle.substr(0, bundle.find('.')); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be read");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A bundle graph edge with the first reference that makes it.
using Edges = std::map<std::string, std::map<std::string, std::vector<DependencyReason>>>;

// Strongly connected groups of more than one bundle, each sorted, in order
// of their first name.
std::vector<std::vector<std::string>> Cycles(const std::vector<std::string>& names, const Edges& edges) {
    // Tarjan's algorithm: index is the order of visiting, low the smallest index known to be
    // reachable through bundles still on the stack. With a needing b and b needing a, a gets 0 and
    // b gets 1, b's low drops to 0 through the edge back, and only a closes the group, taking both
    // off the stack.
    std::map<std::string, int> index, low;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> out;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        if (auto it = edges.find(v); it != edges.end()) {
            for (const auto& [w, reasons] : it->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    // Only bundles still on the stack count: one that has left it belongs to a
                    // finished group and can't lead back here.
                    low[v] = std::min(low[v], index[w]);
                }
            }
        }
        if (low[v] == index[v]) {
            std::vector<std::string> group;
            std::string w;
            do {
                w = stack.back();
                stack.pop_back();
                onStack.erase(w);
                group.push_back(w);
            } while (w != v);
            // A group of one is no cycle, as ScanReferences makes no edge from a bundle to itself.
            if (group.size() > 1) {
                // Sorted names let DescribeCycle search the group and make front() the bundle
                // MergeCycles keeps.
                std::sort(group.begin(), group.end());
                out.push_back(std::move(group));
            }
        }
    };
    for (const auto& n : names)
        if (!index.count(n)) visit(n);
    std::sort(out.begin(), out.end());
    return out;
}

// The shortest way round a group that needs itself, as a path that starts
// and ends at the same bundle, one reference per hop:
//   a.virel3d (A.prefab names "B.png"), b.virel3d (B.prefab names "A.png"), a.virel3d
// Of equally short cycles the one starting at the first name wins.
std::vector<std::string> ShortestCycle(const std::vector<std::string>& group, const Edges& edges) {
    std::vector<std::string> best;
    for (const auto& start : group) {
        std::map<std::string, std::string> cameFrom;
        std::vector<std::string> frontier{start};
        bool found = false;
        while (!frontier.empty() && !found) {
            std::vector<std::string> next;
            for (const auto& from : frontier) {
                auto it = edges.find(from);
                if (it == edges.end()) continue;
                for (const auto& [to, reasons] : it->second) {
                    if (!std::binary_search(group.begin(), group.end(), to) || cameFrom.count(to)) continue;
                    cameFrom[to] = from;
                    if (to == start) {
                        found = true;
                        break;
                    }
                    next.push_back(to);
                }
                if (found) break;
            }
            frontier = std::move(next);
        }
        if (!found) continue;
        std::vector<std::string> path{start};
        for (std::string at = cameFrom[start]; at != start; at = cameFrom[at]) path.push_back(at);
        path.push_back(start);
        std::reverse(path.begin() + 1, path.end() - 1);
        if (best.empty() || path.size() < best.size()) best = std::move(path);
        if (best.size() == 3) break;  // two bundles: none is shorter
    }
    std::vector<std::string> hops;
    for (std::size_t i = 0; i + 1 < best.size(); ++i) {
        const DependencyReason& r = edges.at(best[i]).at(best[i + 1]).front();
        hops.push_back(best[i] + " (" + r.asset + " names \"" + r.reference.text + "\")");
    }
    hops.push_back(best.empty() ? std::string() : best.back());
    return hops;
}

// The hops joined by " -> "; with `elide`, a long way round keeps its first
// and last hops so that the line stays short.
std::string CycleText(const std::vector<std::string>& hops, bool elide) {
    constexpr std::size_t kEnds = 4;
    std::string s;
    for (std::size_t i = 0; i < hops.size(); ++i) {
        if (elide && hops.size() > 2 * kEnds + 1 && i == kEnds) {
            s += "... " + std::to_string(hops.size() - 2 * kEnds) + " more hops ... -> ";
            i = hops.size() - kEnds - 1;
            continue;
        }
        s += hops[i] + (i + 1 < hops.size() ? " -> " : "");
    }
    return s;
}

// "a, b, c and 12 more": a long list stays one short line.
std::string ShortList(const std::vector<std::string>& names, std::size_t shown = 5) {
    std::string s;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) s += (i ? ", " : "") + names[i];
    if (names.size() > shown) s += " and " + std::to_string(names.size() - shown) + " more";
    return s;
}

}  // namespace

namespace {

// A variant bundle: the base's assets, replaced where the variant has a file.
struct VariantBuild {
    std::string entry, base, where;
    // Points into the walked file list, as the file pointers in Plan do, so that list has to
    // outlive both and keep its size.
    std::map<std::string, const SourceFile*> replaced;  // asset path -> file
};

// Everything besides the files that shapes the output.
std::string SettingsOf(const ContentRules& rules, const BuildOptions& options) {
    std::string s;
    for (const auto& b : rules.bundles) s += "bundle " + b.name + " " + b.path + "\n";
    for (const auto& x : rules.excludes) s += "exclude " + x.path + "\n";
    for (const auto& [ext, type] : rules.types) s += "type " + ext + " " + std::to_string(static_cast<int>(type)) + "\n";
    for (const auto& v : rules.variants) s += "variant " + v.entry + " " + v.dir + "\n";
    s += "options " + std::to_string(options.refuseCycles) + " " + std::to_string(options.maxMergedBundles) + " " +
         std::to_string(options.maxMergedBytes) + " " + std::to_string(options.warnLargeMerges) + "\n";
    return s;
}

// What the build decides before it writes anything: which files are assets,
// which bundle each goes to, what needs what, the variant bundles.
struct Plan {
    const fs::path& src;
    const ContentRules& rules;
    BuildResult& result;
    std::string root;  // the content root below src, or "" for src itself
    // Variant folders hold replacements, not assets of their own.
    std::map<std::string, std::vector<const SourceFile*>> variantFiles;  // entry -> files
    std::vector<const SourceFile*> files;
    std::set<std::string> usedRules;  // "where" of every rule path that matched
    std::map<std::string, std::string> assetBundle;  // asset path -> bundle
    std::unordered_map<std::string, const SourceFile*> fileOf;
    AssetNames names;
    BuildCache* cache = nullptr;  // null: a full build
    std::string namesDigest;      // of every asset path, for the cached references
    Edges edges;  // dependencies, each edge with the references that make it
    std::vector<VariantBuild> variants;
    std::set<std::string> bundleNames;
    std::map<std::string, std::vector<std::string>> mergedInto;
};

// The walked files sorted into assets and variant replacements; excluded
// files are dropped.
void SortFiles(Plan& p, const SourceWalk& walk) {
    for (const SourceFile& f : walk.files) {
        const RuleMatch match = MatchRules(f.assetPath, p.rules);
        if (match.variant) {
            p.variantFiles[match.variant->entry].push_back(&f);
            p.usedRules.insert(match.variant->where + " " + match.variant->dir);
            continue;
        }
        for (const auto* x : match.excludes) p.usedRules.insert(x->where + " " + x->path);
        if (match.isAsset()) p.files.push_back(&f);
    }
}

// Every asset's bundle: the longest matching bundle rule, else by its folder
// below the content root. A rule that matches nothing is most likely a typo.
void AssignBundles(Plan& p) {
    std::unordered_map<std::string, std::string> folderBundles;
    auto bundleOf = [&](const std::string& path) -> std::string {
        const ContentRules::Bundle* best = nullptr;
        for (const auto& rule : p.rules.bundles)
            if (UnderPath(path, rule.path) && (!best || rule.path.size() > best->path.size())) best = &rule;
        if (best) {
            p.usedRules.insert(best->where + " " + best->path);
            return best->name;
        }
        std::string rest = !p.root.empty() && UnderPath(path, p.root) ? path.substr(p.root.size() + 1) : path;
        auto slash = rest.find('/');
        // A folder "v1.2" or a file "a.b.txt" names the bundle "v1.2.virel3d" / "a.b.virel3d".
        if (slash != std::string::npos) {
            // One folder, one name: worked out once per folder.
            auto [it, fresh] = folderBundles.try_emplace(rest.substr(0, slash));
            if (fresh) it->second = BundleFileName(it->first, (p.src / path).string(), true);
            return it->second;
        }
        auto dot = rest.rfind('.');
        return BundleFileName(dot == std::string::npos || dot == 0 ? rest : rest.substr(0, dot),
                              (p.src / path).string(), true);
    };
    for (const SourceFile* f : p.files) {
        p.assetBundle[f->assetPath] = bundleOf(f->assetPath);
        p.fileOf[f->assetPath] = f;
        p.names.Add(f->assetPath);
    }
    auto& warnings = p.result.warnings;
    for (const auto& r : p.rules.bundles)
        if (!p.usedRules.count(r.where + " " + r.path))
            warnings.push_back(r.where + ": bundle " + r.name + ": " + r.path + " matches no file");
    for (const auto& r : p.rules.excludes)
        if (!p.usedRules.count(r.where + " " + r.path))
            warnings.push_back(r.where + ": exclude " + r.path + " matches no file");
    for (const auto& r : p.rules.variants)
        if (!r.dir.empty() && !p.usedRules.count(r.where + " " + r.dir))
            warnings.push_back(r.where + ": variant " + r.entry + ": " + r.dir + " holds no file");
}

// The edges from bundle `from` that the scene or prefab `assetPath`, read
// from the source file `file`, makes by naming other assets. Unchanged
// files give the references the cache keeps instead of being read.
void ScanReferences(Plan& p, const std::string& assetPath, const SourceFile& file, const std::string& from) {
    const auto type = TypeOf(assetPath, p.rules);
    if (type != virel::AssetType::Scene && type != virel::AssetType::Prefab) return;
    std::vector<Reference> refs;
    if (const auto* cached = p.cache ? p.cache->References(file.assetPath, p.namesDigest) : nullptr) {
        refs = *cached;
    } else {
        if (!FindReferences(ReadText(file.disk), p.names, refs))
            throw std::runtime_error((p.src / assetPath).string() + ": not JSON");
        if (p.cache) p.cache->StoreReferences(file.assetPath, p.namesDigest, refs);
    }
    for (auto& ref : refs) {
        const std::string& to = p.assetBundle[ref.target];
        if (ref.target == assetPath || to == from) continue;
        p.edges[from][to].push_back({assetPath, std::move(ref)});
    }
}

// The variant bundles of the rules that name a folder, each replacing assets
// of its base bundle.
void PlanVariants(Plan& p) {
    for (const auto& [path, b] : p.assetBundle) p.bundleNames.insert(b);
    for (const auto& v : p.rules.variants) {
        if (v.dir.empty()) continue;
        if (std::any_of(p.variants.begin(), p.variants.end(), [&](const VariantBuild& x) { return x.entry == v.entry; }))
            throw std::runtime_error(v.where + ": variant " + v.entry + " is given a folder twice");
        VariantBuild vb{v.entry, "", v.where, {}};
        for (const auto& b : p.bundleNames)
            if (BaseOf(b) == BaseOf(v.entry)) vb.base = b;
        if (vb.base.empty())
            throw std::runtime_error(v.where + ": variant " + v.entry + ": no bundle named " + BaseOf(v.entry) +
                                     kExtension + " to vary");
        for (const SourceFile* f : p.variantFiles[v.entry]) {
            const std::string rel = f->assetPath.substr(v.dir.size() + 1);
            const std::string replaces = p.root.empty() ? rel : p.root + "/" + rel;
            auto it = p.assetBundle.find(replaces);
            if (it == p.assetBundle.end() || it->second != vb.base)
                throw std::runtime_error((p.src / f->assetPath).string() + ": variant " + v.entry + " has no asset " +
                                         replaces + " of " + vb.base + " to replace");
            vb.replaced[replaces] = f;
            // What a variant's scene or prefab names, its base needs.
            ScanReferences(p, replaces, *f, vb.base);
        }
        p.variants.push_back(std::move(vb));
    }
}

// Cycles: merged into the bundle whose name sorts first, or refused. A
// merge that takes in more than the limits allow is most likely one stray
// reference, so it fails (or, when asked, only warns) instead of silently
// making one huge bundle.
void MergeCycles(Plan& p, const BuildOptions& options) {
    std::vector<std::string> order(p.bundleNames.begin(), p.bundleNames.end());
    std::map<std::string, std::pair<std::size_t, std::uint64_t>> contents;  // bundle -> assets, bytes
    for (const auto& [path, b] : p.assetBundle) {
        contents[b].first += 1;
        contents[b].second += p.fileOf[path]->size;
    }
    for (const auto& group : Cycles(order, p.edges)) {
        const std::vector<std::string> hops = ShortestCycle(group, p.edges);
        const std::string cycle = CycleText(hops, true);
        if (options.refuseCycles)
            throw std::runtime_error("dependency cycle: " + cycle +
                                     "; put them in one bundle with a bundle rule or drop a reference");
        const std::string& into = group.front();
        std::size_t assets = 0;
        std::uint64_t bytes = 0;
        for (const auto& b : group) {
            assets += contents[b].first;
            bytes += contents[b].second;
        }
        const std::string size = std::to_string(group.size()) + " bundles (" + std::to_string(assets) + " assets, " +
                                 std::to_string(bytes) + " bytes)";
        const bool tooMany = options.maxMergedBundles > 0 && group.size() > options.maxMergedBundles;
        const bool tooBig = options.maxMergedBytes > 0 && bytes > options.maxMergedBytes;
        if (tooMany || tooBig) {
            const std::string why = "merging " + size + " into " + into + " exceeds the limit of " +
                                    (tooMany ? std::to_string(options.maxMergedBundles) + " bundles (--max-merge)"
                                             : std::to_string(options.maxMergedBytes) + " bytes (--max-merge-bytes)") +
                                    "; shortest cycle: " + cycle;
            if (!options.warnLargeMerges)
                throw std::runtime_error(why + "; drop a reference of the cycle, or raise the limit");
            p.result.warnings.push_back(why);
        }
        std::vector<std::string> merged(group.begin() + 1, group.end());
        for (const auto& m : merged) {
            p.mergedInto[into].push_back(m);
            for (const auto& v : p.variants)
                if (v.base == m)
                    throw std::runtime_error(v.where + ": variant " + v.entry + ": its base " + v.base +
                                             " is merged into " + into + " (" + cycle +
                                             "); vary " + into + " or drop a reference");
        }
        const std::set<std::string> members(merged.begin(), merged.end());
        for (auto& [path, b] : p.assetBundle)
            if (members.count(b)) b = into;
        // The note shows every hop, one a line when the way round is long.
        std::string full = CycleText(hops, false);
        if (hops.size() > 9) {
            full = std::to_string(hops.size() - 1) + " hops:";
            for (std::size_t i = 0; i < hops.size(); ++i) full += "\n    " + hops[i] + (i + 1 < hops.size() ? " ->" : "");
        }
        p.result.notes.push_back("merged " + ShortList(merged) + " into " + into + ", " + size +
                                 " in all, since bundles that need each other never unload; shortest cycle: " + full);
    }
    if (p.mergedInto.empty()) return;
    Edges merged;
    for (auto& [from, tos] : p.edges)
        for (auto& [to, reasons] : tos) {
            const std::string a = p.assetBundle[reasons.front().asset];
            const std::string b = p.assetBundle[reasons.front().reference.target];
            if (a != b) {
                auto& list = merged[a][b];
                list.insert(list.end(), reasons.begin(), reasons.end());
            }
        }
    p.edges = std::move(merged);
    p.bundleNames.clear();
    for (const auto& [path, b] : p.assetBundle) p.bundleNames.insert(b);
}

// Writes the planned bundles and the manifest into a staging folder and
// swaps it in as the output, filling the manifest and the result.
class OutputWriter {
public:
    OutputWriter(Plan& p, const fs::path& out) : p_(p), staged_(out) {
        for (const auto& left : staged_.removed())
            p.result.notes.push_back("removed " + left + ", left by a build that was stopped");
        // Rows: the bundles by name, then the variant bundles.
        std::vector<std::string> rows(p.bundleNames.begin(), p.bundleNames.end());
        for (const auto& v : p.variants) rows.push_back(v.entry);
        for (std::size_t i = 0; i < rows.size(); ++i) indexOf_[rows[i]] = static_cast<std::int32_t>(i);
    }

    void WriteBundles() {
        std::map<std::string, std::vector<std::string>> bundleAssets;
        for (const auto& [path, b] : p_.assetBundle) bundleAssets[b].push_back(path);
        for (const auto& name : p_.bundleNames) {
            BuiltBundle built;
            if (auto it = p_.mergedInto.find(name); it != p_.mergedInto.end()) built.merged = it->second;
            WriteBundle(name, bundleAssets[name], [&](const std::string& path) { return p_.fileOf[path]; }, name,
                        std::move(built));
        }
        // A variant bundle holds only what differs from its base and needs
        // the base for the rest.
        for (const auto& v : p_.variants) {
            BuiltBundle built;
            built.variantOf = v.base;
            std::vector<std::string> replaced;
            for (const auto& [path, file] : v.replaced) replaced.push_back(path);
            WriteBundle(v.entry, replaced, [&](const std::string& path) { return v.replaced.at(path); }, v.base,
                        std::move(built));
        }
    }

    // The manifest's variants, folders and assets, written as its bundle;
    // then the staging folder becomes the output.
    void WriteManifestAndCommit() {
        Manifest& m = p_.result.manifest;
        for (const auto& [f, b] : p_.assetBundle) {
            const auto slash = f.rfind('/');
            m.assets.push_back({indexOf_[b], dirIndex_[f.substr(0, slash)], f.substr(slash + 1)});
        }
        virel::BundleWriter manifestWriter;
        manifestWriter.AddText("Manifest.asset", m.ToJson(), virel::AssetType::Object);
        manifestWriter.WriteTo((staged_.dir() / kManifestBundle).string());
        made_.insert(kManifestBundle);
        // Bundle files left over from an earlier build would still be published.
        for (const auto& name : staged_.Commit(made_, reused_))
            if (EndsWith(name, kExtension))
                p_.result.warnings.push_back((staged_.out() / name).string() +
                                             " is not made by this build; remove it before publishing");
        if (p_.cache)
            for (auto& [name, bundle] : written_) p_.cache->StoreBundle(name, std::move(bundle));
    }

    // The manifest's active variants and folders, before any bundle row.
    void StartManifest() {
        std::set<std::string> dirSet;
        for (const auto& [f, b] : p_.assetBundle) dirSet.insert(f.substr(0, f.rfind('/')));
        Manifest& m = p_.result.manifest;
        // Bare names come first, then full entries, each once and in rule order: the rules hero.hd
        // and map.hd give hd, hero.hd, map.hd. Rules without a folder count too.
        for (const auto& v : p_.rules.variants) {
            const std::string variant = v.entry.substr(v.entry.find('.') + 1);
            if (std::find(m.activeVariants.begin(), m.activeVariants.end(), variant) == m.activeVariants.end())
                m.activeVariants.push_back(variant);
        }
        for (const auto& v : p_.rules.variants)
            if (std::find(m.activeVariants.begin(), m.activeVariants.end(), v.entry) == m.activeVariants.end())
                m.activeVariants.push_back(v.entry);
        m.dirs.assign(dirSet.begin(), dirSet.end());
        // The asset rows look their folder up with [], which would give 0 for an unknown one, so
        // this has to run before WriteManifestAndCommit.
        for (std::size_t i = 0; i < m.dirs.size(); ++i) dirIndex_[m.dirs[i]] = static_cast<std::int32_t>(i);
    }

private:
    void WriteBundle(const std::string& name, const std::vector<std::string>& assets,
                     const std::function<const SourceFile*(const std::string&)>& fileFor, const std::string& depsOf,
                     BuiltBundle built) {
        std::map<std::string, std::string> seenFileNames;
        std::vector<std::string> collisions;
        for (const auto& path : assets) {
            std::string leaf = Lower(path.substr(path.rfind('/') + 1));
            if (auto [it, fresh] = seenFileNames.emplace(leaf, path); !fresh && built.variantOf.empty())
                collisions.push_back(path + " and " + it->second);
            built.assets.push_back(path);
        }
        // A merged bundle can hold thousands of same-named assets: one line says so.
        if (!built.merged.empty() && !collisions.empty())
            p_.result.warnings.push_back(name + " (merged from " + std::to_string(built.merged.size() + 1) +
                                         " bundles): " + std::to_string(collisions.size()) +
                                         " assets share a file name with another (" + collisions.front() +
                                         (collisions.size() > 1 ? ", ..." : "") + "); load them by full path");
        else
            for (const auto& c : collisions)
                p_.result.warnings.push_back(name + ": " + c + " share a file name; load them by full path");
        BundleRef row;
        row.name = name;
        row.id = indexOf_[name];
        // An unchanged bundle keeps its file in OUT, neither read nor written.
        std::string key;
        if (p_.cache) {
            key = name + "\n";
            for (const auto& path : assets) {
                const SourceFile* f = fileFor(path);
                key += path + "\t" + std::to_string(static_cast<int>(TypeOf(path, p_.rules))) + "\t" +
                       p_.cache->Fingerprint(*f) + "\n";
            }
            key = Digest(key);
        }
        if (auto kept = p_.cache ? p_.cache->Reusable(name, key) : std::nullopt) {
            reused_.insert(name);
            row.len = kept->len;
            row.hash = kept->hash;
            ++p_.result.reused;
        } else {
            virel::BundleWriter writer;
            for (const auto& path : assets) {
                const SourceFile* f = fileFor(path);
                if (!writer.AddFile(path, TypeOf(path, p_.rules), f->disk, f->size))
                    throw std::runtime_error((p_.src / f->assetPath).string() + ": cannot be added to " + name);
            }
            std::uint32_t reg = CRC32::DefaultSeed;
            std::uint64_t size = 0;
            writer.WriteTo((staged_.dir() / name).string(), false, [&](const std::uint8_t* p, std::size_t n) {
                reg = CRC32::Update(reg, p, n);
                size += n;
            });
            made_.insert(name);
            row.len = static_cast<std::int64_t>(size);
            row.hash = Utility::CrcText(~reg);
            ++p_.result.written;
        }
        if (p_.cache) written_.push_back({name, {key, row.len, row.hash, 0}});
        built.name = name;
        built.size = static_cast<std::uint64_t>(row.len);
        if (auto it = p_.edges.find(depsOf); it != p_.edges.end())
            for (const auto& [d, reasons] : it->second) {
                row.deps.push_back(indexOf_[d]);
                built.deps.push_back(d);
            }
        if (!built.variantOf.empty()) {
            row.deps.push_back(indexOf_[built.variantOf]);
            built.deps.push_back(built.variantOf);
        }
        p_.result.manifest.bundles.push_back(std::move(row));
        p_.result.bundles.push_back(std::move(built));
    }

    Plan& p_;
    StagedOutput staged_;
    std::set<std::string> made_;
    std::set<std::string> reused_;  // kept from OUT as they are
    std::vector<std::pair<std::string, BuildCache::Bundle>> written_;
    std::map<std::string, std::int32_t> indexOf_;
    std::map<std::string, std::int32_t> dirIndex_;
};

}  // namespace

namespace {

// A digest of what a build starts from besides the settings: every walked
// file with its size and time, and the names in OUT.
std::string StateOf(const SourceWalk& walk, const fs::path& out) {
    std::string s;
    for (const SourceFile& f : walk.files)
        s += f.assetPath + "\t" + std::to_string(f.size) + "\t" + std::to_string(f.mtime) + "\n";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& n : names) s += "out\t" + n + "\n";
    return Digest(s);
}

// The result of the last build, read back from OUT's manifest and the
// cached report, when nothing changed since; false when OUT's manifest
// cannot be read (then the build runs).
bool ResultFromOutput(const fs::path& out, const BuildCache::Report& report, BuildResult& result) {
    std::string error;
    auto bundle = virel::AssetBundle::Open((out / kManifestBundle).string(), 0, &error);
    if (!bundle) return false;
    // Its JSON is parsed once, by the manifest reader.
    const virel::BundleEntry* entry = bundle->FindExact("Manifest.asset");
    const auto bytes = entry ? bundle->ReadPayload(*entry, &error) : std::vector<std::uint8_t>{};
    bundle->Unload(true);
    auto manifest = entry && error.empty()
                        ? Manifest::FromJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                        : std::nullopt;
    if (!manifest) return false;
    result.manifest = std::move(*manifest);
    const Manifest& m = result.manifest;
    std::vector<BuiltBundle> bundles(m.bundles.size());
    for (std::size_t i = 0; i < m.bundles.size(); ++i) {
        BuiltBundle& b = bundles[i];
        b.name = m.bundles[i].name;
        b.size = static_cast<std::uint64_t>(m.bundles[i].len);
        for (std::int32_t d : m.bundles[i].deps)
            if (d >= 0 && static_cast<std::size_t>(d) < m.bundles.size())
                b.deps.push_back(m.bundles[static_cast<std::size_t>(d)].name);
        if (auto it = report.variantOf.find(b.name); it != report.variantOf.end()) b.variantOf = it->second;
        if (auto it = report.merged.find(b.name); it != report.merged.end()) b.merged = it->second;
    }
    for (const AssetRef& a : m.assets)
        if (a.bundle >= 0 && static_cast<std::size_t>(a.bundle) < bundles.size() && a.dir >= 0 &&
            static_cast<std::size_t>(a.dir) < m.dirs.size())
            bundles[static_cast<std::size_t>(a.bundle)].assets.push_back(m.dirs[static_cast<std::size_t>(a.dir)] + "/" +
                                                                         a.name);
    // A variant bundle holds the assets it replaces, which the manifest does not place.
    for (auto& b : bundles)
        if (auto it = report.variantAssets.find(b.name); it != report.variantAssets.end()) b.assets = it->second;
    result.bundles = std::move(bundles);
    result.warnings.insert(result.warnings.end(), report.warnings.begin(), report.warnings.end());
    result.notes.insert(result.notes.end(), report.notes.begin(), report.notes.end());
    result.reused = result.bundles.size();
    return true;
}

}  // namespace

BuildResult BuildBundles(const fs::path& src, const fs::path& out, const ContentRules& rules, const BuildOptions& options) {
    std::error_code ec;
    if (!fs::is_directory(src, ec)) throw std::runtime_error(src.string() + " is not a directory");
    SourceWalk walk = WalkSourceTree(src, out);
    BuildResult result;
    result.warnings = walk.warnings;
    if (walk.files.empty()) result.warnings.push_back(src.string() + " holds no files to pack");
    const std::size_t fromWalk = result.warnings.size();

    // Nothing changed since the last build: OUT is what this one would write.
    std::optional<BuildCache> cache;
    if (options.useCache) {
        cache.emplace(out, src, SettingsOf(rules, options));
        if (auto report = cache->Unchanged(StateOf(walk, out))) {
            const auto removed = RemoveStaleStaging(out);
            if (ResultFromOutput(out, *report, result)) {
                for (const auto& left : removed)
                    result.notes.push_back("removed " + left + ", left by a build that was stopped");
                return result;
            }
            result.warnings.resize(fromWalk);
        }
    }

    Plan plan{src, rules, result};
    plan.root = fs::is_directory(src / kContentRoot, ec) ? kContentRoot : "";
    SortFiles(plan, walk);
    AssignBundles(plan);
    if (cache) {
        plan.cache = &*cache;
        std::string all;
        for (const SourceFile* f : plan.files) all += f->assetPath + "\n";
        plan.namesDigest = Digest(all);
        // Before the references are scanned: unchanged files bring their references.
        for (const SourceFile* f : plan.files) cache->Fingerprint(*f);
        for (const auto& [entry, files] : plan.variantFiles)
            for (const SourceFile* f : files) cache->Fingerprint(*f);
    }
    for (const SourceFile* f : plan.files) ScanReferences(plan, f->assetPath, *f, plan.assetBundle[f->assetPath]);
    PlanVariants(plan);
    MergeCycles(plan, options);

    const std::size_t planNotes = result.notes.size();
    OutputWriter writer(plan, out);
    writer.StartManifest();
    writer.WriteBundles();
    writer.WriteManifestAndCommit();
    if (cache) {
        BuildCache::Report report;
        report.warnings.assign(result.warnings.begin() + static_cast<std::ptrdiff_t>(fromWalk), result.warnings.end());
        report.notes.assign(result.notes.begin(), result.notes.begin() + static_cast<std::ptrdiff_t>(planNotes));
        for (const auto& b : result.bundles) {
            if (!b.variantOf.empty()) {
                report.variantOf[b.name] = b.variantOf;
                report.variantAssets[b.name] = b.assets;
            }
            if (!b.merged.empty()) report.merged[b.name] = b.merged;
        }
        cache->StoreState(StateOf(walk, out), std::move(report), {kManifestBundle});
        cache->Save();
    }
    return result;
}

}  // namespace pravel::tools
