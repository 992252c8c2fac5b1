#pragma once
// Leftovers of earlier passes in the content directory: temporary download
// files (named by a checksum text) of versions no longer listed.

#include <filesystem>
#include <vector>

#include "update/VFile.h"

namespace pravel {

// Removes, in `dir` and in the directories of the listed names, every file
// named like a temporary download (8 hexadecimal digits) that is not itself
// a listed name, and a data-file rewrite left behind ("res.part"). Returns
// how many were removed; failures are skipped.
int RemoveStaleFiles(const std::filesystem::path& dir, const std::vector<VFile>& listed);

}  // namespace pravel
