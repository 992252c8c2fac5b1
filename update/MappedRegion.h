#pragma once
// A read-only map of part of a file (a content file's body inside "res", or
// a whole file), so a large base is read in place instead of copied into
// memory. Pages already used can be given back while a long read goes on.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace pravel {

class MappedRegion {
public:
    MappedRegion() = default;
    // Maps `length` bytes at `offset`; IOException when the file is shorter
    // or cannot be mapped. A length of 0 maps nothing.
    MappedRegion(const std::filesystem::path& path, std::int64_t offset, std::int64_t length);
    // The whole file.
    explicit MappedRegion(const std::filesystem::path& path);
    ~MappedRegion();
    MappedRegion(MappedRegion&& other) noexcept;
    MappedRegion& operator=(MappedRegion&& other) noexcept;
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    // Drops the pages of [0, upTo) from this process (they are read again
    // from the file if touched later).
    void Release(std::size_t upTo);

private:
    void Unmap() noexcept;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;  // bytes of the mapping given back
};

}  // namespace pravel
