/*
 * Looks the bundle up in the version list, then compares the length and finally the CRC-32, so the
 * body is read only when the cheaper checks pass, and the first mismatch comes back as text.
 */
#include "update/DeviceRecordCheck.h"

#include "update/FileIO.h"
#include "update/Sha256.h"
#include "update/Utility.h"
#include "update/Versions.h"

namespace pravel {

std::string CheckDeviceRecord(const std::string& contentDir, const std::string& bundleName, const std::string& url) {
    const std::string listPath = contentDir + Versions::Filename;
    if (!IsFile(listPath)) return {};
    std::vector<VFile> list;
    try {
        list = Versions::ReadVersions(listPath);
    } catch (const std::exception& e) {
        return "the device's version list cannot be read: " + std::string(e.what());
    }
    const VFile* record = nullptr;
    // The scan does not stop at a match, so when a name is listed twice the last record counts.
    for (const VFile& f : list)
        if (f.name == bundleName) record = &f;
    if (!record) return bundleName + " has no record in the device's version list";
    Versions::BundleLocation where = Versions::LocateBundle(url);
    if (where.len != record->len)
        return bundleName + " at " + where.path + " is " + std::to_string(where.len) + " bytes, its record " +
               std::to_string(record->len);
    try {
        File file = File::OpenRead(where.path);
        // The range starts at the bundle's offset, so a body inside a larger file is hashed
        // without its neighbours.
        std::string crc = DigestRange(file, static_cast<std::int64_t>(where.offset), where.len).crc32;
        if (!EqualsIgnoreCase(crc, record->hash))
            return bundleName + " at " + where.path + " has the CRC-32 " + crc + ", its record " + record->hash;
    } catch (const IOException& e) {
        return e.what();
    }
    return {};
}

}  // namespace pravel
