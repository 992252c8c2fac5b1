/*
 * Answers questions about storage from system calls and classifies failures by searching their
 * error texts.
 */
#include "update/Storage.h"

#include <cerrno>
#include <cstring>

#include <sys/statvfs.h>
#include <unistd.h>

namespace pravel {

namespace fs = std::filesystem;

std::int64_t FreeBytes(const fs::path& path) {
    fs::path at = path;
    std::error_code ec;
    while (!at.empty() && !fs::is_directory(at, ec)) {
        // The root is its own parent, so without this stop the climb would never end; a relative
        // path ends by becoming empty.
        if (at == at.parent_path()) break;
        at = at.parent_path();
    }
    struct statvfs st{};
    if (at.empty() || ::statvfs(at.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

bool DirectoryWritable(const fs::path& dir, std::string* why) {
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return true;
    if (why) *why = dir.string() + ": " + std::strerror(errno);
    return false;
}

bool IsNoSpace(const std::string& error) {
    // Takes the system's own wording, so it matches messages built with strerror under the same
    // locale.
    static const std::string text = std::strerror(ENOSPC);
    return error.find(text) != std::string::npos;
}

bool IsWriteFailure(const std::string& error) { return error.find("cannot write ") != std::string::npos; }

}  // namespace pravel
