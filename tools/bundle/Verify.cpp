/*
 * Walks each bundle row of a manifest and gathers what is wrong as text lines, going on to the
 * next row after a problem instead of stopping. Verify first groups the assets by bundle, then
 * locates, measures, checksums and opens the bytes of each row, and last checks the variant names
 * and the dependency graph. CyclesOf works from the manifest alone, so a cycle is found even when
 * the files of its bundles are missing.
 */
#include "tools/bundle/Verify.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace pravel::tools {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Each bundle that reaches itself through its dependencies, with the way
// round ("a.virel3d -> b.virel3d -> a.virel3d"), once per cycle.
std::vector<std::string> CyclesOf(const Manifest& m) {
    const auto n = m.bundles.size();
    std::vector<int> state(n, 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::size_t> path;
    std::vector<std::string> out;
    std::function<void(std::size_t)> visit = [&](std::size_t v) {
        state[v] = 1;
        path.push_back(v);
        for (std::int32_t d : m.bundles[v].deps) {
            // An index outside 0..n-1 is skipped, since following it would read past the rows;
            // Verify reports it on its own.
            if (d < 0 || static_cast<std::size_t>(d) >= n) continue;
            const auto w = static_cast<std::size_t>(d);
            // A dependency still on the path closes a cycle, and the path from there on is the way
            // round. With row 0 "a" needing 1 and row 1 "b" needing 0, visit(1) finds 0 on the
            // path [0, 1] and writes "a -> b -> a".
            if (state[w] == 1) {
                std::string s;
                for (auto it = std::find(path.begin(), path.end(), w); it != path.end(); ++it)
                    s += m.bundles[*it].name + " -> ";
                out.push_back(s + m.bundles[w].name);
            } else if (state[w] == 0) {
                visit(w);
            }
        }
        path.pop_back();
        // Done differs from on the path, so a bundle that two others need is not mistaken for a
        // cycle.
        state[v] = 2;
    };
    for (std::size_t v = 0; v < n; ++v)
        if (state[v] == 0) visit(v);
    return out;
}

}  // namespace

VerifyReport Verify(const BuiltContent& content) {
    const Manifest& m = content.manifest();
    VerifyReport r;
    auto problem = [&](const std::string& bundle, const std::string& what) { r.problems.push_back(bundle + ": " + what); };
    std::map<std::string, std::vector<std::string>> placed;  // bundle -> asset paths
    for (const auto& [path, bundle] : content.assets()) placed[bundle].push_back(path);
    std::set<std::string> names;
    for (std::size_t i = 0; i < m.bundles.size(); ++i) {
        const BundleRef& b = m.bundles[i];
        ++r.bundles;
        if (!names.insert(b.name).second) problem(b.name, "listed twice in the manifest");
        for (std::int32_t d : b.deps)
            if (d < 0 || static_cast<std::size_t>(d) >= m.bundles.size())
                problem(b.name, "needs bundles[" + std::to_string(d) + "], which the manifest does not have");
        BundleFile where;
        if (!content.Find(b.name, where)) {
            problem(b.name, "missing (neither a file nor a member of res)");
            continue;
        }
        r.bytes += where.size;
        // The checksum is computed only when the length fits, so a wrong length gives one problem
        // and not two. Lower makes the hex digits compare without regard to case.
        if (static_cast<std::int64_t>(where.size) != b.len)
            problem(b.name, std::to_string(where.size) + " bytes, the manifest says " + std::to_string(b.len));
        else if (std::string crc = RangeCrc(where.path, where.offset, where.size); Lower(crc) != Lower(b.hash))
            problem(b.name, "CRC-32 " + crc + ", the manifest says " + b.hash);
        std::string error;
        auto bundle = virel::AssetBundle::Open(where.path.string(), where.offset, &error);
        if (!bundle) {
            problem(b.name, "does not open: " + error);
            continue;
        }
        for (const auto& path : placed[b.name]) {
            ++r.assets;
            if (!bundle->FindExact(path)) problem(b.name, "lacks " + path + ", which the manifest places in it");
        }
        bundle->Unload(true);
    }
    // Only entries with a dot name a bundle; one without a dot is a bare variant name and needs no
    // row.
    for (const std::string& v : m.activeVariants)
        if (v.find('.') != std::string::npos && !names.count(v))
            r.problems.push_back("activeVariants: " + v + " is no bundle of the manifest");
    for (const auto& cycle : CyclesOf(m))
        r.problems.push_back("dependency cycle: " + cycle + " (these bundles would never unload)");
    return r;
}

}  // namespace pravel::tools
