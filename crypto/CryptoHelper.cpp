/*
 * Encrypts and decrypts byte arrays with AES in ECB mode through OpenSSL, and converts between
 * bytes and Base64. The four array methods differ only in the two flags they hand to Transform,
 * which takes a keyed context from NewContext and makes one update and one final call. The text
 * pair wraps the padded variants: encrypt then encode, decode then decrypt. AesEcbDecryptor
 * bypasses Transform and keeps one context alive between calls. The fetched ciphers are shared by
 * the whole process; contexts are not.
 */
#include "crypto/CryptoHelper.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>

#include "crypto/Errors.h"

namespace Quillan::Core {
namespace {

constexpr size_t kBlock = 16;

// These deleters release the OpenSSL objects when a smart pointer leaves scope, also when
// NewContext or Transform throws.
struct CipherDeleter {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherDeleter>;
using ContextPtr = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

// Appends the oldest entry of OpenSSL's per-thread error queue, or leaves `what` bare when the
// queue is empty. The rest is cleared so that a later failure does not report a stale reason.
std::string OpenSslReason(const char* what) {
    std::string text = what;
    unsigned long code = ERR_get_error();
    if (code) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += " (";
        text += buf;
        text += ")";
    }
    ERR_clear_error();
    return text;
}

// Fetching an algorithm is costly in OpenSSL 3; fetch each key size once.
const EVP_CIPHER* CipherFor(size_t keyBytes) {
    // All three are fetched on the first call, whatever size it asks for, and the language runs
    // each initializer once even with several threads. The statics own the ciphers, so callers
    // must not free the result.
    static const CipherPtr aes128(EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr));
    static const CipherPtr aes192(EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr));
    static const CipherPtr aes256(EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr));
    const EVP_CIPHER* cipher = nullptr;
    switch (keyBytes) {
        case 16: cipher = aes128.get(); break;
        case 24: cipher = aes192.get(); break;
        case 32: cipher = aes256.get(); break;
        default:
            throw CryptographicException("Specified key is not a valid size for this algorithm: " +
                                         std::to_string(keyBytes) +
                                         " bytes (16, 24 or 32 expected)");
    }
    // A failed fetch stays null for the life of the process, so that key size keeps throwing here
    // while the others can still work.
    if (!cipher) throw CryptographicException(OpenSslReason("AES-ECB is not available"));
    return cipher;
}

// The cipher is chosen by key length first because the init call takes no length and reads as many
// key bytes as the cipher needs. ECB uses no IV, hence the null.
ContextPtr NewContext(std::string_view key, bool encrypt, bool padding) {
    const EVP_CIPHER* cipher = CipherFor(key.size());
    ContextPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw CryptographicException(OpenSslReason("cannot create a cipher context"));
    if (EVP_CipherInit_ex2(ctx.get(), cipher, reinterpret_cast<const unsigned char*>(key.data()),
                           nullptr, encrypt ? 1 : 0, nullptr) != 1)
        throw CryptographicException(OpenSslReason("cannot set up the cipher"));
    // OpenSSL pads by default, so turning padding off has to be explicit.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    return ctx;
}

ByteArray Transform(const ByteArray& input, std::string_view key, bool encrypt, bool padding) {
    ContextPtr ctx = NewContext(key, encrypt, padding);
    if (!padding && input.size() % kBlock != 0)
        throw CryptographicException("The input data is not a complete block: " +
                                     std::to_string(input.size()) +
                                     " bytes is not a multiple of 16");
    // Padding adds 1 to 16 bytes, so even an empty plaintext encrypts to one full block; a padded
    // ciphertext is therefore never empty.
    if (!encrypt && padding && (input.empty() || input.size() % kBlock != 0))
        throw CryptographicException("Padding is invalid and cannot be removed: the ciphertext length " +
                                     std::to_string(input.size()) +
                                     " is not a positive multiple of 16");
    // OpenSSL counts in int. Leaving one block of room below INT_MAX keeps n1 + n2 in range after
    // padding.
    if (input.size() > static_cast<size_t>(INT_MAX) - kBlock)
        throw CryptographicException("input too large for one cipher call");
    // The spare block holds the padding: 16 bytes encrypt to 32, filling the buffer exactly, and
    // 20 bytes also give 32, out of 36.
    ByteArray out(input.size() + kBlock);
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, input.data(), static_cast<int>(input.size())) != 1)
        throw CryptographicException(OpenSslReason("cipher update failed"));
    // The final output follows what the update wrote: encrypting 5 bytes gives n1 = 0 and n2 = 16.
    // When decrypting with padding, the last block is held back until this call, which checks and
    // strips it, so a wrong key usually shows up here.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
        throw CryptographicException(
            OpenSslReason(encrypt ? "cipher final block failed" : "Padding is invalid and cannot be removed."));
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

ByteArray CryptoHelper::AesEncrypt(const ByteArray& toEncryptArray, std::string_view Key) {
    return Transform(toEncryptArray, Key, true, true);
}
ByteArray CryptoHelper::AesDecrypt(const ByteArray& toDecryptArray, std::string_view Key) {
    return Transform(toDecryptArray, Key, false, true);
}
ByteArray CryptoHelper::AesEncryptWithNoPadding(const ByteArray& toEncryptArray, std::string_view Key) {
    return Transform(toEncryptArray, Key, true, false);
}
ByteArray CryptoHelper::AesDecryptWithNoPadding(const ByteArray& toDecryptArray, std::string_view Key) {
    return Transform(toDecryptArray, Key, false, false);
}

// An empty text still yields one padded block, which is 24 Base64 characters.
std::string CryptoHelper::EncryptStr(std::string_view value, std::string_view key) {
    ByteArray plain(value.begin(), value.end());
    ByteArray cipher = AesEncrypt(plain, key);
    return ToBase64(cipher.data(), cipher.size());
}

// Decoding runs first, so malformed text throws FormatException before the key is looked at. The
// decrypted bytes are returned without a UTF-8 check.
std::string CryptoHelper::DecryptStr(std::string_view value, std::string_view key) {
    ByteArray plain = AesDecrypt(FromBase64(value), key);
    return std::string(plain.begin(), plain.end());
}

std::string CryptoHelper::ToBase64(const std::uint8_t* data, size_t size) {
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // A single left-over byte spans two characters, the second filled up with zero bits: 0x41
    // gives v = 0x410000, indices 16 and 16, so "QQ==".
    if (size - i == 1) {
        std::uint32_t v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

ByteArray CryptoHelper::FromBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
    // Checked after white space is gone, so line-wrapped text passes.
    if (clean.size() % 4 != 0)
        throw FormatException("The input is not a valid Base-64 string: its length " +
                              std::to_string(clean.size()) + " is not a multiple of 4");
    // Looks at the last two places only. In "QQ=Q" the third place sets pad to 1, but that '='
    // lies outside the padded position and is rejected below.
    size_t pad = 0;
    if (!clean.empty() && clean.back() == '=') ++pad;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
    ByteArray out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        std::uint32_t v = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = clean[i + j];
            bool inPad = i + 4 == clean.size() && j >= 4 - pad;
            int d = inPad ? 0 : value(c);
            // The lambda answers -1 for '=', so it is accepted only as padding, where it adds zero
            // bits. The reported position counts characters after white space was removed.
            if (d < 0 || (!inPad && c == '='))
                throw FormatException("The input is not a valid Base-64 string: bad character at " +
                                      std::to_string(i + j));
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    // Each group stored three bytes, padded or not. "QQ==" stored 0x41, 0, 0 and keeps only 0x41.
    out.resize(out.size() - pad);
    return out;
}

size_t CryptoHelper::TextLength(std::string_view utf8) {
    size_t units = 0;
    // Unsigned, so that bytes from 0x80 up compare correctly with 0xF0. A two-byte character
    // counts 1, a four-byte one 2.
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // outside the BMP: a surrogate pair
    }
    return units;
}

struct AesEcbDecryptor::Context {
    ContextPtr ctx;
};

AesEcbDecryptor::AesEcbDecryptor(std::string_view key)
    : ctx_(std::make_unique<Context>(Context{NewContext(key, false, false)})) {}

// Defined here because deleting the Context needs its complete type, which the header only
// declares.
AesEcbDecryptor::~AesEcbDecryptor() = default;

void AesEcbDecryptor::Decrypt(const std::uint8_t* in, size_t size, std::uint8_t* out) {
    if (size % kBlock != 0)
        throw CryptographicException("The input data is not a complete block: " +
                                     std::to_string(size) + " bytes is not a multiple of 16");
    // Without padding, whole blocks come out of the update call at once and
    // nothing stays buffered, so the context serves the next window as is.
    while (size > 0) {
        // The update call takes an int length, so larger input goes in pieces of at most
        // 2147483632 bytes, the largest multiple of 16 that fits.
        size_t piece = std::min<size_t>(size, static_cast<size_t>(INT_MAX) & ~(kBlock - 1));
        int n = 0;
        if (EVP_DecryptUpdate(ctx_->ctx.get(), out, &n, in, static_cast<int>(piece)) != 1 ||
            static_cast<size_t>(n) != piece)
            throw CryptographicException(OpenSslReason("cipher update failed"));
        in += piece;
        out += piece;
        size -= piece;
    }
}

}  // namespace Quillan::Core
