/*
 * Maps a byte range of a file read-only and owns that mapping until it is destroyed or moved from.
 * Since mmap starts only on page boundaries, the map may begin before the requested bytes: map_
 * and mapSize_ describe what the system mapped, data_ and size_ the part the caller sees. Release
 * gives used pages back from the front while a sequential read goes on.
 */
#include "update/MappedRegion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "update/FileIO.h"

namespace pravel {

namespace {

std::size_t PageSize() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

MappedRegion::MappedRegion(const std::filesystem::path& path) : MappedRegion(path, 0, FileLength(path)) {}

MappedRegion::MappedRegion(const std::filesystem::path& path, std::int64_t offset, std::int64_t length) {
    if (length < 0 || offset < 0) throw IOException("cannot map " + path.string() + ": no such file");
    // The file is not opened for an empty range, and the region ends up like a default-constructed
    // one.
    if (length == 0) return;
    std::int64_t fileLength = FileLength(path);
    if (fileLength < offset + length)
        throw IOException("cannot map " + path.string() + ": " + std::to_string(length) + " bytes at " +
                          std::to_string(offset) + " lie past its end (" + std::to_string(fileLength) + " bytes)");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IOException("cannot open " + path.string() + ": " + std::strerror(errno));
    // With 4096-byte pages, offset 10000 maps from 8192 with a lead of 1808 bytes.
    const auto aligned = offset - offset % static_cast<std::int64_t>(PageSize());
    const auto lead = static_cast<std::size_t>(offset - aligned);
    mapSize_ = lead + static_cast<std::size_t>(length);
    void* p = ::mmap(nullptr, mapSize_, PROT_READ, MAP_SHARED, fd, aligned);
    // Kept before close, which may change errno. The mapping itself outlives the descriptor.
    int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        mapSize_ = 0;
        throw IOException("cannot map " + path.string() + ": " + std::strerror(err));
    }
    ::madvise(p, mapSize_, MADV_SEQUENTIAL);
    map_ = p;
    data_ = static_cast<const std::uint8_t*>(p) + lead;
    size_ = static_cast<std::size_t>(length);
}

MappedRegion::~MappedRegion() { Unmap(); }

// The source is left empty, so its destructor unmaps nothing; spans already taken from it stay
// valid as long as the new owner holds the map.
MappedRegion::MappedRegion(MappedRegion&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      mapSize_(std::exchange(other.mapSize_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      released_(std::exchange(other.released_, 0)) {}

MappedRegion& MappedRegion::operator=(MappedRegion&& other) noexcept {
    // Without this test, moving a region onto itself would unmap it.
    if (this != &other) {
        Unmap();
        map_ = std::exchange(other.map_, nullptr);
        mapSize_ = std::exchange(other.mapSize_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        released_ = std::exchange(other.released_, 0);
    }
    return *this;
}

void MappedRegion::Release(std::size_t upTo) {
    if (!map_) return;
    // `upTo` counts from data_, `end` from map_. Rounding down keeps a page that is only partly
    // used: a lead of 1808 and an `upTo` of 10000 give 11808, so 8192 bytes go back.
    std::size_t end = static_cast<std::size_t>(data_ - static_cast<const std::uint8_t*>(map_)) + std::min(upTo, size_);
    end -= end % PageSize();
    // Only what was not given back before: a long read calls this often.
    if (end > released_) ::madvise(static_cast<std::uint8_t*>(map_) + released_, end - released_, MADV_DONTNEED);
    released_ = std::max(released_, end);
}

void MappedRegion::Unmap() noexcept {
    if (map_) ::munmap(map_, mapSize_);
    map_ = nullptr;
    data_ = nullptr;
    mapSize_ = size_ = released_ = 0;
}

}  // namespace pravel
