#pragma once
// The version request under trust: after the server's "ver" has been fetched
// into "ver.part", its sidecar "ver.sig" is fetched from the same server into
// "ver.sig.part" and checked against it and against the signed list already
// on the device. Only a list that passes replaces the device's "ver.sig"
// (and then, by the caller, "ver"); a refused one leaves the device as it was.

#include <string>

#include "engine/Routine.h"
#include "update/ContentTrust.h"

namespace pravel {

struct SignedFetch {
    // In the content directory.
    static constexpr const char* kListPart = "ver.part";
    static constexpr const char* kSidecarPart = "ver.sig.part";

    // Fetches `sidecarURL` and checks it against savePath/ver.part.
    static virel::Routine Fetch(const ContentTrust& trust, std::string sidecarURL, std::string savePath,
                                TrustVerdict* verdict);
    // Moves the checked sidecar over the device's "ver.sig".
    static void Accept(const std::string& savePath);
    // Removes what a refused or failed fetch left.
    static void Discard(const std::string& savePath);
};

}  // namespace pravel
