/*
 * Wraps POSIX descriptors and path calls so that most failures surface as an IOException carrying
 * the path and the system's error text. A File comes from one of the static openers and closes its
 * descriptor on destruction, unless it was made over another object's descriptor. Reads, writes
 * and in-kernel copies share the descriptor's file offset, so their order matters; only the
 * positioned read leaves it alone. Calls interrupted by a signal are repeated, and short transfers
 * are continued until the requested count is done.
 */
#include "update/FileIO.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pravel {

namespace {

// The default for err is read at each call, so Fail must come right after the failing system call,
// before anything else can change errno.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int err = errno) {
    throw IOException(what + " " + path.string() + ": " + std::strerror(err));
}

int OpenFd(const std::filesystem::path& path, int flags, const char* what) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail(what, path);
    return fd;
}

}  // namespace

File::~File() {
    if (fd_ >= 0 && owned_) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)), owned_(other.owned_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0 && owned_) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        owned_ = other.owned_;
        other.fd_ = -1;
    }
    return *this;
}

File File::OpenRead(const std::filesystem::path& path) {
    return File(OpenFd(path, O_RDONLY, "cannot open"), path);
}

File File::Create(const std::filesystem::path& path) {
    return File(OpenFd(path, O_WRONLY | O_CREAT | O_TRUNC, "cannot create"), path);
}

// Existing bytes stay, but the offset starts at 0: a caller that means to append must Seek to the
// end first.
File File::OpenKeep(const std::filesystem::path& path) {
    return File(OpenFd(path, O_WRONLY | O_CREAT, "cannot open for writing"), path);
}

// The result does not own the descriptor, so neither Close nor the destructor closes it; the
// AtomicFile must keep it open during use.
File File::Over(virel::AtomicFile& file) { return File(file.fd(), file.target(), false); }

std::int64_t File::Size() const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) Fail("cannot stat", path_);
    return static_cast<std::int64_t>(st.st_size);
}

void File::Seek(std::int64_t offset) {
    // A negative offset skips lseek, which leaves errno stale, hence the explicit EINVAL.
    if (offset < 0 || ::lseek(fd_, offset, SEEK_SET) < 0) Fail("cannot seek in", path_, offset < 0 ? EINVAL : errno);
}

// May return fewer bytes than asked; 0 for a nonzero size means end of file.
std::size_t File::ReadSome(void* data, std::size_t size) {
    for (;;) {
        ssize_t got = ::read(fd_, data, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) Fail("cannot read", path_);
    }
}

void File::ReadExact(void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        std::size_t got = ReadSome(p, size);
        if (got == 0) throw IOException("unexpected end of " + path_.string());
        p += got;
        size -= got;
    }
}

void File::ReadExactAt(void* data, std::size_t size, std::int64_t offset) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        // A short read moves all three values: 10 bytes wanted at 100 with 4 received leaves 6 to
        // read at 104.
        ssize_t got = ::pread(fd_, p, size, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("cannot read", path_);
        }
        if (got == 0) throw IOException("unexpected end of " + path_.string());
        p += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
}

void File::AdviseSequential() {
    if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void File::WriteAll(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = ::write(fd_, p, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            Fail("cannot write", path_);
        }
        p += put;
        size -= static_cast<std::size_t>(put);
    }
}

void File::Truncate(std::int64_t length) {
    if (::ftruncate(fd_, length) != 0) Fail("cannot truncate", path_);
}

void File::StartWriteBack() {
    // Only starts writing dirty pages and ignores the result; durability still needs Sync.
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void File::Sync() {
    if (::fsync(fd_) != 0) Fail("cannot flush", path_);
}

void File::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before closing, so a throw from Fail cannot lead the destructor to close the same
    // number again.
    fd_ = -1;
    if (owned_ && ::close(fd) != 0 && errno != EINTR) Fail("cannot close", path_);
}

void File::CopyFrom(File& source, std::int64_t len) {
    if (len < 0) throw IOException("negative length copying from " + source.path_.string());
    std::int64_t left = len;
    // In-kernel copy first; it falls back to a plain loop where unsupported.
    while (left > 0) {
        // Null offsets make the kernel advance both file offsets, so the fallback loop resumes
        // exactly where this one stopped.
        ssize_t n = ::copy_file_range(source.fd_, nullptr, fd_, nullptr, static_cast<std::size_t>(left), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0) throw IOException("unexpected end of " + source.path_.string());
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
        Fail("cannot copy into", path_);
    }
    if (left == 0) return;
    std::vector<char> buffer(1 << 20);
    while (left > 0) {
        // With 2.5 MiB left the chunks are 1, 1 and 0.5 MiB.
        std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
        source.ReadExact(buffer.data(), chunk);
        WriteAll(buffer.data(), chunk);
        left -= static_cast<std::int64_t>(chunk);
    }
}

bool IsFile(const std::filesystem::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty file gives 0, while -1 means no regular file could be examined, so callers can tell
// them apart.
std::int64_t FileLength(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool RemoveFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    Fail("cannot delete", path);
}

void RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // An existing target is replaced in one step; a move across file systems fails and throws.
    if (::rename(from.c_str(), to.c_str()) != 0) Fail("cannot rename " + from.string() + " to", to);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    File file = File::OpenRead(path);
    std::string data;
    // The size is taken once: a file that shrinks meanwhile throws, and bytes added later are not
    // read.
    std::int64_t size = file.Size();
    data.resize(static_cast<std::size_t>(size));
    file.ReadExact(data.data(), data.size());
    return data;
}

}  // namespace pravel
