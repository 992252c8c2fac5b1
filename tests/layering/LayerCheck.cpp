#include "tests/layering/LayerCheck.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace quillan::layering {
namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string folder;  // "-" for a group of libraries with no folder of its own
    // Names as the table gives them: they may repeat, name a group, or have no layer line of their
    // own.
    std::vector<std::string> deps;
};

struct Graph {
    std::vector<std::string> order;
    // Pairs of (user, used). The direction counts: "low high" excuses low using high, not the
    // reverse.
    std::set<std::pair<std::string, std::string>> exceptions;
    std::map<std::string, Layer> layers;
};

// True for the folder itself or a path inside it. The '/' test keeps "apple/x" out of "app", and
// the strict size test keeps that index inside the string.
bool Under(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

Graph Parse(const std::string& text, std::vector<Finding>& findings) {
    Graph g;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind;
        // Blank lines and '#' comments still count in number, so a finding's line matches the
        // text.
        if (!(words >> kind) || kind[0] == '#') continue;
        std::vector<std::string> rest;
        for (std::string w; words >> w;) rest.push_back(w);
        if (kind == "order") {
            // A second order line replaces the first.
            g.order = rest;
        } else if (kind == "exception" && rest.size() == 2) {
            g.exceptions.insert({rest[0], rest[1]});
        } else if (kind == "layer" && rest.size() >= 2) {
            // Layer lines with the same name merge: the last folder wins, the deps add up.
            Layer& layer = g.layers[rest[0]];
            layer.folder = rest[1];
            layer.deps.insert(layer.deps.end(), rest.begin() + 2, rest.end());
        } else {
            findings.push_back({"layers:" + std::to_string(number), "unreadable line \"" + line + "\""});
        }
    }
    return g;
}

// The libraries a layer uses, through groups with no folder (the client's
// set): each with a folder of its own.
std::set<std::string> DirectUses(const Graph& g, const std::string& name) {
    std::set<std::string> out, seen;
    // The name must be a recorded layer, or at() throws. Callers pass keys of g.layers or results
    // of this function, which are such keys.
    std::vector<std::string> todo(g.layers.at(name).deps);
    while (!todo.empty()) {
        std::string dep = todo.back();
        todo.pop_back();
        auto it = g.layers.find(dep);
        // Names without a layer line are dropped here. The seen set also ends the loop when groups
        // refer to each other.
        if (it == g.layers.end() || !seen.insert(dep).second) continue;
        if (it->second.folder == "-")
            todo.insert(todo.end(), it->second.deps.begin(), it->second.deps.end());
        else
            out.insert(dep);
    }
    return out;
}

// Follows DirectUses to its end, so a layer two links away counts too. A name is queued only when
// first added to out, which ends the walk on cyclic links; the starting layer appears in the
// result only if a cycle leads back to it.
std::set<std::string> AllUses(const Graph& g, const std::string& name) {
    std::set<std::string> out;
    std::vector<std::string> todo{name};
    while (!todo.empty()) {
        std::string next = todo.back();
        todo.pop_back();
        for (const auto& dep : DirectUses(g, next))
            if (out.insert(dep).second) todo.push_back(dep);
    }
    return out;
}

// Position of the folder in the order (the longest entry it lies under).
int Rank(const Graph& g, const std::string& folder) {
    // Stays -1 when no entry covers the folder, which ranks it before all the listed ones.
    int best = -1;
    size_t length = 0;
    for (size_t i = 0; i < g.order.size(); ++i)
        if (Under(folder, g.order[i]) && g.order[i].size() >= length) {
            best = static_cast<int>(i);
            length = g.order[i].size();
        }
    return best;
}

// The layer whose folder holds the path (the longest match), or "".
std::string Owner(const Graph& g, const std::string& path) {
    std::string best;
    size_t length = 0;
    // Layers come in name order and only a longer folder replaces the best, so of two layers with
    // the same folder the first by name is the owner.
    for (const auto& [name, layer] : g.layers)
        if (layer.folder != "-" && Under(path, layer.folder) && layer.folder.size() > length) {
            best = name;
            length = layer.folder.size();
        }
    return best;
}

// Looks at direct uses only, so an upward link is reported for the layer that makes it and not
// again for those that reach it indirectly.
void CheckLinks(const Graph& g, std::vector<Finding>& findings) {
    for (const auto& [name, layer] : g.layers) {
        if (layer.folder == "-") continue;
        int own = Rank(g, layer.folder);
        for (const auto& dep : DirectUses(g, name)) {
            int used = Rank(g, g.layers.at(dep).folder);
            // With "order low high top", low has rank 0 and high 1, so low using high is reported.
            // Equal ranks pass: layers under one entry of the order may link each other.
            if (used > own && !g.exceptions.count({name, dep}))
                findings.push_back({name, "uses " + dep + " (" + g.layers.at(dep).folder +
                                              "/), which comes after " + layer.folder +
                                              "/ in the layer order"});
        }
    }
}

// Whether a path has a ".." step.
bool StepsUp(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// The file an include names, relative to the source root, as the compiler
// finds it: a quoted include first beside the including file, then (like an
// angle include) below the include roots, whose folders are links to the
// source folders of the same name. Links inside the tree are followed, so
// the result is the file's real place. Empty for a file outside the tree.
std::string Resolve(const fs::path& root, const fs::path& includer, const std::string& target, bool quoted) {
    const fs::path beside = (includer.parent_path() / target).lexically_normal();
    fs::path found = quoted && fs::exists(root / beside) ? beside : fs::path(target).lexically_normal();
    std::error_code error;
    if (fs::exists(root / found, error)) {
        const fs::path real = fs::canonical(root / found, error);
        if (!error) found = real.lexically_relative(fs::canonical(root));
    }
    if (found.empty() || StepsUp(found)) return "";
    return found.generic_string();
}

void CheckIncludes(const fs::path& root, const Graph& g, std::vector<Finding>& findings) {
    // Folders an include may name: every recorded one, every entry of the
    // order, and the tests' and benchmarks' own.
    std::vector<std::string> known(g.order);
    known.push_back("tests");
    known.push_back("bench");
    for (const auto& [name, layer] : g.layers)
        if (layer.folder != "-") known.push_back(layer.folder);
    std::map<std::string, std::set<std::string>> allowed;  // layer -> folders it may include
    for (const auto& [name, layer] : g.layers) {
        if (layer.folder == "-") continue;
        auto& folders = allowed[name];
        folders.insert(layer.folder);
        for (const auto& dep : AllUses(g, name)) folders.insert(g.layers.at(dep).folder);
    }
    static const std::regex include(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::vector<fs::path> files;
    for (const auto& [name, layer] : g.layers) {
        if (layer.folder == "-" || !fs::is_directory(root / layer.folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / layer.folder)) {
            auto ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".inc"))
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const auto& file : files) {
        const fs::path relativePath = fs::relative(file, root);
        const std::string relative = relativePath.generic_string();
        std::string owner = Owner(g, relative);
        if (owner.empty()) continue;
        const std::string& ownFolder = g.layers.at(owner).folder;
        std::ifstream in(file);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const bool quoted = m[1] == "\"";
            const std::string target = m[2];
            const std::string where = relative + ":" + std::to_string(number);
            const std::string resolved = Resolve(root, relativePath, target, quoted);
            // A step up hides what a file uses: every include names its file
            // from the root of the folder's library (or from beside it, down).
            if (StepsUp(target))
                findings.push_back({where, ownFolder + "/ may not include \"" + target +
                                               "\" (an include may not step up with \"..\"" +
                                               (resolved.empty() ? "" : "; it names " + resolved) + ")"});
            // An angle include names a project file only if the tree has it
            // (<net/if.h> is the system's); a quoted one that names a known
            // folder counts even when the file is made in the build tree.
            if (resolved.empty() || (!quoted && !fs::exists(root / resolved))) continue;
            std::string folder;  // the longest known folder the include reaches
            for (const auto& k : known)
                if (Under(resolved, k) && k.size() > folder.size()) folder = k;
            if (folder.empty()) continue;  // not a file of the project's folders
            const auto& mine = allowed.at(owner);
            bool ok = std::any_of(mine.begin(), mine.end(),
                                  [&](const std::string& f) { return Under(folder, f) || Under(f, folder); });
            // A folder of the order that holds several layers (app/) is fine
            // only through one of them, which the longest match picked.
            if (!ok)
                findings.push_back({where, ownFolder + "/ may not include \"" + target + "\" (" + owner +
                                               " does not use " + folder + "/)"});
        }
    }
}

}  // namespace

std::vector<Finding> Check(const fs::path& sourceRoot, const std::string& layersText) {
    std::vector<Finding> findings;
    Graph g = Parse(layersText, findings);
    // The checks still run: without an order all ranks are -1, so no link counts as upward, while
    // includes are still compared with the links.
    if (g.order.empty()) findings.push_back({"layers", "no \"order\" line"});
    CheckLinks(g, findings);
    CheckIncludes(sourceRoot, g, findings);
    return findings;
}

}  // namespace quillan::layering
