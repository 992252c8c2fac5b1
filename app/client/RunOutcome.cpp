/*
 * Renders a run's result as one line of JSON, deriving the outcome word from the exit code so that
 * the two cannot disagree.
 */
#include "app/client/RunOutcome.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/client/ExitCodes.h"

namespace quillan_client {

const char* OutcomeName(int exitCode) {
    switch (exitCode) {
        case kExitOk: return "updated";
        case kExitFailure: return "quit";
        case kExitUsage: return "usage";
        case kExitTimeout: return "timeout";
        case kExitGameFailed: return "game-failed";
        case kExitUpdateFailed: return "update-failed";
        case kExitNeedsAnswer: return "needs-answer";
        case kExitVerifiedOffline: return "verified-offline";
        // A code with no name of its own, say 42, still gets a word.
        default: return "failed";
    }
}

std::string OutcomeJson(const RunOutcome& outcome) {
    // Keeps the keys in the order they are added; the plain json type would sort them.
    nlohmann::ordered_json j;
    j["outcome"] = OutcomeName(outcome.exitCode);
    j["exitCode"] = outcome.exitCode;
    j["versionBefore"] = outcome.versionBefore;
    j["versionAfter"] = outcome.versionAfter;
    j["bytes"] = outcome.bytes;
    // Rounded to milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
    j["seconds"] = std::round(outcome.seconds * 1000) / 1000;
    return j.dump();
}

}  // namespace quillan_client
