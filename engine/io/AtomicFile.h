#pragma once
// Replacing a file whole. The new bytes go to a temporary file in the
// target's directory, renamed over the target only once complete, so a
// failure or a crash leaves the old file or the new one, never a mix, and
// the temporary file is removed on every failure.
//
//   AtomicFile out(path, Durability::Durable);
//   out.Write(bytes);      // as often as needed
//   out.Commit();          // the new file is in place
//
// The temporary file is unnamed where the file system has unnamed files
// (so a crash leaves nothing behind), else "<target>.<8 hex digits>.part",
// unique in its directory. A caller that must find its leftovers by name
// passes a fixed temporary name instead.
//
// Every failure throws FileWriteError, whose text begins "cannot write
// <target>" and ends with the system's reason.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace virel {

enum class Durability {
    // Atomic against failures and crashes of the program; after a power cut
    // soon after Commit the new content may be missing (the system writes it
    // back later). For files that can be made again: downloads that are
    // checked before use, tool output, screenshots.
    Fast,
    // Also survives a power cut once Commit returns: the file is flushed to
    // the device before the rename and its directory after it. For the
    // player's preferences and the content on the device.
    Durable,
};

class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    // The errno value of the failing call.
    int code() const { return code_; }

private:
    int code_;
};

class AtomicFile {
public:
    // Creates the temporary file beside `target` (whose directory must
    // exist). With `partPath` (in the same directory) that name is the
    // temporary file, and a file already there is overwritten.
    AtomicFile(std::filesystem::path target, Durability durability, std::filesystem::path partPath = {});
    // Discards the new content unless committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // The open descriptor of the temporary file, for writers that copy
    // in-kernel; it stays owned by this object.
    int fd() const { return fd_; }

    void Write(const void* data, std::size_t size);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    // Puts the complete file in place under the target's name. On failure
    // the target is as it was and the temporary file is gone, except when a
    // durable commit cannot flush the directory after the rename: then the
    // new file is in place but may not survive a power cut, and that too
    // throws.
    void Commit();
    // Drops the new content; nothing after Commit.
    void Discard() noexcept;

private:
    [[noreturn]] void Fail(const std::string& step, int err);
    void CommitUnnamed();
    void CommitNamed();

    std::filesystem::path target_;
    std::filesystem::path part_;  // empty while the file is unnamed
    Durability durability_;
    int fd_ = -1;
};

// Writes the whole of `bytes` to `target` through an AtomicFile.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, Durability durability);

// Flushes a file's content to the device (FileWriteError on failure; a file
// system that cannot flush is no failure).
void SyncFile(const std::filesystem::path& path);
// Flushes a directory's entries, so renames in it survive a power cut
// (FileWriteError when the flush fails; a directory the system will not open
// for reading, or a file system that cannot flush directories, is no failure).
void SyncDirectory(const std::filesystem::path& dir);

}  // namespace virel
