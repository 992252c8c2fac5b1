#pragma once
// Why an update pass stopped: the kind of failure and the file concerned,
// and the prompt text that tells the player about it.

#include <string>

namespace pravel {

enum class FailureKind {
    Network,       // no connection, a broken or stalled transfer
    Server,        // the server answered with an error status
    Storage,       // the device could not write, move or keep a file
    Verification,  // the file arrived but its length or checksum is wrong
};

struct UpdateFailure {
    FailureKind kind = FailureKind::Network;
    std::string file;    // name as in the version list ("ver" for the list itself)
    std::string detail;  // the underlying error text, for the log
};

// "network", "server", "storage", "verification": for log lines.
const char* FailureKindName(FailureKind kind);
// The kind of a failed HTTP request: an error status is the server's
// answer, anything else (refused, reset, time-out) the network's.
FailureKind RequestFailureKind(long httpStatus);
// Whether a request's error says it never reached the server (refused, no
// route, the name not resolved), as opposed to a transfer that broke off.
bool IsConnectFailure(const std::string& error);
// The prompt when the version list could not be fetched: a short reason the
// player can act on (the library's text and the URL go to the log).
std::string VersionFailurePromptText(FailureKind kind);
// The player's prompt: names the file and what went wrong, and what to do.
std::string FailurePromptText(const UpdateFailure& failure);

}  // namespace pravel
