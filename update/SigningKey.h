#pragma once
// An Ed25519 key of the content signature: generated and written by the
// publisher (the private half only ever to a file of mode 0600), read by the
// client from its trust settings (the public half). Errors name the file or
// say what is wrong with a key text; they never carry key material.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace pravel {

class KeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SigningKey {
public:
    static constexpr std::size_t kPublicSize = 32;
    static constexpr std::size_t kSignatureSize = 64;

    static SigningKey Generate();
    // A PEM private key file (PKCS#8). Refused when others may read it.
    static SigningKey LoadPrivateFile(const std::filesystem::path& path);
    // A public key as text: Base64 of the 32 raw bytes, or a PEM public key.
    static SigningKey ParsePublic(std::string_view text);
    static SigningKey LoadPublicFile(const std::filesystem::path& path);

    // Creates the file with mode 0600; an existing file is never replaced.
    void WritePrivateFile(const std::filesystem::path& path) const;
    // The PEM public key (existing file: refused, as for the private one).
    void WritePublicFile(const std::filesystem::path& path) const;

    bool hasPrivate() const { return _private; }
    // Base64 of the 32 raw public bytes: the form the trust settings take.
    std::string PublicText() const;
    // 16 hexadecimal digits naming the key in a signed list and in messages.
    std::string Id() const;

    // The 64-byte signature of `message` (needs the private half).
    std::string Sign(std::string_view message) const;
    bool Verify(std::string_view message, std::string_view signature) const;

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    explicit SigningKey(evp_pkey_st* key, bool hasPrivate);
    std::shared_ptr<evp_pkey_st> _key;
    bool _private = false;
};

std::string Base64Encode(std::string_view bytes);
// Strict: the whole text must be Base64 (white space around it allowed).
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace pravel
