#pragma once
// quillan --verify: checks the bodies inside the device's "res" before the
// update runs, hands the damaged names to the update driver to fetch again,
// and reports what it found and, after the update, what it repaired.

#include <functional>
#include <string>

namespace pravel {
class Updater;
}

namespace quillan_client {

// Where the findings go, one line each (the screen, the log).
using Say = std::function<void(const std::string&)>;

// Checks <dlcDir>/res against <dlcDir>/ver, tells the finding through `say`
// and marks the damaged files in `updater.repair`. Returns the number
// of damaged files (-1 when "res" itself could not be read).
int CheckContent(const std::string& dlcDir, pravel::Updater& updater, const Say& say);
// Told once the update after a check has completed.
void ReportRepair(int damaged, const Say& say);

}  // namespace quillan_client
