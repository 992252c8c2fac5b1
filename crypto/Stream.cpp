/*
 * Reads, seeks in and overwrites a byte array held whole in memory, and drains any stream piece by
 * piece. Reads and writes start at one shared position, which may be set beyond the end: a read
 * there finds nothing and a write is refused. The array can shrink but not grow. Reads and writes
 * check their arguments before the open flag, so a bad buffer is reported even on a closed stream.
 */
#include "crypto/Stream.h"

#include <algorithm>
#include <cstring>

#include "crypto/Errors.h"

namespace Quillan::Core {

void CheckBufferArguments(const ByteArray* buffer, int offset, int count) {
    if (!buffer) throw ArgumentNullException("buffer", "buffer == null");
    if (offset < 0) throw ArgumentOutOfRangeException("offset", "offset < 0");
    if (count < 0) throw ArgumentOutOfRangeException("count", "count < 0");
    // Subtracting in 64 bits avoids the overflow that offset + count could have in int. With 10
    // bytes and offset 8, 2 bytes remain: count 2 passes, count 3 throws. Offset 12 leaves -2, so
    // even count 0 throws.
    if (static_cast<std::int64_t>(buffer->size()) - offset < count)
        throw ArgumentException("invalid buffer length");
}

ByteArray Stream::ReadToEnd(int chunk) {
    ByteArray out;
    // At least one byte, since a zero-length piece could make Read return 0 and end the loop with
    // data still unread.
    ByteArray piece(static_cast<size_t>(std::max(chunk, 1)));
    for (;;) {
        int n = Read(&piece, 0, static_cast<int>(piece.size()));
        if (n <= 0) break;
        out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
    return out;
}

MemoryStream::MemoryStream(ByteArray bytes, bool writable)
    : bytes_(std::move(bytes)), writable_(writable) {}

void MemoryStream::CheckOpen() const {
    if (!open_) throw IOException("the stream is closed");
}

std::int64_t MemoryStream::Length() const {
    CheckOpen();
    return static_cast<std::int64_t>(bytes_.size());
}

std::int64_t MemoryStream::Position() const {
    CheckOpen();
    return position_;
}

void MemoryStream::SetPosition(std::int64_t value) {
    CheckOpen();
    if (value < 0) throw ArgumentOutOfRangeException("value", "value < 0 is invalid");
    position_ = value;
}

void MemoryStream::Dispose(bool disposing) {
    if (disposing) open_ = false;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin loc) {
    CheckOpen();
    std::int64_t base;
    switch (loc) {
        case SeekOrigin::Begin: base = 0; break;
        case SeekOrigin::Current: base = position_; break;
        case SeekOrigin::End: base = static_cast<std::int64_t>(bytes_.size()); break;
        default: throw ArgumentException("invalid seek origin");
    }
    // Only the lower bound is checked. With 10 bytes, End and -3 give 7, while End and 5 give 15,
    // past the end.
    if (base + offset < 0) throw IOException("offset is before the stream which is invalid");
    position_ = base + offset;
    return position_;
}

void MemoryStream::SetLength(std::int64_t value) {
    CheckOpen();
    if (value < 0) throw ArgumentOutOfRangeException("value", "value < 0 is invalid");
    if (!writable_) throw NotSupportedException("the stream is read-only");
    if (value > static_cast<std::int64_t>(bytes_.size()))
        throw NotSupportedException("the stream is not expandable");
    bytes_.resize(static_cast<size_t>(value));
    // A cut below the position pulls it back to the new end: position 8 with length 5 becomes 5.
    position_ = std::min(position_, value);
}

int MemoryStream::Read(ByteArray* buffer, int offset, int count) {
    CheckBufferArguments(buffer, offset, count);
    CheckOpen();
    std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(bytes_.size()) - position_, count);
    if (n <= 0) return 0;
    std::memcpy(buffer->data() + offset, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int>(n);
}

int MemoryStream::ReadByte() {
    CheckOpen();
    if (position_ >= static_cast<std::int64_t>(bytes_.size())) return -1;
    return bytes_[static_cast<size_t>(position_++)];
}

void MemoryStream::Write(const ByteArray* buffer, int offset, int count) {
    CheckBufferArguments(buffer, offset, count);
    CheckOpen();
    if (!writable_) throw NotSupportedException("the stream is read-only");
    if (position_ + count > static_cast<std::int64_t>(bytes_.size()))
        throw NotSupportedException("the stream is not expandable");
    std::memcpy(bytes_.data() + position_, buffer->data() + offset, static_cast<size_t>(count));
    position_ += count;
}

}  // namespace Quillan::Core
