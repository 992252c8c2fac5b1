#pragma once
// The byte source an assembly is loaded from. The domain reads it in pieces
// until it reports the end, so a decrypting stream never has to produce the
// whole image in one call.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Quillan::Interp {

class InputStream {
public:
    virtual ~InputStream() = default;
    // Reads up to buffer.size() bytes; returns how many were read, 0 at the end.
    virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
    // How many bytes are expected to remain, 0 when unknown; only a hint for
    // sizing the buffer, the end is where Read returns 0.
    virtual std::size_t RemainingHint() const { return 0; }
};

// A stream over bytes held in memory (the stream keeps its own copy).
class MemoryInputStream : public InputStream {
public:
    explicit MemoryInputStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    std::size_t RemainingHint() const override { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Reads the whole stream in pieces of at most `chunk` bytes, into a buffer
// sized by the stream's hint when it gives one.
std::vector<std::uint8_t> ReadAll(InputStream& stream, std::size_t chunk = 64 * 1024);

}  // namespace Quillan::Interp
