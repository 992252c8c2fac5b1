#pragma once
// quillan --verify: checks the bodies inside the device's "res" before the
// update runs, hands the damaged names to the update driver to fetch again,
// and reports what it found and, after the update, what it repaired.

#include <string>

namespace pravel {
class Updater;
}

namespace quillan_client {

// Checks <dlcDir>/res against <dlcDir>/ver, prints the finding to standard
// output and marks the damaged files in `updater.repair`. Returns the number
// of damaged files (-1 when "res" itself could not be read).
int CheckContent(const std::string& dlcDir, pravel::Updater& updater);
// Printed once the update after a check has completed.
void ReportRepair(int damaged);

}  // namespace quillan_client
