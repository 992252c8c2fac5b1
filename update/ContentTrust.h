#pragma once
// The client's trust in content lists: the public keys it accepts (several,
// so a key can be rotated) and the checks a signed sidecar must pass before
// its "ver" is used: a known key, a good signature, the exact bytes of
// "ver", not expired, and not older than the signed list already on the
// device. Without keys nothing is checked.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/SignedList.h"
#include "update/SigningKey.h"
#include "update/VFile.h"

namespace pravel {

enum class TrustFailure {
    None,
    Unreadable,    // no sidecar, or one that cannot be read
    UnknownKey,    // signed with a key that is not trusted
    BadSignature,  // the signature does not match the text
    ListMismatch,  // the sidecar is not the one of this "ver"
    Expired,
    Downgrade,     // older than the signed list on the device
    FileMismatch,  // a file does not match its signed SHA-256 or length
};

const char* TrustFailureName(TrustFailure failure);

struct TrustVerdict {
    TrustFailure failure = TrustFailure::None;
    std::string detail;  // for the log: what exactly failed
    SignedList list;
    bool ok() const { return failure == TrustFailure::None; }
};

class ContentTrust {
public:
    // Raises KeyError for a text that is not a public key.
    void AddPublicKey(std::string_view text);
    void AddPublicKeyFile(const std::filesystem::path& path);
    void AddKey(SigningKey key);

    bool enabled() const { return !_keys.empty(); }
    const std::vector<SigningKey>& keys() const { return _keys; }

    // Checks a sidecar's text against the exact bytes of "ver". `now` in
    // seconds since 1970 (UTC); `deviceVersion` is the version of the signed
    // list on the device, if there is one.
    TrustVerdict Check(std::string_view sidecar, std::string_view ver, std::int64_t now,
                       std::optional<std::int32_t> deviceVersion) const;
    // The same for files on disk (a missing file is Unreadable).
    TrustVerdict CheckFiles(const std::filesystem::path& sidecar, const std::filesystem::path& ver, std::int64_t now,
                            std::optional<std::int32_t> deviceVersion) const;
    // The version of the sidecar at `path` when a trusted key signed it;
    // expiry is not looked at (the device's own list only bounds what may
    // follow it), nor the "ver" beside it, so an interrupted replace of the
    // two never loses the bound.
    std::optional<std::int32_t> DeviceVersion(const std::filesystem::path& sidecar) const;
    // The same sidecar whole (null when it is missing or not trusted).
    std::shared_ptr<const SignedList> DeviceList(const std::filesystem::path& sidecar) const;

    // Whether `signature` over `message` is one of the trusted key `keyId`
    // (another sidecar signed like "ver.sig").
    bool VerifySigned(std::string_view keyId, std::string_view message, std::string_view signature) const;
    // Every record of the version list must be signed with its length.
    static std::string CheckRecords(const SignedList& list, const std::vector<VFile>& records);
    // What the player is told, short and in Chinese.
    static std::string PromptText(TrustFailure failure, std::string_view file = {});
    static std::int64_t Now();
    // How a download's error text begins when the file is not the signed one.
    static constexpr const char* kFileMismatchError = "文件与签名列表不符:";

private:
    // Reads the sidecar and checks its key and signature.
    TrustVerdict Authenticate(std::string_view sidecar) const;
    const SigningKey* FindKey(std::string_view id) const;
    std::vector<SigningKey> _keys;
};

}  // namespace pravel
