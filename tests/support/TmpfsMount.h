#pragma once
// A small tmpfs mounted over a directory for the length of a test, so a
// full disk is a real one. Needs root; `mounted()` says whether it worked.

#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace pravel::testing {

class TmpfsMount {
public:
    TmpfsMount(const std::filesystem::path& dir, const std::string& size) : dir_(dir) {
        std::filesystem::create_directories(dir);
        if (::geteuid() != 0) return;
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }
    // Grows or shrinks the file system in place.
    bool Resize(const std::string& size) {
        return mounted_ && ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
    }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

// Fills the file system holding `dir` with one file until a write fails.
inline void FillDisk(const std::filesystem::path& file) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return;
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
}

}  // namespace pravel::testing
