#pragma once
// A file the start-up found damaged is fetched at once, when a content server
// answers: the first server that serves it whole (its record's length and
// CRC-32 in the device's "ver" and, with signed content, its SHA-256 in the
// device's "ver.sig") gives it, and it is put beside "res" as a loose file,
// which opens before the damaged body and goes into "res" at the next merge.

#include <string>
#include <vector>

namespace pravel {

class ContentTrust;

// `fileURLs` is the file's URL on every server, in order; `trust` may be null
// (unsigned content). Blocks for at most `seconds`. Empty on success,
// otherwise why it was not repaired.
std::string RepairNow(const std::string& contentDir, const std::string& name, const std::vector<std::string>& fileURLs,
                      const ContentTrust* trust, double seconds);

}  // namespace pravel
