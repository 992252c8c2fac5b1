#pragma once
// Digest texts of content: CRC-32 and MD5 as lower-case hexadecimal.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <string>
#include <string_view>

namespace pravel {

class Utility {
public:
    // CRC-32 text of the stream's bytes from its current position to its end.
    static std::string GetCRC32Hash(std::istream& input);
    static std::string GetCRC32Hash(std::span<const std::uint8_t> bytes);
    // CRC-32 text of the text's UTF-8 bytes.
    static std::string GetCRC32Hash(std::string_view input);
    // CRC-32 text of a whole file; raises IOException naming the path.
    static std::string GetFileCRC32Hash(const std::filesystem::path& path);
    static std::uint32_t GetCrc(std::span<const std::uint8_t> bytes);

    static std::string GetMD5Hash(std::string_view input);
    static std::string GetMD5Hash(std::istream& input);

    // Ordinal comparison ignoring ASCII letter case; nothing is hashed.
    static bool VerifyCrc32Hash(std::string_view input, std::string_view hash);
    static bool VerifyMd5Hash(std::string_view input, std::string_view hash);

    // Each byte as two lower-case hexadecimal digits.
    static std::string ToHash(std::span<const std::uint8_t> data);
    // The CRC-32 value as its 8-digit text.
    static std::string CrcText(std::uint32_t crc);
};

// Integer parsing with 0 for anything that is not a plain decimal integer in
// range (white space around it and a leading sign are accepted).
class StringExtension {
public:
    static std::int32_t IntValue(std::string_view s);
    static std::uint32_t UIntValue(std::string_view s);
    static std::int64_t Int64Value(std::string_view s);
};

// Case-insensitive (ASCII) equality of two texts.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace pravel
