#pragma once
// Plain files over POSIX descriptors, with errors that name the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/io/AtomicFile.h"

namespace pravel {

// A file-system failure: missing file, short file, no space, bad record.
class IOException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static File OpenRead(const std::filesystem::path& path);
    // Creates or truncates.
    static File Create(const std::filesystem::path& path);
    // Opens for writing, creating it when missing and keeping its content.
    static File OpenKeep(const std::filesystem::path& path);
    // Writes into the temporary file of `file`, which keeps owning it (the
    // copies below then fill a file that replaces its target whole).
    static File Over(virel::AtomicFile& file);

    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }
    std::int64_t Size() const;
    void Seek(std::int64_t offset);
    // Up to `size` bytes; 0 at the end.
    std::size_t ReadSome(void* data, std::size_t size);
    // Exactly `size` bytes, or IOException when the file ends first.
    void ReadExact(void* data, std::size_t size);
    // Exactly `size` bytes at `offset` (the file position is not used).
    void ReadExactAt(void* data, std::size_t size, std::int64_t offset);
    // Tells the system the file is read front to back once.
    void AdviseSequential();
    void WriteAll(const void* data, std::size_t size);
    void Truncate(std::int64_t length);
    // Starts writing the dirty pages to the device without waiting, so a
    // later Sync has less left to do.
    void StartWriteBack();
    void Sync();
    void Close();

    // Copies `len` bytes from `source`'s current position to this file's,
    // in-kernel where the system allows; IOException when the source ends first.
    void CopyFrom(File& source, std::int64_t len);

private:
    File(int fd, std::filesystem::path path, bool owned = true) : fd_(fd), path_(std::move(path)), owned_(owned) {}
    int fd_ = -1;
    std::filesystem::path path_;
    bool owned_ = true;
};

bool IsFile(const std::filesystem::path& path);
// Length of a regular file, or -1 when there is none.
std::int64_t FileLength(const std::filesystem::path& path);
// Removes a file if present; false when there was none.
bool RemoveFile(const std::filesystem::path& path);
// Atomically replaces `to` with `from` (same directory).
void RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace pravel
