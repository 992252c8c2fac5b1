#pragma once
// Publishing the smaller routes of a published folder: beside "ver" and the
// plain files, a zstd-compressed form of each file that shrinks by a useful
// margin, a delta from each earlier published folder's copy of a changed
// file, and the sidecar "ver.routes" that lists them (signed when the
// publication is). "ver", "res" and the plain files are not touched.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "update/RouteList.h"
#include "update/VFile.h"
#include "update/ZstdCodec.h"

namespace pravel {

class SigningKey;

struct RouteOptions {
    bool compress = true;
    int level = Zstd::kDefaultLevel;
    // Earlier published folders (their "ver" and files, or "res").
    std::vector<std::filesystem::path> patchFrom;
    const SigningKey* key = nullptr;
};

// A published folder read back: its version and records.
struct PublishedList {
    std::filesystem::path dir;
    std::int32_t version = 0;
    std::vector<VFile> records;

    static PublishedList Read(const std::filesystem::path& dir);
    const VFile* Find(std::string_view name) const;
};

// Writes dir/routes/ and dir/ver.routes for the list dir/ver (removing the
// ones of an earlier publication first); without compression and without
// earlier folders it only removes them. `progress` gets one line per file.
RouteList BuildRoutes(const std::filesystem::path& dir, const RouteOptions& options,
                      const std::function<void(const std::string&)>& progress = {});

// How a device that holds `device` (an earlier list) would update to
// `current`: one entry per file it downloads.
struct PlannedFile {
    std::string name;
    std::string route;  // "plain", "zstd" or "delta from vN"
    std::int64_t bytes = 0;
    std::int64_t plainBytes = 0;
};
std::vector<PlannedFile> PlanUpdate(const std::vector<VFile>& current, const RouteList* routes,
                                    const std::vector<VFile>& device);

}  // namespace pravel
