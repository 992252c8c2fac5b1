/*
 * Turns integers and strings into bytes and back. The writer appends to one growing string. The
 * reader takes its bytes from memory or through a 64 KiB file buffer, and its typed reads all go
 * through Read, which checks the remaining length and advances pos_, so an error can name the byte
 * it stopped at. Values are built by shifting, which makes the format independent of the host's
 * byte order.
 */
#include "update/BinaryIO.h"

#include <algorithm>
#include <cstring>

namespace pravel {

void BinaryWriter::WriteInt32(std::int32_t value) {
    // Shifting the unsigned form keeps negative values well defined: -2 is stored as FE FF FF FF.
    std::uint32_t v = static_cast<std::uint32_t>(value);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    Put(b, 4);
}

void BinaryWriter::WriteInt64(std::int64_t value) {
    std::uint64_t v = static_cast<std::uint64_t>(value);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    Put(b, 8);
}

void BinaryWriter::WriteString(std::string_view text) {
    std::uint64_t n = text.size();
    // Low 7 bits go first, and the high bit marks that more follow: 300 becomes AC 02. The loop
    // body runs at least once, so empty text still writes a single 0 byte.
    do {
        unsigned char byte = n & 0x7F;
        n >>= 7;
        if (n) byte |= 0x80;
        data_.push_back(static_cast<char>(byte));
    } while (n);
    Put(text.data(), text.size());
}

// Only a view is kept, so the bytes must outlive the reader.
BinaryReader::BinaryReader(std::string_view bytes, std::string source)
    : memory_(bytes), size_(static_cast<std::int64_t>(bytes.size())), source_(std::move(source)) {}

// The file is held by pointer and must outlive the reader; its size is taken once, here.
BinaryReader::BinaryReader(File& file)
    : file_(&file), buffer_(1 << 16), size_(file.Size()), source_(file.path().string()) {
    file.Seek(0);
}

void BinaryReader::Fail(const std::string& what) const {
    throw IOException(source_ + ": " + what + " at byte " + std::to_string(pos_));
}

void BinaryReader::Read(void* out, std::size_t n) {
    if (static_cast<std::int64_t>(n) > remaining()) Fail("unexpected end of data");
    auto* dst = static_cast<char*>(out);
    if (!file_) {
        std::memcpy(dst, memory_.data() + pos_, n);
        pos_ += static_cast<std::int64_t>(n);
        return;
    }
    while (n > 0) {
        if (bufPos_ == bufLen_) {
            bufLen_ = file_->ReadSome(buffer_.data(), buffer_.size());
            bufPos_ = 0;
            // Reached when the file yields fewer bytes than its size promised at construction.
            if (bufLen_ == 0) Fail("unexpected end of data");
        }
        std::size_t take = std::min(n, bufLen_ - bufPos_);
        std::memcpy(dst, buffer_.data() + bufPos_, take);
        bufPos_ += take;
        dst += take;
        n -= take;
        pos_ += static_cast<std::int64_t>(take);
    }
}

std::int32_t BinaryReader::ReadInt32() {
    unsigned char b[4];
    Read(b, 4);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                     static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

std::int64_t BinaryReader::ReadInt64() {
    unsigned char b[8];
    Read(b, 8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return static_cast<std::int64_t>(v);
}

std::string BinaryReader::ReadString() {
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
        // Shifts 0, 7, 14, 21 and 28 allow five prefix bytes. These can carry 35 bits, hence the
        // separate limit on n below.
        if (shift > 28) Fail("bad string length prefix");
        unsigned char byte;
        Read(&byte, 1);
        n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
    }
    if (n > 0x7FFFFFFF) Fail("bad string length prefix");
    // Checked before the string is allocated, so a corrupt prefix cannot demand up to 2 GB.
    if (static_cast<std::int64_t>(n) > remaining()) Fail("string of " + std::to_string(n) + " bytes past the end");
    std::string text(static_cast<std::size_t>(n), '\0');
    Read(text.data(), text.size());
    return text;
}

}  // namespace pravel
