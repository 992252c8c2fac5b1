#include "update/SignedFetch.h"

#include "engine/web/WebRequest.h"
#include "update/FileIO.h"
#include "update/RetryPolicy.h"
#include "update/Versions.h"

namespace pravel {

virel::Routine SignedFetch::Fetch(const ContentTrust& trust, std::string sidecarURL, std::string savePath,
                                  std::int32_t deviceVersion, TrustVerdict* verdict) {
    const std::string part = savePath + kSidecarPart;
    auto request = virel::WebRequest::Get(sidecarURL);
    // A cache in front of the server must not pair a new list with an old sidecar.
    request->SetRequestHeader("Cache-Control", "no-cache");
    request->SetBodyToFile(part);
    RetryPolicy::Current().LimitRate(*request);
    request->Send();
    co_await request;
    std::string error = request->error();
    request->Dispose();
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
    WriteAtomically(savePath + SignedList::Filename, ReadWholeFile(savePath + kSidecarPart));
    RemoveFile(savePath + kSidecarPart);
}

void SignedFetch::Discard(const std::string& savePath) {
    RemoveFile(savePath + kSidecarPart);
    RemoveFile(savePath + kListPart);
}

}  // namespace pravel
