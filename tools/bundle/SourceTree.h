#pragma once
// The files of a content source tree, by asset path.
//
// Every regular file below the root is an asset (names starting with "."
// are skipped); its asset path is its path below the root with "/"
// separators, as written, never resolved through links. Symbolic links are
// followed only when they point inside the tree (a file or a folder of it);
// a link that leads outside the tree, that is dangling, or that makes a
// folder contain itself fails the walk with an error naming it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pravel::tools {

struct SourceFile {
    std::string assetPath;        // "Assets/HotUpdateResources/UI/icon.png"
    std::filesystem::path disk;   // where its bytes are read from
    std::uint64_t size = 0;
};

struct SourceWalk {
    std::vector<SourceFile> files;  // sorted by asset path, byte order
    std::vector<std::string> warnings;
};

// `skip` (when it exists) is left out: the output folder may lie inside the
// source tree. Throws std::runtime_error naming the path on failure.
SourceWalk WalkSourceTree(const std::filesystem::path& root, const std::filesystem::path& skip);

}  // namespace pravel::tools
