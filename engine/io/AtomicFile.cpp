/*
 * Replaces a file's content in one step: bytes go to a temporary file in the target's directory,
 * or to a part path the caller names, and Commit puts it in the target's place. The temporary is
 * unnamed where the system allows it, otherwise it gets a unique name. An open fd_ means the
 * content is still pending, and an empty part_ means it has no name. Discard drops pending
 * content, both on failure and from the destructor.
 */
#include "engine/io/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace virel {

namespace {

constexpr mode_t kMode = 0644;

fs::path DirectoryOf(const fs::path& file) {
    fs::path dir = file.parent_path();
    // A bare file name has an empty parent path, which cannot be opened as a directory.
    return dir.empty() ? fs::path(".") : dir;
}

// "<target>.<8 hex digits>.part": random per process and counted, so two
// writers of one target never share a temporary file.
fs::path UniquePart(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                              static_cast<std::uint64_t>(::getpid())};
    // The top 32 bits of the product fill the eight hex digits; hex has a ninth byte for the
    // terminator.
    std::uint64_t n = counter.fetch_add(0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(n >> 32));
    fs::path part = target;
    part += std::string(".") + hex + ".part";
    return part;
}

// Unnamed files are linked into place through /proc, which may be missing.
bool CanLinkUnnamed() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// These errors mean that the file or file system cannot be flushed this way, so they do not count
// as a failed write.
bool FlushUnsupported(int err) { return err == EINVAL || err == ENOTSUP || err == EROFS; }

}  // namespace

AtomicFile::AtomicFile(fs::path target, Durability durability, fs::path partPath)
    : target_(std::move(target)), part_(std::move(partPath)), durability_(durability) {
    if (!part_.empty()) {
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kMode);
        if (fd_ < 0) Fail("creating " + part_.string(), errno);
        return;
    }
    if (CanLinkUnnamed()) {
        // Opened in the target's directory because a hard link or a rename cannot cross file
        // systems.
        fd_ = ::open(DirectoryOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kMode);
        if (fd_ >= 0) return;
    }
    // No unnamed files here: a unique name in the same directory.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        part_ = UniquePart(target_);
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
        // O_EXCL refuses a name already in use. Only that error leads to another name, and after
        // 17 tries it is reported too.
        if (fd_ < 0 && (errno != EEXIST || attempt >= 16)) {
            int err = errno;
            part_.clear();
            Fail("", err);
        }
    }
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Fail(const std::string& step, int err) {
    throw FileWriteError("cannot write " + target_.string() + ": " + (step.empty() ? "" : step + ": ") +
                             std::strerror(err),
                         err);
}

void AtomicFile::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = ::write(fd_, p, size);
        // An interrupted call has written nothing, so it is simply repeated.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write of zero bytes sets no errno and is reported as a full disk. The code is
            // saved before Discard, whose calls may change errno.
            int err = put < 0 ? errno : ENOSPC;
            Discard();
            Fail("", err);
        }
        // A write may be partial: if 4 of 10 bytes are taken, the loop goes on with the other 6.
        p += put;
        size -= static_cast<std::size_t>(put);
    }
}

void AtomicFile::Commit() {
    if (fd_ < 0) Fail("the new content is already gone", EBADF);
    // The content is flushed before it gets the target's name, so that after a crash the name does
    // not point to data that never reached the disk.
    if (durability_ == Durability::Durable && ::fsync(fd_) != 0 && !FlushUnsupported(errno)) {
        int err = errno;
        Discard();
        Fail("flushing", err);
    }
    if (part_.empty()) CommitUnnamed();
    else CommitNamed();
    if (durability_ == Durability::Durable) {
        try {
            SyncDirectory(DirectoryOf(target_));
        } catch (const FileWriteError& e) {
            // Thrown again to name the target. By now the target already has the new content, so
            // this error does not mean the old file is still there.
            Fail("flushing the directory", e.code());
        }
    }
}

void AtomicFile::CommitUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int err = 0;
    // linkat never replaces an existing file, so this direct way works only for a new target.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        err = errno;
        // The target exists: link beside it under a unique name, then rename
        // over it.
        for (int attempt = 0; err == EEXIST && attempt < 16; ++attempt) {
            fs::path beside = UniquePart(target_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                err = errno;
                // Another name is tried only if this one was taken; any other error ends the loop
                // through its condition.
                continue;
            }
            err = ::rename(beside.c_str(), target_.c_str()) == 0 ? 0 : errno;
            // The failed rename leaves the extra link behind, and Discard knows nothing of it.
            if (err) ::unlink(beside.c_str());
            break;
        }
    }
    int closed = ::close(fd_);
    int closeErr = errno;
    fd_ = -1;
    if (err) Fail("", err);
    if (closed != 0 && closeErr != EINTR) Fail("closing", closeErr);
}

void AtomicFile::CommitNamed() {
    int closed = ::close(fd_);
    int err = errno;
    // With fd_ at -1 Discard does nothing, so the failure paths below remove the part file
    // themselves.
    fd_ = -1;
    if (closed != 0 && err != EINTR) {
        ::unlink(part_.c_str());
        Fail("closing " + part_.string(), err);
    }
    if (::rename(part_.c_str(), target_.c_str()) != 0) {
        err = errno;
        ::unlink(part_.c_str());
        Fail("renaming " + part_.string() + " over it", err);
    }
    part_.clear();
}

void AtomicFile::Discard() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    if (!part_.empty()) ::unlink(part_.c_str());
}

void WriteFileAtomically(const fs::path& target, std::string_view bytes, Durability durability) {
    // If Write or Commit throws, the destructor drops whatever is still pending.
    AtomicFile file(target, durability);
    file.Write(bytes);
    file.Commit();
}

void SyncFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        throw FileWriteError("cannot write " + path.string() + ": opening to flush: " + std::strerror(err), err);
    }
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && !FlushUnsupported(err))
        throw FileWriteError("cannot write " + path.string() + ": flushing: " + std::strerror(err), err);
}

void SyncDirectory(const fs::path& dir) {
    const fs::path d = dir.empty() ? fs::path(".") : dir;
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened is skipped silently, whereas SyncFile throws in that case.
    if (fd < 0) return;
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && !FlushUnsupported(err))
        throw FileWriteError("cannot write " + d.string() + ": flushing the directory: " + std::strerror(err), err);
}

}  // namespace virel
