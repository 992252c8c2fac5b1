/*
 * Cleans a content directory by file name alone, with the listed records saying which directories
 * to visit and which files to spare, so it must not run while a download or rewrite still uses
 * such a file.
 */
#include "update/StaleFiles.h"

#include <set>
#include <string>

#include "update/VDisk.h"
#include "update/Versions.h"

namespace pravel {

namespace fs = std::filesystem;

namespace {

// 14 characters are 8 digits plus the 6 of ".apply": "1a2b3c4d.apply" is cut to "1a2b3c4d" and
// passes.
bool TemporaryName(std::string name) {
    // A decoded route's output ("<CRC-32>.apply") counts as one too.
    if (name.size() == 14 && name.ends_with(".apply")) name.resize(8);
    if (name.size() != 8) return false;
    for (char c : name)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

int RemoveStaleFiles(const fs::path& dir, const std::vector<VFile>& listed) {
    std::set<std::string> names;
    std::set<fs::path> dirs{dir};
    for (const VFile& r : listed) {
        names.insert(r.name);
        // Just the direct parent is added: "maps/eu/a.bin" gives maps/eu but not maps, and the
        // walk below does not descend.
        fs::path sub = fs::path(r.name).parent_path();
        if (!sub.empty()) dirs.insert(dir / sub);
    }
    int removed = 0;
    std::error_code ec;
    std::string part = std::string(Versions::Dataname) + VDisk::kPartSuffix;
    if (fs::remove(dir / part, ec)) ++removed;
    for (const fs::path& d : dirs) {
        for (auto it = fs::directory_iterator(d, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::string rel = fs::relative(it->path(), dir, ec).generic_string();
            if (!TemporaryName(it->path().filename().string()) || names.count(rel)) continue;
            std::error_code rm;
            if (fs::remove(it->path(), rm)) ++removed;
        }
        ec.clear();
    }
    return removed;
}

}  // namespace pravel
