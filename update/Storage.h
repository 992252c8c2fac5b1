#pragma once
// What the device's storage allows: free space and whether a directory can
// be written, checked before the update writes anything large.

#include <cstdint>
#include <filesystem>
#include <string>

namespace pravel {

// Bytes an unprivileged writer may still use on the file system holding
// `path` (the nearest existing directory above it); -1 when unknown.
std::int64_t FreeBytes(const std::filesystem::path& path);
// Whether files can be created in `dir`; `why` gets the reason when not.
bool DirectoryWritable(const std::filesystem::path& dir, std::string* why = nullptr);
// Whether an error text says the device ran out of space.
bool IsNoSpace(const std::string& error);
// Whether an HTTP request's error text says its body could not be written.
bool IsWriteFailure(const std::string& error);

}  // namespace pravel
