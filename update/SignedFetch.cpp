/*
 * Fetches the signature sidecar into a part file and has it checked against the version list the
 * caller has already put beside it. Accept or Discard follows the verdict: one puts the sidecar in
 * place, the other deletes both part files.
 */
#include "update/SignedFetch.h"

#include "update/FileIO.h"
#include "update/ListFetch.h"
#include "update/Versions.h"

namespace pravel {

// `trust` and `verdict` are used after the wait, so both must outlive the routine.
virel::Routine SignedFetch::Fetch(const ContentTrust& trust, std::string sidecarURL, std::string savePath,
                                  std::int32_t deviceVersion, TrustVerdict* verdict) {
    const std::string part = savePath + kSidecarPart;
    // No cache in front of the server may pair a new list with an old sidecar.
    ListFetchResult fetched;
    co_await FetchList(sidecarURL, part, &fetched);
    const std::string& error = fetched.error;
    if (!error.empty()) {
        RemoveFile(part);
        *verdict = TrustVerdict{TrustFailure::Unreadable, sidecarURL + ": " + error, {}};
        co_return;
    }
    std::optional<std::int32_t> device;
    if (deviceVersion >= 0) device = deviceVersion;
    *verdict = trust.CheckFiles(part, savePath + kListPart, ContentTrust::Now(), device);
}

void SignedFetch::Accept(const std::string& savePath) {
    // The part is removed only after the write, so a failed write leaves it there.
    WriteAtomically(savePath + SignedList::Filename, ReadWholeFile(savePath + kSidecarPart));
    RemoveFile(savePath + kSidecarPart);
}

void SignedFetch::Discard(const std::string& savePath) {
    RemoveFile(savePath + kSidecarPart);
    RemoveFile(savePath + kListPart);
}

}  // namespace pravel
