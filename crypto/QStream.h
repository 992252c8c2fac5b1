#pragma once
// A read-only, seekable stream of plaintext over an AES-ECB ciphertext held
// in memory. The plaintext is never materialised as a whole: each read
// decrypts only the 16-byte blocks of a short window around the bytes asked
// for (blocks are aligned to the start of the buffer, whatever the origin).
//
// Positions are 32-bit like the arrays the script runtime hands in. Argument
// errors throw the kinds of crypto/Errors.h; use after Dispose only logs
// "stream is closed" and carries on. Because a window always reaches 16 to
// 31 bytes past the bytes asked for, no read can reach the last cipher block,
// and Length is the ciphertext length (the padding reads as padding bytes).
//
// Key rule: a key of fewer than 16 characters is replaced by the start-up
// component's key when that has 16 or more, else by the stream's default key
// (KeySettings::streamDefaultKey). Longer keys are used as given; one that is
// not 16, 24 or 32 bytes fails at the first decrypting read.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/CryptoHelper.h"
#include "crypto/Stream.h"

namespace Quillan::Core {

struct ArraySegment {
    SharedBytes array;
    int offset = 0;
    int count = 0;
};

class QStream : public Stream {
public:
    static constexpr std::int32_t MemStreamMaxLength = 2147483647;

    QStream(SharedBytes buffer, std::string key);
    QStream(SharedBytes buffer, std::string key, bool writable);
    QStream(SharedBytes buffer, std::string key, int index, int count);
    QStream(SharedBytes buffer, std::string key, int index, int count, bool publiclyVisible);
    ~QStream() override;

    bool CanRead() const override { return _isOpen; }
    bool CanSeek() const override { return _isOpen; }
    bool CanWrite() const override { return false; }
    std::int64_t Length() const override;
    std::int64_t Position() const override;
    void SetPosition(std::int64_t value) override;
    void Dispose(bool disposing) override;
    using Stream::Dispose;
    void Flush() override {}
    std::int64_t Seek(std::int64_t offset, SeekOrigin loc) override;
    void SetLength(std::int64_t value) override;
    int Read(ByteArray* buffer, int offset, int count) override;
    using Stream::Read;
    int ReadByte() override;
    void Write(const ByteArray* buffer, int offset, int count) override;

    // The ciphertext array (only when created publicly visible).
    SharedBytes GetBuffer() const;
    bool TryGetBuffer(ArraySegment& segment) const;
    std::int64_t Capacity() const;
    void SetCapacity(std::int64_t value);
    // The ciphertext from the origin to the end, not decrypted.
    ByteArray ToArray() const;

    // The largest `count` a Read at the current position may ask for without
    // its window passing the end of the buffer, and not past the stream's
    // end; 0 when no read can proceed. A reader that wants everything (the
    // assembly loader) reads pieces no larger than this until it answers 0:
    // that yields every byte before the last cipher block, which is the whole
    // plaintext when its length is a multiple of 16 (as a PE image is).
    int MaxReadCount() const;

    bool Encrypted() const { return _encrypted; }
    void SetEncrypted(bool value) { _encrypted = value; }

    // Plaintext of [start, start + length), counted from the start of the
    // buffer, decrypted through its window (see the header comment).
    ByteArray GetBytesAt(std::int64_t start, std::int64_t length);

    static bool CompareArray(const ByteArray& bt1, const ByteArray& bt2);

    // Raw helpers over the ciphertext (no decryption).
    SharedBytes InternalGetBuffer() const;
    void InternalGetOriginAndLength(int& origin, int& length) const;
    int InternalGetPosition() const;
    int InternalEmulateRead(int count);
    int InternalReadInt32();

private:
    void Init(SharedBytes buffer, std::string key, int origin, int length, bool exposable);
    void LogIfClosed() const;
    // Decrypts the window of (start, length) and copies `n` plaintext bytes
    // from `start` to `out`.
    void DecryptWindow(std::int64_t start, std::int64_t length, std::int64_t n, std::uint8_t* out);

    SharedBytes _buffer;
    std::int32_t _origin = 0;
    std::int32_t _position = 0;
    std::int32_t _length = 0;
    std::int32_t _capacity = 0;
    std::string _key;
    std::string _defaultKey;
    bool _encrypted = true;
    bool _expandable = false;
    bool _exposable = false;
    bool _isOpen = false;
    std::uint32_t maxLength = 2147483648u;

    // Window decryption state, made at the first decrypting read and reused.
    std::unique_ptr<AesEcbDecryptor> _decryptor;
    ByteArray _window;
};

}  // namespace Quillan::Core
