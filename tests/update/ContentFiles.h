#pragma once
// Content as the update tests write and check it: named bodies published as
// a version, and the bodies a data file holds, each checked by CRC-32.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/update/TestSupport.h"
#include "update/Utility.h"
#include "update/VDisk.h"
#include "update/Versions.h"

namespace pravel::testing {

using Files = std::map<std::string, std::string>;

// Writes every file into dir and publishes them there as `version`.
inline void Publish(const std::filesystem::path& dir, const Files& files, int version) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> names;
    for (const auto& [name, content] : files) {
        WriteFile(dir / name, content);
        names.push_back(name);
    }
    Versions::BuildVersions(dir, names, version);
}

// Every body of the data file, each checked against its CRC-32.
inline Files DiskFiles(const std::filesystem::path& res) {
    VDisk disk;
    if (!disk.Load(res)) return {};
    std::string bytes = ReadFile(res);
    Files out;
    for (const auto& r : disk.files()) {
        std::string body = bytes.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.len));
        EXPECT_EQ(Utility::GetCRC32Hash(std::string_view(body)), r.hash) << r.name;
        out[r.name] = body;
    }
    return out;
}

}  // namespace pravel::testing
