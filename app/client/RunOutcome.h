#pragma once
// quillan --json: the run's outcome as one line of JSON, the last line on
// standard output, for launchers and CI:
//   {"outcome":"updated","exitCode":0,"versionBefore":1,"versionAfter":2,"bytes":123,"seconds":1.5}

#include <cstdint>
#include <string>

namespace quillan_client {

struct RunOutcome {
    int exitCode = 0;
    int versionBefore = -1;  // the device's content version; -1: none
    int versionAfter = -1;
    std::int64_t bytes = 0;  // what the update's downloads set out to fetch
    double seconds = 0;
};

// The word for an exit code ("updated", "quit", "usage", "timeout",
// "game-failed", "update-failed", "needs-answer", "verified-offline").
const char* OutcomeName(int exitCode);
std::string OutcomeJson(const RunOutcome& outcome);

}  // namespace quillan_client
