#include "update/FileRoute.h"

#include <filesystem>

#include "update/MappedRegion.h"
#include "update/Utility.h"
#include "update/Versions.h"
#include "update/ZstdCodec.h"

namespace pravel {

namespace fs = std::filesystem;

std::string FileRoute::ApplyPath(const std::string& savePath) const {
    return fs::path(savePath).parent_path().string() + "/" + hash + ".apply";
}

void FileRoute::Apply(const std::string& frame, const std::string& savePath) const {
    const std::string out = ApplyPath(savePath);
    try {
        MappedRegion base;
        if (object.delta) base = MappedRegion(basePath, baseOffset, object.baseLength);
        Zstd::Decoded result = Zstd::Decode(frame, base, out, len, !sha256.empty());
        if (!EqualsIgnoreCase(result.crc32, hash))
            throw IOException("the " + label + " route gives CRC-32 " + result.crc32 + ", not " + hash);
        if (!sha256.empty() && result.sha256 != sha256)
            throw IOException("the " + label + " route gives a file that is not the signed one");
        RenameFile(out, savePath);
    } catch (...) {
        RemoveFile(out);
        throw;
    }
    RemoveFile(frame);
}

std::shared_ptr<FileRoute> ChooseRoute(const RouteList& routes, const VFile& record, const std::string& dataPath) {
    const RoutedFile* file = routes.Find(record.name);
    // A sidecar entry of another copy of the file is of no use.
    if (!file || file->length != record.len || !EqualsIgnoreCase(file->crc32, record.hash)) return nullptr;
    const VFile* held = Versions::disk().GetFile(record.name);
    // The device's record must name the base exactly. Its bytes are not read
    // here (a second read of a large file): a damaged body decodes to a file
    // whose CRC-32 is wrong, and the file then travels plain.
    auto holdsBase = [&](const RouteObject& o) {
        return held && held->name == record.name && held->len == o.baseLength &&
               EqualsIgnoreCase(held->hash, o.baseCrc32);
    };
    const RouteObject* best = file->Cheapest(holdsBase);
    if (!best) return nullptr;
    auto route = std::make_shared<FileRoute>();
    route->object = *best;
    route->objectPath = RouteList::ObjectPath(*file, *best);
    route->label = best->delta ? "delta from v" + std::to_string(best->baseVersion) : "zstd";
    if (best->delta) {
        route->basePath = dataPath;
        route->baseOffset = held->offset;
    }
    return route;
}

}  // namespace pravel
