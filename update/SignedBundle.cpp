/*
 * Looks the bundle up in the device's trusted list, then compares the length and SHA-256 of the
 * bytes at its location with that entry, reporting the first mismatch as text.
 */
#include "update/SignedBundle.h"

#include "update/ContentTrust.h"
#include "update/FileIO.h"
#include "update/Sha256.h"
#include "update/Versions.h"

namespace pravel {

std::string CheckSignedBundle(const ContentTrust& trust, const std::string& contentDir, const std::string& bundleName,
                              const std::string& url) {
    auto list = trust.DeviceList(contentDir + SignedList::Filename);
    if (!list) return "the content on the device has no trusted signed list (" + contentDir + SignedList::Filename + ")";
    const SignedFile* entry = list->Find(bundleName);
    if (!entry) return bundleName + " is not in the signed list";
    Versions::BundleLocation where = Versions::LocateBundle(url);
    // The cheap length test comes first, so a bundle of the wrong size is refused without reading
    // it.
    if (where.len != entry->len)
        return bundleName + " at " + where.path + " is not the length of its signed record";
    try {
        File file = File::OpenRead(where.path);
        if (DigestRange(file, static_cast<std::int64_t>(where.offset), where.len).sha256 != entry->sha256)
            return bundleName + " at " + where.path + " does not match its signed SHA-256";
    } catch (const IOException& e) {
        // A missing or short file becomes a returned reason too, so callers have one result to
        // test.
        return e.what();
    }
    return {};
}

}  // namespace pravel
