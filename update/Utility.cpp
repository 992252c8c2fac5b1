/*
 * Turns byte spans, streams and files into hexadecimal digest texts and parses decimal numbers
 * without raising. The CRC-32 paths that read in pieces carry a register from chunk to chunk and
 * invert it at the end, while the span path has the value computed in one call; the texts of both
 * come from CrcText. MD5 runs through an OpenSSL context that is fed and then finished once. The
 * verify calls only compare two texts, so a caller hashes first and compares afterwards.
 */
#include "update/Utility.h"

#include <charconv>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "update/Crc32.h"
#include "update/FileIO.h"

namespace pravel {

namespace {

constexpr std::size_t kStreamChunk = 1 << 16;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1)
            throw std::runtime_error("MD5 is not available from OpenSSL");
    }
    void Feed(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw std::runtime_error("MD5 update failed");
    }
    // Finishes the digest, after which this object must not be fed again. OpenSSL reports the
    // length it wrote, so just those 16 bytes of the larger buffer become 32 digits.
    std::string Text() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) throw std::runtime_error("MD5 final failed");
        return Utility::ToHash({digest, size});
    }

private:
    MdCtx ctx_;
};

template <class Feed>
void ReadStream(std::istream& input, Feed feed) {
    std::vector<char> buffer(kStreamChunk);
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail bit, yet gcount still tells how
        // many bytes arrived, so they are fed before the loop ends.
        std::streamsize got = input.gcount();
        if (got > 0) feed(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(got));
    }
    // Reaching the end sets only the eof and fail bits; bad means a real read error, and a digest
    // of part of the data must not pass as a result.
    if (input.bad()) throw IOException("stream read failed");
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

template <class T>
T ParseInteger(std::string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // With the plus gone, from_chars would accept the rest of "+-5" as -5; a second sign gives
        // 0 instead.
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return 0;
    }
    if (s.empty()) return 0;
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Requires the whole text to be used: "12a" stops at the a and gives 0, as does 2147483648 for
    // a 32-bit signed target.
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return value;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Most significant byte first, so 0x0000ABCD reads "0000abcd", leading zeros kept.
std::string Utility::CrcText(std::uint32_t crc) { return ToHash(CRC32::UInt32ToBigEndianBytes(crc)); }

std::string Utility::GetCRC32Hash(std::istream& input) {
    std::uint32_t reg = CRC32::DefaultSeed;
    ReadStream(input, [&](const std::uint8_t* p, std::size_t n) { reg = CRC32::Update(reg, p, n); });
    return CrcText(~reg);
}

std::string Utility::GetCRC32Hash(std::span<const std::uint8_t> bytes) { return CrcText(GetCrc(bytes)); }

std::string Utility::GetCRC32Hash(std::string_view input) {
    return GetCRC32Hash(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
}

std::string Utility::GetFileCRC32Hash(const std::filesystem::path& path) {
    File file = File::OpenRead(path);
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint32_t reg = CRC32::DefaultSeed;
    for (;;) {
        std::size_t got = file.ReadSome(buffer.data(), buffer.size());
        if (got == 0) break;
        reg = CRC32::Update(reg, buffer.data(), got);
    }
    return CrcText(~reg);
}

std::uint32_t Utility::GetCrc(std::span<const std::uint8_t> bytes) { return CRC32::Compute(bytes); }

std::string Utility::GetMD5Hash(std::string_view input) {
    Md5 md5;
    md5.Feed(input.data(), input.size());
    return md5.Text();
}

std::string Utility::GetMD5Hash(std::istream& input) {
    Md5 md5;
    ReadStream(input, [&](const std::uint8_t* p, std::size_t n) { md5.Feed(p, n); });
    return md5.Text();
}

bool Utility::VerifyCrc32Hash(std::string_view input, std::string_view hash) { return EqualsIgnoreCase(input, hash); }
bool Utility::VerifyMd5Hash(std::string_view input, std::string_view hash) { return EqualsIgnoreCase(input, hash); }

std::string Utility::ToHash(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        // High half first: 0xAF gives 'a', then 'f'.
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

std::int32_t StringExtension::IntValue(std::string_view s) { return ParseInteger<std::int32_t>(s); }
std::uint32_t StringExtension::UIntValue(std::string_view s) { return ParseInteger<std::uint32_t>(s); }
std::int64_t StringExtension::Int64Value(std::string_view s) { return ParseInteger<std::int64_t>(s); }

}  // namespace pravel
