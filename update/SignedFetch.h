#pragma once
// The version request under trust: after the server's "ver" has been fetched
// into "ver.part", its sidecar "ver.sig" is fetched from the same server into
// "ver.sig.part" and checked against it and against the signed list already
// on the device. Only a list that passes replaces the device's "ver.sig"
// (and then, by the caller, "ver"); a refused one leaves the device as it was.

#include <cstdint>
#include <string>

#include "engine/Routine.h"
#include "update/ContentTrust.h"

namespace pravel {

struct SignedFetch {
    // In the content directory.
    static constexpr const char* kListPart = "ver.part";
    static constexpr const char* kSidecarPart = "ver.sig.part";

    // Fetches `sidecarURL` and checks it against savePath/ver.part; a list
    // older than `deviceVersion` is refused.
    static virel::Routine Fetch(const ContentTrust& trust, std::string sidecarURL, std::string savePath,
                                std::int32_t deviceVersion, TrustVerdict* verdict);
    // Replaces the device's "ver.sig" with the checked sidecar, durably.
    static void Accept(const std::string& savePath);
    // Removes what a refused or failed fetch left.
    static void Discard(const std::string& savePath);
};

}  // namespace pravel
