#pragma once
// Little-endian integers and length-prefixed UTF-8 strings (the prefix is a
// 7-bit variable-length byte count), as stored in "ver" and "res".
// The reader never reads past its end: a short file, a string prefix past the
// end or an impossible length is an IOException naming the source.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/FileIO.h"

namespace pravel {

class BinaryWriter {
public:
    void WriteInt32(std::int32_t value);
    void WriteInt64(std::int64_t value);
    void WriteString(std::string_view text);
    const std::string& data() const { return data_; }
    std::string& data() { return data_; }

private:
    void Put(const void* p, std::size_t n) { data_.append(static_cast<const char*>(p), n); }
    std::string data_;
};

class BinaryReader {
public:
    // Reads from memory; `source` names it in errors.
    BinaryReader(std::string_view bytes, std::string source);
    // Reads from an open file from its start, buffered.
    explicit BinaryReader(File& file);

    std::int32_t ReadInt32();
    std::int64_t ReadInt64();
    std::string ReadString();
    // Bytes consumed so far.
    std::int64_t position() const { return pos_; }
    std::int64_t length() const { return size_; }
    std::int64_t remaining() const { return size_ - pos_; }
    const std::string& source() const { return source_; }
    [[noreturn]] void Fail(const std::string& what) const;

private:
    void Read(void* out, std::size_t n);
    File* file_ = nullptr;
    std::string_view memory_;
    std::vector<char> buffer_;
    std::size_t bufPos_ = 0;
    std::size_t bufLen_ = 0;
    std::int64_t pos_ = 0;
    std::int64_t size_ = 0;
    std::string source_;
};

}  // namespace pravel
