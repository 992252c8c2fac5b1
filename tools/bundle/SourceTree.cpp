/*
 * Lists the regular files below a source folder, each with its asset path, real location and size,
 * in an order that does not depend on the file system. One Walker does one walk: its constructor
 * resolves the root and the folder to skip, then Run recurses through Walk, which gathers files
 * and warnings in walk_. Symbolic links are followed only while they stay inside the root and do
 * not lead back into a folder being walked. Broken links and unreadable folders stop the walk with
 * an exception, while unusable entries only leave a warning.
 */
#include "tools/bundle/SourceTree.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace pravel::tools {

namespace {

// Compares whole path components, so "/src2" is not within "/src", while a root is within itself.
// Both paths must be canonical, or ".." and links would defeat the comparison.
bool Within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

class Walker {
public:
    Walker(const fs::path& root, const fs::path& skip) : root_(root) {
        std::error_code ec;
        canonicalRoot_ = fs::canonical(root, ec);
        if (ec) throw std::runtime_error(root.string() + ": " + ec.message());
        // The folder to skip need not exist; skip_ then stays empty and no folder is left out.
        if (fs::exists(skip, ec)) skip_ = fs::canonical(skip, ec);
    }

    SourceWalk Run() {
        std::vector<fs::path> open{canonicalRoot_};
        Walk(root_, "", open);
        // Walking each folder in name order does not sort the full paths: folder "a" comes before
        // "a-b", but "a-b/x" sorts before "a/x".
        std::sort(walk_.files.begin(), walk_.files.end(),
                  [](const SourceFile& a, const SourceFile& b) { return a.assetPath < b.assetPath; });
        return std::move(walk_);
    }

private:
    // `rel` is the asset path of `dir` ("" for the root); `open` the real
    // folders being walked, outermost first, to catch a folder link loop.
    void Walk(const fs::path& dir, const std::string& rel, std::vector<fs::path>& open) {
        std::error_code ec;
        std::vector<fs::directory_entry> entries;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
        // A listing error also ends the loop above, so this check keeps a partly read folder from
        // passing as complete.
        if (ec) throw std::runtime_error(dir.string() + ": " + ec.message());
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const auto& entry : entries) {
            const std::string leaf = entry.path().filename().string();
            // A leading dot leaves out a file, or a folder with everything below it.
            if (leaf.empty() || leaf[0] == '.') continue;
            const std::string path = rel.empty() ? leaf : rel + "/" + leaf;
            // Messages use the path under the root as given, since below a followed link
            // entry.path() lies in the link's target.
            const fs::path shown = root_ / path;
            fs::path real = entry.path();
            if (entry.is_symlink(ec)) {
                const fs::path target = fs::read_symlink(entry.path(), ec);
                real = fs::canonical(entry.path(), ec);
                if (ec)
                    throw std::runtime_error(shown.string() + ": a symbolic link to " + target.string() +
                                             ", which does not exist");
                if (!Within(real, canonicalRoot_))
                    throw std::runtime_error(shown.string() + ": a symbolic link to " + real.string() +
                                             ", outside the source tree " + canonicalRoot_.string() +
                                             " (links are followed only within the tree; copy the file in instead)");
            }
            const fs::file_status st = fs::status(real, ec);
            if (fs::is_directory(st)) {
                const fs::path canonicalDir = fs::canonical(real, ec);
                if (!skip_.empty() && canonicalDir == skip_) continue;
                // Only the folders now open are compared, not every folder seen. A folder reached
                // both directly and by a link is therefore walked twice, and its files are listed
                // under both asset paths.
                if (std::find(open.begin(), open.end(), canonicalDir) != open.end())
                    throw std::runtime_error(shown.string() + ": a symbolic link to " + canonicalDir.string() +
                                             ", a folder that contains it (a loop)");
                open.push_back(canonicalDir);
                Walk(real, path, open);
                // Without this, a later link to a finished sibling folder would be taken for a
                // loop.
                open.pop_back();
            } else if (fs::is_regular_file(st)) {
                if (rel.empty()) {
                    // An asset path is "<dir>/<name>"; a file with no folder has none.
                    walk_.warnings.push_back(path + ": skipped, a file directly in the source directory has no asset folder");
                    continue;
                }
                const auto size = fs::file_size(real, ec);
                if (ec) throw std::runtime_error(shown.string() + ": " + ec.message());
                walk_.files.push_back({path, real, size});
            } else {
                walk_.warnings.push_back(path + ": skipped, not a regular file");
            }
        }
    }

    fs::path root_;
    fs::path canonicalRoot_;
    fs::path skip_;
    SourceWalk walk_;
};

}  // namespace

SourceWalk WalkSourceTree(const fs::path& root, const fs::path& skip) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw std::runtime_error(root.string() + " is not a directory");
    return Walker(root, skip).Run();
}

}  // namespace pravel::tools
