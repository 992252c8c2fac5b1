#pragma once
// The signed sidecar "ver.sig" of a version list: which list (its SHA-256
// and length), the content version, an optional expiry time, the SHA-256 of
// every listed file, and an Ed25519 signature over all of that. It sits
// beside "ver" on the content server and on the device; "ver" and "res" are
// unchanged by it. The text format is described in docs/signed-content.md.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/FileIO.h"
#include "update/VFile.h"

namespace pravel {

class SigningKey;

// A sidecar that cannot be read: wrong format, a bad line, a bad field.
class SignedListError : public IOException {
public:
    using IOException::IOException;
};

struct SignedFile {
    std::string name;
    std::int64_t len = 0;
    std::string sha256;
};

struct SignedList {
    static constexpr const char* Filename = "ver.sig";
    static constexpr const char* Magic = "quillan-signed-list";
    static constexpr int kFormat = 1;
    // Larger sidecars are refused before they are read.
    static constexpr std::int64_t kMaxSize = 64ll << 20;

    std::int32_t version = 0;
    std::int64_t listLength = 0;  // of "ver"
    std::string listSha256;       // of "ver"
    std::int64_t expires = 0;     // seconds since 1970-01-01 UTC; 0: never
    std::vector<SignedFile> files;
    std::string keyId;      // the signing key's Id()
    std::string signature;  // 64 raw bytes

    // The file record of `name`, or null.
    const SignedFile* Find(std::string_view name) const;

    // The signed text: every line up to and including the "key" line.
    std::string Body() const;
    // Body() followed by the signature line.
    std::string Text() const;
    // Reads a sidecar's text; `signedPart` receives the exact bytes the
    // signature covers. SignedListError says what is wrong.
    static SignedList Parse(std::string_view text, std::string* signedPart = nullptr);
    static SignedList Load(const std::filesystem::path& path, std::string* signedPart = nullptr);

    // Publishing: the sidecar of the published list dir/ver, hashing each
    // listed file (the loose file in `dir`, else its body in dir/res, which
    // must match its record's length and CRC-32), signed with `key`.
    static SignedList Create(const std::filesystem::path& dir, const SigningKey& key, std::int64_t expires);
    // Writes Text() to `path` atomically.
    void Save(const std::filesystem::path& path) const;
};

// The records of a version list held in memory (bounds-checked like
// Versions::LoadVersions); `version` receives its version number.
std::vector<VFile> ReadVersionRecords(std::string_view ver, const std::string& source,
                                      std::int32_t* version = nullptr);

}  // namespace pravel
