/*
 * Feeds bytes to OpenSSL's SHA-256 and returns the digest as text. Strings go in whole, while
 * files pass through a buffer of 1 MiB, so memory use does not grow with file size. The combined
 * digests run CRC-32 and SHA-256 over the same blocks, which saves a second read.
 */
#include "update/Sha256.h"

#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

#include "update/Crc32.h"
#include "update/FileIO.h"
#include "update/Utility.h"

namespace pravel {

namespace {
constexpr std::size_t kReadBlock = 1u << 20;

template <class Feed>
void ReadFile(const std::filesystem::path& path, Feed&& feed) {
    File file = File::OpenRead(path);
    std::vector<std::uint8_t> buffer(kReadBlock);
    for (;;) {
        std::size_t got = file.ReadSome(buffer.data(), buffer.size());
        // ReadSome may return less than a full block before the end, so only zero stops the loop.
        if (got == 0) break;
        feed(buffer.data(), got);
    }
}
}  // namespace

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx || EVP_DigestInit_ex(_ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from OpenSSL");
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(_ctx.get(), data, size) != 1) throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::Final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Finalising ends the OpenSSL context, so it is initialised again at once to let the same
    // object hash further data.
    if (EVP_DigestFinal_ex(_ctx.get(), digest, &size) != 1 ||
        EVP_DigestInit_ex(_ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 final failed");
    return Utility::ToHash({digest, size});
}

std::string Sha256::Of(std::string_view bytes) {
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    return sha.Final();
}

std::string Sha256::OfFile(const std::filesystem::path& path) {
    Sha256 sha;
    ReadFile(path, [&](const std::uint8_t* p, std::size_t n) { sha.Update(p, n); });
    return sha.Final();
}

// Upper-case digits are refused, so accepted digests can be compared as plain strings.
bool Sha256::IsText(std::string_view text) {
    if (text.size() != kTextSize) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

FileDigests DigestFile(const std::filesystem::path& path) {
    Sha256 sha;
    // reg is the raw CRC register carried from block to block; it is complemented once, after the
    // last block.
    std::uint32_t reg = CRC32::DefaultSeed;
    ReadFile(path, [&](const std::uint8_t* p, std::size_t n) {
        reg = CRC32::Update(reg, p, n);
        sha.Update(p, n);
    });
    return {Utility::CrcText(~reg), sha.Final()};
}

// CRC-32 and SHA-256 of `len` bytes at `offset` of an open file.
FileDigests DigestRange(File& file, std::int64_t offset, std::int64_t len) {
    file.Seek(offset);
    std::vector<std::uint8_t> buffer(kReadBlock);
    Sha256 sha;
    std::uint32_t reg = CRC32::DefaultSeed;
    while (len > 0) {
        // The last block is cut to what is left: a length of 2.5 MiB reads 1, 1 and 0.5 MiB. A
        // length of zero or less reads nothing and gives the digests of empty input.
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(len, kReadBlock));
        file.ReadExact(buffer.data(), want);
        reg = CRC32::Update(reg, buffer.data(), want);
        sha.Update(buffer.data(), want);
        len -= static_cast<std::int64_t>(want);
    }
    return {Utility::CrcText(~reg), sha.Final()};
}

}  // namespace pravel
