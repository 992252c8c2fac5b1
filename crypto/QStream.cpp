/*
 * Serves a range of an in-memory AES-ECB buffer as a seekable stream, decrypting only the blocks a
 * read touches. _origin, _position, _length and _capacity are offsets from the start of the
 * buffer, while Length, Position and Capacity subtract _origin. Read, ReadByte and GetBytesAt go
 * through DecryptWindow, which shares one decryptor and one scratch buffer, so a stream must not
 * be read from two threads at once. Init fixes the key before the first read. Using a closed
 * stream is logged, not stopped.
 */
#include "crypto/QStream.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "crypto/Errors.h"
#include "crypto/KeySettings.h"
#include "crypto/StreamLog.h"

namespace Quillan::Core {
namespace {
constexpr std::int64_t kLimit = 2147483648LL;  // positions and lengths stay below this
constexpr char kClosed[] = "stream is closed";
constexpr char kNotExpandable[] = "QStream is not expandable";
}  // namespace

QStream::QStream(SharedBytes buffer, std::string key) : QStream(std::move(buffer), std::move(key), false) {}

QStream::QStream(SharedBytes buffer, std::string key, bool /*writable*/) {
    if (!buffer) throw ArgumentNullException("buffer", "buffer == null");
    if (buffer->size() > static_cast<size_t>(MemStreamMaxLength))
        throw ArgumentOutOfRangeException("buffer", "buffer is longer than 2147483647 bytes");
    // Taken before the call below, because the order in which arguments are evaluated could empty
    // `buffer` before its size is read.
    int length = static_cast<int>(buffer->size());
    Init(std::move(buffer), std::move(key), 0, length, false);
}

QStream::QStream(SharedBytes buffer, std::string key, int index, int count)
    : QStream(std::move(buffer), std::move(key), index, count, false) {}

QStream::QStream(SharedBytes buffer, std::string key, int index, int count, bool publiclyVisible) {
    if (!buffer) throw ArgumentNullException("buffer", "buffer == null");
    if (index < 0) throw ArgumentOutOfRangeException("index", "index < 0");
    if (count < 0) throw ArgumentOutOfRangeException("count", "count < 0");
    // Subtracting in 64 bits avoids overflow and also catches an index past the end: size 100,
    // index 90, count 20 leaves 10 < 20 and throws.
    if (static_cast<std::int64_t>(buffer->size()) - index < count)
        throw ArgumentException("invalid buffer length");
    Init(std::move(buffer), std::move(key), index, index + count, publiclyVisible);
}

QStream::~QStream() = default;

// `length` is the end offset, not a byte count: index 32 with count 64 arrives as origin 32 and
// length 96, and Length() then answers 64.
void QStream::Init(SharedBytes buffer, std::string key, int origin, int length, bool exposable) {
    _buffer = std::move(buffer);
    _origin = _position = origin;
    _length = _capacity = length;
    _exposable = exposable;
    _defaultKey = KeySettings::Current().streamDefaultKey;
    _encrypted = true;
    maxLength = 2147483648u;
    _isOpen = true;
    _expandable = false;
    _key = std::move(key);
    // Lengths are counted in UTF-16 units. A short key gives way to the start-up key if that has
    // 16 or more, else to the default. A 20-byte key passes here and is refused only when the
    // decryptor is built.
    if (CryptoHelper::TextLength(_key) < 16) {
        std::optional<std::string> startup = StartupKey();
        _key = startup && CryptoHelper::TextLength(*startup) >= 16 ? *startup : _defaultKey;
    }
}

void QStream::LogIfClosed() const {
    if (!_isOpen) LogStreamError(kClosed);
}

std::int64_t QStream::Length() const {
    LogIfClosed();
    return static_cast<std::int64_t>(_length) - _origin;
}

std::int64_t QStream::Position() const {
    LogIfClosed();
    return static_cast<std::int64_t>(_position) - _origin;
}

void QStream::SetPosition(std::int64_t value) {
    if (value < 0) throw ArgumentOutOfRangeException("value", "value < 0 is invalid");
    LogIfClosed();
    // Testing `value` alone first keeps the sum from overflowing. The bound is kLimit, not
    // _length, so a position past the end is accepted; Read then returns 0 and ReadByte -1.
    if (value >= kLimit || _origin + value >= kLimit)
        throw ArgumentOutOfRangeException("value", "value > stream length is invalid");
    _position = static_cast<std::int32_t>(_origin + value);
}

// Only flags change; the buffer and position stay.
void QStream::Dispose(bool disposing) {
    if (disposing) {
        _isOpen = false;
        _expandable = false;
    }
}

std::int64_t QStream::Seek(std::int64_t offset, SeekOrigin loc) {
    LogIfClosed();
    // Bounding the offset first keeps the additions below from overflowing.
    if (offset >= kLimit) throw ArgumentOutOfRangeException("offset", "offset > stream length is invalid");
    std::int64_t target;
    switch (loc) {
        case SeekOrigin::Begin:
            target = _origin + offset;
            if (offset < 0 || target < _origin)
                throw IOException("offset < 0 from the beginning of stream is invalid");
            break;
        case SeekOrigin::Current:
            target = _position + offset;
            if (target < _origin) throw IOException("offset is before the stream which is invalid");
            break;
        case SeekOrigin::End:
            target = _length + offset;
            if (target < _origin) throw IOException("offset is before the stream which is invalid");
            break;
        default:
            throw ArgumentException("invalid seek origin");
    }
    if (target >= kLimit) throw ArgumentOutOfRangeException("offset", "offset > stream length is invalid");
    _position = static_cast<std::int32_t>(target);
    // Counted from the start of the buffer: with origin 32, Seek(8, Begin) returns 40 while
    // Position() answers 8.
    return _position;
}

void QStream::SetLength(std::int64_t value) {
    if (value < 0 || value >= kLimit)
        throw ArgumentOutOfRangeException("value", "value does not fit the length (out of range)");
    if (value > MemStreamMaxLength - _origin) throw ArgumentOutOfRangeException("value", "value is too big");
    std::int32_t end = static_cast<std::int32_t>(_origin + value);
    // The range can shrink and grow back up to its original capacity; beyond that the request is
    // logged and nothing changes.
    if (end > _capacity) {
        LogStreamError(kNotExpandable);
        return;
    }
    // Zeroes the stored bytes in the buffer itself, so other holders of the same buffer see the
    // change.
    if (end > _length) std::fill(_buffer->begin() + _length, _buffer->begin() + end, std::uint8_t{0});
    _length = end;
    if (_position > end) _position = end;
}

// Decrypts whole blocks around [start, start + length) and copies the first `n` bytes, where n
// must not exceed length. Start 20 with length 30 gives the window [16, 64). The extra 32 bytes
// are enough because the offset in the first block and the remainder of the length are at most 15
// each. Blocks are aligned to the buffer's start, not to _origin.
void QStream::DecryptWindow(std::int64_t start, std::int64_t length, std::int64_t n, std::uint8_t* out) {
    std::int64_t windowStart = start & ~std::int64_t{15};
    std::int64_t windowLength = (length & ~std::int64_t{15}) + 32;
    std::int64_t size = static_cast<std::int64_t>(_buffer->size());
    if (start < 0 || windowStart + windowLength > size)
        throw ArgumentException("the decrypting window [" + std::to_string(windowStart) + ", " +
                                std::to_string(windowStart + windowLength) +
                                ") passes the end of the " + std::to_string(size) + "-byte buffer");
    // Built on first use, so a key of the wrong length throws at the first read, not in the
    // constructor.
    if (!_decryptor) _decryptor = std::make_unique<AesEcbDecryptor>(_key);
    // The scratch buffer only grows, so repeated reads of similar size do not allocate.
    if (_window.size() < static_cast<size_t>(windowLength)) _window.resize(static_cast<size_t>(windowLength));
    _decryptor->Decrypt(_buffer->data() + windowStart, static_cast<size_t>(windowLength), _window.data());
    std::memcpy(out, _window.data() + (start - windowStart), static_cast<size_t>(n));
}

// `start` is an offset in the buffer; _origin and _length are not applied, and the position does
// not move.
ByteArray QStream::GetBytesAt(std::int64_t start, std::int64_t length) {
    if (length < 0) throw ArgumentOutOfRangeException("length", "length < 0");
    ByteArray plain(static_cast<size_t>(length));
    DecryptWindow(start, length, length, plain.data());
    return plain;
}

int QStream::Read(ByteArray* buffer, int offset, int count) {
    CheckBufferArguments(buffer, offset, count);
    LogIfClosed();
    std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(_length) - _position, count);
    if (n <= 0) return 0;
    if (_encrypted) {
        try {
            // The window is sized by `count`, not by the n bytes left, so a large count near the
            // end can throw although data remains. MaxReadCount gives a count that fits.
            DecryptWindow(_position, count, n, buffer->data() + offset);
        } catch (const std::exception& e) {
            LogStreamError(e.what());
            throw;
        }
    } else {
        std::memcpy(buffer->data() + offset, _buffer->data() + _position, static_cast<size_t>(n));
    }
    // Moved only after success, so a failed read can be repeated from the same place.
    _position += static_cast<std::int32_t>(n);
    return static_cast<int>(n);
}

int QStream::MaxReadCount() const {
    std::int64_t remaining = static_cast<std::int64_t>(_length) - _position;
    if (remaining <= 0) return 0;
    if (!_encrypted) return static_cast<int>(remaining);
    // Stop at the last cipher block: it holds the padding, and most of it is
    // out of every window's reach anyway.
    const std::int64_t size = static_cast<std::int64_t>(_buffer->size());
    std::int64_t lastBlock = (size & ~std::int64_t{15}) - 16;
    // The largest rounded-down length whose window, 32 bytes longer, still fits. Negative when
    // fewer than 32 bytes follow the start of the current block.
    std::int64_t room = size - 32 - (_position & ~std::int64_t{15});
    if (room < 0 || _position >= lastBlock) return 0;
    // Adding 15 is free because the window rounds the length down. For a 64-byte buffer at origin
    // 0, position 0 gives min(64, 47, 48) = 47, position 47 gives 1, and position 48 gives 0.
    return static_cast<int>(std::min({remaining, (room & ~std::int64_t{15}) + 15, lastBlock - _position}));
}

int QStream::ReadByte() {
    LogIfClosed();
    if (_position >= _length) return -1;
    std::int32_t at = _position++;
    if (!_encrypted) return (*_buffer)[static_cast<size_t>(at)];
    std::uint8_t byte = 0;
    // Even one byte needs a 32-byte window inside the buffer.
    DecryptWindow(at, 1, 1, &byte);
    return byte;
}

void QStream::Write(const ByteArray*, int, int) {
    throw NotSupportedException("QStream does not support write method!");
}

// Hands out the whole buffer as stored, still encrypted, including bytes outside this stream's
// range.
SharedBytes QStream::GetBuffer() const {
    if (!_exposable) throw UnauthorizedAccessException("UnauthorizedAccess to get member buffer");
    return _buffer;
}

bool QStream::TryGetBuffer(ArraySegment& segment) const {
    if (!_exposable) {
        segment = ArraySegment{};
        return false;
    }
    segment = ArraySegment{_buffer, _origin, _length - _origin};
    return true;
}

std::int64_t QStream::Capacity() const {
    LogIfClosed();
    return static_cast<std::int64_t>(_capacity) - _origin;
}

// Capacity is fixed: its current value passes silently, another one is logged, and one below the
// length throws.
void QStream::SetCapacity(std::int64_t value) {
    if (value < static_cast<std::int64_t>(_length) - _origin)
        throw ArgumentOutOfRangeException("value", "value < capcacity is invalid");
    LogIfClosed();
    if (value != static_cast<std::int64_t>(_capacity) - _origin) LogStreamError(kNotExpandable);
}

// Copies the stored bytes of the range without decrypting them, wherever the position is.
ByteArray QStream::ToArray() const {
    return ByteArray(_buffer->begin() + _origin, _buffer->begin() + _length);
}

bool QStream::CompareArray(const ByteArray& bt1, const ByteArray& bt2) { return bt1 == bt2; }

SharedBytes QStream::InternalGetBuffer() const {
    LogIfClosed();
    return _buffer;
}

// `length` receives the end offset, so a 64-byte range at origin 32 gives 32 and 96.
void QStream::InternalGetOriginAndLength(int& origin, int& length) const {
    LogIfClosed();
    origin = _origin;
    length = _length;
}

int QStream::InternalGetPosition() const {
    LogIfClosed();
    return _position;
}

// Advances as a read would, without decrypting; a negative count or a position past the end moves
// nothing.
int QStream::InternalEmulateRead(int count) {
    LogIfClosed();
    std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, _length - _position));
    _position += static_cast<std::int32_t>(n);
    return static_cast<int>(n);
}

// Reads four stored bytes, undecrypted, lowest byte first: 01 02 00 00 gives 513. Bytes past the
// end count as zero, and the position then lands on _length.
int QStream::InternalReadInt32() {
    LogIfClosed();
    std::uint32_t value = 0;
    std::int32_t start = _position;
    std::int64_t end = static_cast<std::int64_t>(start) + 4;
    bool pastEnd = end > _length;
    if (pastEnd) end = _length;
    for (std::int64_t i = start; i < end; ++i)
        value |= static_cast<std::uint32_t>((*_buffer)[static_cast<size_t>(i)]) << (8 * (i - start));
    _position = static_cast<std::int32_t>(end);
    if (pastEnd) LogStreamError("end of file");
    return static_cast<int>(value);
}

}  // namespace Quillan::Core
