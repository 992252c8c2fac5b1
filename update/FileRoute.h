#pragma once
// The route a download takes to one content file: the plain file, or a zstd
// frame from "ver.routes" (the compressed form, or a delta from the copy the
// device holds in "res") that is fetched in its place and decoded into the
// file. The frame is verified by its own length and CRC-32 like any
// download; the decoded file by the record's CRC-32 (and signed SHA-256)
// before it is moved into place. A route that fails gives way to the plain
// file once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "update/RouteList.h"
#include "update/VFile.h"

namespace pravel {

struct FileRoute {
    std::string label;  // "zstd" or "delta from vN", for the log
    std::string objectPath;  // relative to the directory of "ver" on the server
    RouteObject object;
    // The plain file, taken when the route fails.
    std::string plainUrl;
    std::vector<std::string> plainUrls;
    std::int64_t len = 0;
    std::string hash;
    std::string sha256;
    // A delta's base: its body inside the data file.
    std::string basePath;
    std::int64_t baseOffset = 0;

    // Where the decoded file is written before it is moved to `savePath`
    // (a name the clean-up of stale temporary files knows).
    std::string ApplyPath(const std::string& savePath) const;
    // Decodes the verified frame at `frame` into `savePath` (through
    // ApplyPath), checks it and removes the frame. IOException (the output
    // removed, the frame kept) when it fails.
    void Apply(const std::string& frame, const std::string& savePath) const;
};

// The cheapest route `routes` offers for `record` on this device: a delta
// whose base the device holds in the data file `dataPath` (its record there
// has the base's length and CRC-32), else the compressed form; null for the
// plain file.
std::shared_ptr<FileRoute> ChooseRoute(const RouteList& routes, const VFile& record, const std::string& dataPath);

}  // namespace pravel
