#pragma once
// SHA-256 through OpenSSL (the processor's SHA instructions where it has
// them), as 64 lower-case hexadecimal digits.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace pravel {

class File;

class Sha256 {
public:
    static constexpr std::size_t kDigestSize = 32;
    static constexpr std::size_t kTextSize = 64;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void Update(const void* data, std::size_t size);
    // The digest text; the object starts over afterwards.
    std::string Final();

    static std::string Of(std::string_view bytes);
    // Of a whole file; IOException naming the path when it cannot be read.
    static std::string OfFile(const std::filesystem::path& path);
    // A digest text as this system writes it: 64 lower-case hexadecimal digits.
    static bool IsText(std::string_view text);

private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> _ctx;
};

// CRC-32 text and SHA-256 text of a whole file, read once.
struct FileDigests {
    std::string crc32;
    std::string sha256;
};
FileDigests DigestFile(const std::filesystem::path& path);
// The same of `len` bytes at `offset` of an open file; IOException when it ends first.
FileDigests DigestRange(File& file, std::int64_t offset, std::int64_t len);

}  // namespace pravel
