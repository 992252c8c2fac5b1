#pragma once
// AES helpers: ECB mode, PKCS#7 or no padding, key given as text (its UTF-8
// bytes; 16, 24 or 32 bytes select AES-128, -192 or -256). Every operation
// creates its own cipher context, so they are safe from any thread. Failures
// (bad key length, bad padding, partial blocks, bad Base64) throw
// CryptographicException or FormatException; no message carries the key.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/Stream.h"

namespace Quillan::Core {

class CryptoHelper {
public:
    static ByteArray AesEncrypt(const ByteArray& toEncryptArray, std::string_view Key);
    static ByteArray AesDecrypt(const ByteArray& toDecryptArray, std::string_view Key);
    static ByteArray AesEncryptWithNoPadding(const ByteArray& toEncryptArray, std::string_view Key);
    static ByteArray AesDecryptWithNoPadding(const ByteArray& toDecryptArray, std::string_view Key);
    // Text -> Base64 of the ciphertext of its UTF-8 bytes, and back.
    static std::string EncryptStr(std::string_view value, std::string_view key);
    static std::string DecryptStr(std::string_view value, std::string_view key);

    // Standard alphabet with "=" padding; decoding skips white space and
    // throws FormatException on anything else out of form.
    static std::string ToBase64(const std::uint8_t* data, size_t size);
    static ByteArray FromBase64(std::string_view text);

    // Length of a UTF-8 text in UTF-16 code units (the "characters" that
    // key-length rules count).
    static size_t TextLength(std::string_view utf8);
};

// A reusable AES-ECB decryptor without padding for one key: the key schedule
// is set up once, so decrypting a short window costs one cipher pass and no
// allocation. Used by QStream for its per-read windows. Not thread-safe.
class AesEcbDecryptor {
public:
    // Throws CryptographicException when the key is not 16, 24 or 32 bytes.
    explicit AesEcbDecryptor(std::string_view key);
    ~AesEcbDecryptor();
    AesEcbDecryptor(const AesEcbDecryptor&) = delete;
    AesEcbDecryptor& operator=(const AesEcbDecryptor&) = delete;

    // Decrypts `size` bytes (a multiple of 16) from `in` to `out`.
    void Decrypt(const std::uint8_t* in, size_t size, std::uint8_t* out);

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

}  // namespace Quillan::Core
