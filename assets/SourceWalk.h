#pragma once
// The files of a content source tree, by asset path: the one walk that both
// the bundle tool and development mode make, so they see the same assets.
//
// Every regular file below the root is an asset (names starting with "."
// are skipped, and so is the rules file quillan-bundle.rules at the root);
// its asset path is its path below the root with "/" separators, as
// written, never resolved through links. Symbolic links are followed only
// when they point inside the tree (a file or a folder of it). A link that
// leads outside the tree, that is dangling, or that makes a folder contain
// itself, a name that is not UTF-8 and a path longer than the system takes
// are errors naming the path.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pravel {

struct SourceFile {
    std::string assetPath;        // "Assets/HotUpdateResources/UI/icon.png"
    std::string disk;             // where its bytes are read from
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // last change, nanoseconds since the epoch
};

struct SourceWalk {
    std::vector<SourceFile> files;  // sorted by asset path, byte order
    std::vector<std::string> warnings;
    std::vector<std::string> errors;  // with `keepGoing` only
};

// `skip` (when it exists) is left out: the output folder may lie inside the
// source tree. Throws std::runtime_error naming the path at the first error,
// or with `keepGoing` leaves what is wrong out and lists it in `errors`.
SourceWalk WalkSourceTree(const std::filesystem::path& root, const std::filesystem::path& skip,
                          bool keepGoing = false);

// Why `name` is not UTF-8 (empty when it is).
std::string NotUtf8(const std::string& name);

}  // namespace pravel
