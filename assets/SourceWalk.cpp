/*
 * Turns a source directory into a list of files sorted by asset path, with warnings for entries
 * passed over and errors for entries that cannot be used. Walk reads one directory and hands its
 * entries to Visit, which records files and calls Walk again for folders, while a shared stack of
 * real folders exposes link loops. Visit reports a bad entry by throwing; Walk passes that on or,
 * with keepGoing, collects it and goes on to the next entry. A root that cannot be opened or read
 * throws in both modes.
 */
#include "assets/SourceWalk.h"

#include <limits.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "assets/ContentRules.h"

namespace fs = std::filesystem;

namespace pravel {

namespace {

// Compares whole path components, so "/a/bc" is not within "/a/b"; the root is within itself. Both
// paths must be canonical for the answer to mean anything.
bool Within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

// A name as printed: bytes that are not UTF-8 as \xNN.
std::string Shown(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // Tries 1 to 4 bytes until they form one valid character: c3 a9 passes at n = 2. If no
        // length does, a single byte is escaped and the search resumes at the next.
        std::size_t n = 1;
        while (n <= 4 && i + n <= s.size() && !NotUtf8(s.substr(i, n)).empty()) ++n;
        if (n <= 4 && i + n <= s.size()) {
            out += s.substr(i, n);
            i += n;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(s[i]));
            out += hex;
            ++i;
        }
    }
    return out;
}

class Walker {
public:
    Walker(const fs::path& root, const fs::path& skip, bool keepGoing) : root_(root), keepGoing_(keepGoing) {
        std::error_code ec;
        canonicalRoot_ = fs::canonical(root, ec);
        if (ec) throw std::runtime_error(root.string() + ": " + ec.message());
        // An empty or missing skip path leaves skip_ empty, which turns off the test in Visit.
        if (fs::exists(skip, ec)) skip_ = fs::canonical(skip, ec);
    }

    SourceWalk Run() {
        // PATH_MAX counts the terminating null, so a path of exactly that many bytes is already
        // too long.
        if (root_.string().size() >= PATH_MAX) throw std::runtime_error(root_.string() + ": path too long");
        std::vector<fs::path> open{canonicalRoot_};
        Walk(root_, "", open);
        // Walked in order of names, so mostly in order already.
        auto byPath = [](const SourceFile& a, const SourceFile& b) { return a.assetPath < b.assetPath; };
        // Name order and path order can differ: folder "a" is walked before "a-b", yet "a-b/y"
        // sorts before "a/x" because '-' is less than '/'.
        if (!std::is_sorted(walk_.files.begin(), walk_.files.end(), byPath))
            std::sort(walk_.files.begin(), walk_.files.end(), byPath);
        return std::move(walk_);
    }

private:
    // `rel` is the asset path of `dir` ("" for the root); `open` the real
    // folders being walked, outermost first, to catch a folder link loop.
    void Walk(const fs::path& dir, const std::string& rel, std::vector<fs::path>& open) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) throw std::runtime_error(dir.string() + ": " + std::strerror(errno));
        std::vector<std::pair<std::string, unsigned char>> entries;  // name, kind
        // readdir returns null both at the end and on failure; only errno, cleared beforehand,
        // tells them apart. It is saved below before closedir can change it.
        errno = 0;
        while (const dirent* e = ::readdir(d)) entries.emplace_back(e->d_name, e->d_type);
        const int readError = errno;
        if (readError) {
            ::closedir(d);
            throw std::runtime_error(dir.string() + ": " + std::strerror(readError));
        }
        std::sort(entries.begin(), entries.end());
        // Files are looked at relative to their open folder: no path lookup each.
        struct Closer {
            DIR* d;
            // The directory must stay open until the last Visit, which uses its descriptor, so one
            // descriptor is held for each level of depth.
            ~Closer() { ::closedir(d); }
        } closer{d};
        for (const auto& [name, kind] : entries) {
            try {
                Visit(dir, ::dirfd(d), name, kind, rel, open);
            } catch (const std::runtime_error& e) {
                // The innermost Walk catches first, so a bad entry deep in the tree costs only
                // itself and its siblings are still visited.
                if (!keepGoing_) throw;
                walk_.errors.push_back(e.what());
            }
        }
    }

    void Visit(const fs::path& dir, int dirFd, const std::string& leaf, unsigned char kind, const std::string& rel,
               std::vector<fs::path>& open) {
        std::error_code ec;
        // This also drops "." and "..", which would otherwise send the walk round in circles.
        if (leaf.empty() || leaf[0] == '.') return;
        if (rel.empty() && leaf == kDefaultRulesFile) return;
        const std::string path = rel.empty() ? leaf : rel + "/" + leaf;
        // Named in messages only: no path built for the files that are fine.
        struct Named {
            const fs::path& root;
            const std::string& path;
            std::string string() const { return (root / path).string(); }
        } shown{root_, path};
        // The manifest and the bundle index hold names as UTF-8 text.
        if (std::string why = NotUtf8(leaf); !why.empty())
            throw std::runtime_error(Shown(shown.string()) + ": the name is not UTF-8 (" + why +
                                     "); rename it");
        fs::path real = dir.native() + "/" + leaf;
        if (real.native().size() >= PATH_MAX)
            throw std::runtime_error(shown.string() + ": the path is too long (" +
                                     std::to_string(real.native().size()) +
                                     " bytes, the system takes fewer than " + std::to_string(PATH_MAX) +
                                     "); shorten its folders or its name");
        // Some file systems do not fill in the entry kind and give DT_UNKNOWN; then the file
        // itself is asked, without following a link.
        const bool link = kind == DT_LNK || (kind == DT_UNKNOWN && fs::is_symlink(fs::symlink_status(real, ec)));
        if (link) {
            // Read only to name the target in the message. canonical sets ec anew, so the test
            // below concerns the resolving alone.
            const fs::path target = fs::read_symlink(real, ec);
            fs::path resolved = fs::canonical(real, ec);
            if (ec)
                throw std::runtime_error(shown.string() + ": a symbolic link to " + target.string() +
                                         ", which does not exist");
            if (!Within(resolved, canonicalRoot_))
                throw std::runtime_error(shown.string() + ": a symbolic link to " + resolved.string() +
                                         ", outside the source tree " + canonicalRoot_.string() +
                                         " (links are followed only within the tree; copy the file in instead)");
            real = std::move(resolved);
        }
        // One look at the file gives its kind, size and time.
        struct stat st {};
        const bool known = (link ? ::stat(real.c_str(), &st) : ::fstatat(dirFd, leaf.c_str(), &st, 0)) == 0;
        // Saved at once, since the file system calls that follow may overwrite errno.
        const int statError = known ? 0 : errno;
        if (known && S_ISDIR(st.st_mode)) {
            // A folder reached without a link lies where its parent does.
            const fs::path canonicalDir = link ? fs::canonical(real, ec) : fs::path(open.back().native() + "/" + leaf);
            if (!skip_.empty() && canonicalDir == skip_) return;
            // Only the folders on the current path count: Assets/a/loop linking to Assets is a
            // loop, but a folder linked from two places is walked twice, its files listed under
            // both asset paths.
            if (std::find(open.begin(), open.end(), canonicalDir) != open.end())
                throw std::runtime_error(shown.string() + ": a symbolic link to " + canonicalDir.string() +
                                         ", a folder that contains it (a loop)");
            open.push_back(canonicalDir);
            try {
                // After a link, `real` is the target while `path` keeps the link's name, so disk
                // and asset path part ways from here down.
                Walk(real, path, open);
            } catch (...) {
                // With keepGoing the caller goes on using `open`; a folder left on it would report
                // false loops and give later siblings a wrong parent.
                open.pop_back();
                throw;
            }
            open.pop_back();
        } else if (known && S_ISREG(st.st_mode)) {
            if (rel.empty()) {
                // An asset path is "<dir>/<name>"; a file with no folder has none.
                walk_.warnings.push_back(path + ": skipped, a file directly in the source directory has no asset folder");
                return;
            }
            // Nanoseconds since the epoch: 5 s and 7 ns give 5000000007. The cast comes first so
            // that the product is computed in 64 bits.
            const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            walk_.files.push_back({path, real.native(), static_cast<std::uint64_t>(st.st_size), mtime});
        } else if (statError == ENAMETOOLONG) {
            throw std::runtime_error(shown.string() + ": the path is too long for the system; shorten it");
        } else {
            // Pipes and sockets end here, and so does an entry whose stat failed for another
            // reason, such as a file removed since the directory was read.
            walk_.warnings.push_back(path + ": skipped, not a regular file");
        }
    }

    fs::path root_;
    fs::path canonicalRoot_;
    fs::path skip_;
    bool keepGoing_;
    SourceWalk walk_;
};

}  // namespace

// Empty when all of `s` is valid UTF-8, also for an empty string; else the offset where the first
// bad character starts, not that of the bad byte inside it.
std::string NotUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the first byte give the length: c3 >> 5 is 6, so 2 bytes. A stray
        // continuation byte such as 80 gives 0 and is refused.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (n == 0 || i + n > s.size()) return "byte " + std::to_string(i);
        // The mask keeps the lead byte's value bits, 5, 4 or 3 of them for n = 2, 3 or 4. For c3
        // a9, 3 is shifted by 6 and joined with 29 hex to give e9.
        std::uint32_t cp = n == 1 ? c : c & (0x7f >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 0x2) return "byte " + std::to_string(i);
            cp = cp << 6 | (d & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // c0 80 decodes to 0, below the 0x80 that two bytes must at least hold, so it is refused
        // as overlong.
        if (cp < kLeast[n] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return "byte " + std::to_string(i);
        i += n;
    }
    return {};
}

SourceWalk WalkSourceTree(const fs::path& root, const fs::path& skip, bool keepGoing) {
    std::error_code ec;
    // A missing root also ends here, as is_directory then answers false; this throws whatever
    // keepGoing says.
    if (!fs::is_directory(root, ec)) throw std::runtime_error(root.string() + " is not a directory");
    return Walker(root, skip, keepGoing).Run();
}

}  // namespace pravel
