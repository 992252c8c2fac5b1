#pragma once
// Checks the bodies inside the device's data file "res": each record's body
// against its length and CRC-32, and each record against the device's
// version list. Reads the file once, front to back, at disk speed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/VFile.h"

namespace pravel {

struct DiskCheckReport {
    std::int64_t records = 0;  // records checked
    std::int64_t bytes = 0;    // body bytes read
    // Names whose body does not match its record, or whose record differs
    // from the version list's, in index order.
    std::vector<std::string> damaged;
    // Records in the data file that the list does not name, in index order
    // (only with a list).
    std::vector<std::string> unlisted;
    // Files the list names that the data file does not hold, in list order
    // (only with a list; a loose file beside "res" does not count as held).
    std::vector<std::string> missing;
    // Set when the data file itself cannot be read (missing, damaged index,
    // short): then nothing inside it can be trusted.
    std::string error;
};

// `list` is the device's version list (its first record, the data file's
// own, is skipped); empty to check the bodies against the index alone.
DiskCheckReport CheckDisk(const std::filesystem::path& res, const std::vector<VFile>& list);

}  // namespace pravel
