/*
 * Holds one Ed25519 key in OpenSSL's form and gives it a life outside memory: made or read,
 * written to new files, then used to sign or verify. Generate, LoadPrivateFile and ParsePublic
 * hand the raw key to the private constructor, which owns it from then on and records whether the
 * private half is present. Sign and WritePrivateFile test that flag first. Copies share one key
 * through the shared pointer. OpenSSL failures become KeyError, while Verify and Base64Decode
 * answer false.
 */
#include "update/SigningKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "update/FileIO.h"
#include "update/Sha256.h"

namespace pravel {

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string Trim(std::string_view text) {
    std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    std::size_t e = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(b, e - b + 1));
}

// The length is tested before reading, so a path to a huge file costs no memory, and the later
// casts of the text size to int cannot overflow. A file of exactly 65536 bytes is still accepted.
std::string ReadSmallFile(const std::filesystem::path& path) {
    if (!IsFile(path)) throw KeyError(path.string() + ": no such key file");
    if (FileLength(path) > 64 * 1024) throw KeyError(path.string() + ": too large for a key file");
    return ReadWholeFile(path);
}

// Writes `bytes` to a new file of the given mode, never replacing one.
void WriteNewFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
    // O_EXCL makes the existence test and the creation one step, so a file that appears just
    // before this call is refused, not overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        int err = errno;
        throw KeyError(path.string() + ": " + (err == EEXIST ? "already exists, not replaced" : std::strerror(err)));
    }
    // The umask may have taken bits away; never added any.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    // One write may take only part of the bytes, so the loop resumes at `done`; a call interrupted
    // by a signal is simply repeated.
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // The sync is skipped after an earlier failure, which leaves errno from the step that failed
    // for the message below.
    ok = ok && ::fsync(fd) == 0;
    // Saved here because close and unlink may change errno.
    int err = errno;
    ::close(fd);
    // A partial file is removed, since leaving it would make the next attempt fail as already
    // existing.
    if (!ok) {
        ::unlink(path.c_str());
        throw KeyError(path.string() + ": " + std::strerror(err));
    }
}

std::string BioText(BIO* bio) {
    // The pointer refers to memory the BIO still owns and the text has no guaranteed terminator,
    // hence the copy by explicit size.
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

void SigningKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

SigningKey::SigningKey(evp_pkey_st* key, bool hasPrivate) : _key(key, Free{}), _private(hasPrivate) {}

SigningKey SigningKey::Generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) throw KeyError("Ed25519 key generation is not available from OpenSSL");
    return SigningKey(key, true);
}

SigningKey SigningKey::LoadPrivateFile(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw KeyError(path.string() + ": no such key file");
    // The mask covers every group and other permission bit: mode 0640 leaves 040 and is refused,
    // mode 0600 leaves 0 and passes.
    if ((st.st_mode & 077) != 0)
        throw KeyError(path.string() + ": a private key must be readable by its owner only (chmod 600)");
    std::string text = ReadSmallFile(path);
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // Wiped before the checks below, so the PEM text is cleared from this buffer whether they pass
    // or throw.
    OPENSSL_cleanse(text.data(), text.size());
    if (!key) throw KeyError(path.string() + ": not a PEM private key");
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        // No SigningKey owns the key yet, so it has to be freed by hand before the throw.
        EVP_PKEY_free(key);
        throw KeyError(path.string() + ": not an Ed25519 key");
    }
    return SigningKey(key, true);
}

SigningKey SigningKey::ParsePublic(std::string_view input) {
    std::string text = Trim(input);
    EVP_PKEY* key = nullptr;
    if (text.rfind("-----BEGIN", 0) == 0) {
        Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
        key = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        if (!key) throw KeyError("not a PEM public key");
        if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
            EVP_PKEY_free(key);
            throw KeyError("not an Ed25519 public key");
        }
    } else {
        std::string raw;
        // A 32-byte key is 44 Base64 characters ending in one '=', which decode to 33 bytes less
        // one of padding.
        if (!Base64Decode(text, raw) || raw.size() != kPublicSize)
            throw KeyError("a public key is the Base64 of 32 bytes or a PEM public key");
        key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
        if (!key) throw KeyError("not an Ed25519 public key");
    }
    return SigningKey(key, false);
}

SigningKey SigningKey::LoadPublicFile(const std::filesystem::path& path) {
    try {
        return ParsePublic(ReadSmallFile(path));
    } catch (const KeyError& e) {
        std::string what = e.what();
        // Errors from ReadSmallFile already begin with the path and pass through unchanged; those
        // from ParsePublic know only the text, so the path is put in front.
        if (what.rfind(path.string(), 0) == 0) throw;
        throw KeyError(path.string() + ": " + what);
    }
}

void SigningKey::WritePrivateFile(const std::filesystem::path& path) const {
    if (!_private) throw KeyError("no private key to write");
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    // The null cipher and passphrase arguments produce unencrypted PEM, so access to the key rests
    // on the file mode given below.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), _key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw KeyError("cannot encode the private key");
    std::string pem = BioText(bio.get());
    try {
        WriteNewFile(path, pem, 0600);
    } catch (...) {
        // The encoded key is wiped on this path too, before the original exception continues.
        OPENSSL_cleanse(pem.data(), pem.size());
        throw;
    }
    OPENSSL_cleanse(pem.data(), pem.size());
}

void SigningKey::WritePublicFile(const std::filesystem::path& path) const {
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), _key.get()) != 1) throw KeyError("cannot encode the public key");
    WriteNewFile(path, BioText(bio.get()), 0644);
}

std::string SigningKey::PublicText() const {
    unsigned char raw[kPublicSize];
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(_key.get(), raw, &size) != 1 || size != kPublicSize)
        throw KeyError("cannot read the public key");
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(raw), size));
}

std::string SigningKey::Id() const {
    std::string raw;
    Base64Decode(PublicText(), raw);
    // The hash is taken over the 32 raw bytes, not over their Base64 text, so the same key has the
    // same id whichever form it was read from.
    return Sha256::Of(raw).substr(0, 16);
}

std::string SigningKey::Sign(std::string_view message) const {
    if (!_private) throw KeyError("signing needs the private key");
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char sig[kSignatureSize];
    std::size_t size = sizeof sig;
    // Ed25519 does its own hashing, so the digest type must stay null and the message must be
    // passed whole in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, _key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        throw KeyError("signing failed");
    return std::string(reinterpret_cast<const char*>(sig), size);
}

bool SigningKey::Verify(std::string_view message, std::string_view signature) const {
    if (signature.size() != kSignatureSize) return false;
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // OpenSSL returns 0 for a mismatch and may return a negative number for an error; comparing
    // with 1 turns both into false.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, _key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string Base64Encode(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the zero byte
    // EVP_EncodeBlock appends. For 32 bytes that is 4 * 11 + 1 = 45, cut to 44 afterwards.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool Base64Decode(std::string_view input, std::string& out) {
    std::string text = Trim(input);
    if (text.empty() || text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Padding is accepted only in the last two positions; the check after the loop refuses a
        // '=' followed by another character there.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                  (c == '=' && i + 2 >= text.size());
        if (!ok) return false;
    }
    if (text[text.size() - 2] == '=' && text.back() != '=') return false;
    out.assign(text.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3, and taking off 2 leaves the
    // single real byte.
    std::size_t pad = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(static_cast<std::size_t>(n) - pad);
    return true;
}

}  // namespace pravel
