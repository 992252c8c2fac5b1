#pragma once
// The byte stream the script host reads assemblies and debug symbols
// through: a seekable source with a position. Implementations are free to
// refuse writing (CanWrite false, Write throws NotSupportedException).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Quillan::Core {

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

using ByteArray = std::vector<std::uint8_t>;
// A caller's array shared with a stream (the stream reads it in place).
using SharedBytes = std::shared_ptr<ByteArray>;

class Stream {
public:
    virtual ~Stream() = default;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual bool CanRead() const = 0;
    virtual bool CanSeek() const = 0;
    virtual bool CanWrite() const = 0;
    virtual std::int64_t Length() const = 0;
    virtual std::int64_t Position() const = 0;
    virtual void SetPosition(std::int64_t value) = 0;
    virtual void Dispose(bool disposing) = 0;
    virtual void Flush() = 0;
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin loc) = 0;
    virtual void SetLength(std::int64_t value) = 0;
    // Reads up to `count` bytes into buffer[offset...]; returns how many
    // were read (0 at the end). A null buffer is an argument error.
    virtual int Read(ByteArray* buffer, int offset, int count) = 0;
    // The next byte, or -1 at the end.
    virtual int ReadByte() = 0;
    virtual void Write(const ByteArray* buffer, int offset, int count) = 0;

    void Dispose() { Dispose(true); }
    int Read(ByteArray& buffer, int offset, int count) { return Read(&buffer, offset, count); }
    // Everything from the position to the end, in pieces of `chunk` bytes.
    ByteArray ReadToEnd(int chunk = 4096);
};

// A plain stream over an in-memory byte array (debug symbols, tests).
// Writable within its array unless created read-only; it never grows.
class MemoryStream : public Stream {
public:
    explicit MemoryStream(ByteArray bytes, bool writable = false);

    bool CanRead() const override { return open_; }
    bool CanSeek() const override { return open_; }
    bool CanWrite() const override { return open_ && writable_; }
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

    const ByteArray& bytes() const { return bytes_; }

private:
    void CheckOpen() const;
    ByteArray bytes_;
    std::int64_t position_ = 0;
    bool writable_;
    bool open_ = true;
};

// Checks shared by every Read/Write: null buffer, negative offset or count,
// and a range that does not fit the buffer.
void CheckBufferArguments(const ByteArray* buffer, int offset, int count);

}  // namespace Quillan::Core
