#include "update/UpdateFailure.h"

#include "update/UpdateTexts.h"

namespace pravel {

const char* FailureKindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::Network: return "network";
        case FailureKind::Server: return "server";
        case FailureKind::Storage: return "storage";
        case FailureKind::Verification: return "verification";
    }
    return "unknown";
}

FailureKind RequestFailureKind(long httpStatus) {
    // A status of 404 or 503 gives Server; 0, as when no answer came, gives Network.
    return httpStatus >= 400 ? FailureKind::Server : FailureKind::Network;
}

bool IsConnectFailure(const std::string& error) {
    for (const char* start : {"connection refused", "cannot connect", "name not resolved"})
        if (error.rfind(start, 0) == 0) return true;
    return false;
}

std::string VersionFailurePromptText(FailureKind kind) {
    switch (kind) {
        case FailureKind::Server: return UpdateTexts::Get("list.server");
        case FailureKind::Storage: return UpdateTexts::Get("list.storage");
        case FailureKind::Verification: return UpdateTexts::Get("list.verification");
        case FailureKind::Network: break;
    }
    return UpdateTexts::Get("list.network");
}

std::string FailurePromptText(const UpdateFailure& failure) {
    const std::string& f = failure.file;
    switch (failure.kind) {
        case FailureKind::Network: return UpdateTexts::Get("file.network", {f});
        case FailureKind::Server: return UpdateTexts::Get("file.server", {f});
        case FailureKind::Storage: return UpdateTexts::Get("file.storage", {f});
        case FailureKind::Verification: return UpdateTexts::Get("file.verification", {f});
    }
    return UpdateTexts::Get("file.other", {f});
}

}  // namespace pravel
