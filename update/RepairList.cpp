/*
 * Keeps a small file of content names that must be fetched again. Each change reads the whole
 * list, edits it as a set and writes it back, so names stay sorted and distinct, and lines that
 * fail the name checks vanish at the next write. A failed write is logged rather than thrown to
 * the caller.
 */
#include "update/RepairList.h"

#include <sstream>

#include "engine/Log.h"
#include "update/FileIO.h"
#include "update/VFile.h"
#include "update/Versions.h"

namespace pravel {
namespace {

void Write(const std::string& contentDir, const std::set<std::string>& names) {
    std::string path = contentDir + kRepairListName;
    // No names means no file, rather than an empty one.
    if (names.empty()) {
        RemoveFile(path);
        return;
    }
    std::string text;
    for (const auto& n : names) text += n + "\n";
    WriteAtomically(path, text);
}

}  // namespace

bool MarkForRepair(const std::string& contentDir, const std::string& name) {
    std::set<std::string> names = ReadRepairList(contentDir);
    names.insert(name);
    try {
        Write(contentDir, names);
        return true;
    } catch (const std::exception& e) {
        virel::Debug::LogError("cannot mark " + name + " to be fetched again: " + e.what());
        return false;
    }
}

std::set<std::string> ReadRepairList(const std::string& contentDir) {
    std::set<std::string> names;
    std::string path = contentDir + kRepairListName;
    if (!IsFile(path)) return names;
    try {
        std::istringstream lines(ReadWholeFile(path));
        // Only names a record could have: the list never reaches outside the content.
        for (std::string line; std::getline(lines, line);)
            if (CheckRecordName(line).empty() && !Versions::IsReservedName(line)) names.insert(line);
    } catch (const std::exception&) {
        // A list that cannot be read is no list: the check finds the damage again.
    }
    return names;
}

void ForgetRepaired(const std::string& contentDir, const std::set<std::string>& fetched) {
    std::set<std::string> names = ReadRepairList(contentDir);
    std::size_t before = names.size();
    for (const auto& n : fetched) names.erase(n);
    // Nothing dropped means nothing to write. An empty set still goes on to Write, which removes a
    // list that held no usable name or could not be read.
    if (names.size() == before && !names.empty()) return;
    try {
        Write(contentDir, names);
    } catch (const std::exception& e) {
        virel::Debug::LogError(std::string("cannot update the repair list: ") + e.what());
    }
}

}  // namespace pravel
