#pragma once
// Content found damaged after the update has run (the script bundle checked
// against its record at start-up) is fetched again by the next update: the
// names wait in "<content dir>/repair", one per line, until a merge has
// replaced them.

#include <set>
#include <string>

namespace pravel {

inline constexpr const char* kRepairListName = "repair";

// Adds `name` to the list in `contentDir` ("<dir>/"); false when it cannot be written.
bool MarkForRepair(const std::string& contentDir, const std::string& name);
// The names waiting; none when there is no list (an unreadable one counts as none).
std::set<std::string> ReadRepairList(const std::string& contentDir);
// Drops `fetched` from the list, and the list once it is empty.
void ForgetRepaired(const std::string& contentDir, const std::set<std::string>& fetched);

}  // namespace pravel
