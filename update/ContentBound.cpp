/*
 * Computes the version floor by reading the plain list first and letting the signed sidecar only
 * raise it.
 */
#include "update/ContentBound.h"

#include <algorithm>

#include "update/FileIO.h"
#include "update/SignedList.h"
#include "update/Versions.h"

namespace pravel {

std::int32_t DeviceContentVersion(const std::string& contentDir) {
    std::int32_t version = Versions::LoadVersion(contentDir + Versions::Filename);
    const std::string sidecar = contentDir + SignedList::Filename;
    std::int64_t size = FileLength(sidecar);
    // An absent, empty or oversized sidecar is passed over before its bytes are loaded, and the
    // list's version then stands alone.
    if (size > 0 && size <= SignedList::kMaxSize) {
        try {
            version = std::max(version, SignedList::Parse(ReadWholeFile(sidecar)).version);
        } catch (const std::exception&) {
            // An unreadable sidecar bounds nothing; the list's version still does.
        }
    }
    return version;
}

}  // namespace pravel
