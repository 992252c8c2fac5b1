/*
 * Decides whether a version list and its signed sidecar may be used. Sidecar bytes go through
 * Authenticate, which parses them and verifies the signature, then through Check, which compares
 * the authenticated contents with the version list, the clock and the device's version. CheckFiles
 * feeds that path from disk, while DeviceVersion and DeviceList stop after authentication. The
 * checks share the key list, so keys must be added before a check that depends on them.
 */
#include "update/ContentTrust.h"

#include <chrono>
#include <cstring>

#include "update/FileIO.h"
#include "update/Sha256.h"
#include "update/UpdateTexts.h"

namespace pravel {

namespace fs = std::filesystem;


const char* TrustFailureName(TrustFailure failure) {
    switch (failure) {
        case TrustFailure::None: return "trusted";
        case TrustFailure::Unreadable: return "unreadable signed list";
        case TrustFailure::UnknownKey: return "unknown signing key";
        case TrustFailure::BadSignature: return "bad signature";
        case TrustFailure::ListMismatch: return "signed list of another version list";
        case TrustFailure::Expired: return "expired signed list";
        case TrustFailure::Downgrade: return "older than the device's signed list";
        case TrustFailure::FileMismatch: return "file does not match the signed list";
    }
    // The switch has no default label, so compilers can warn when a new TrustFailure lacks a name;
    // only a value outside the enum gets here.
    return "?";
}

void ContentTrust::AddPublicKey(std::string_view text) { AddKey(SigningKey::ParsePublic(text)); }

void ContentTrust::AddPublicKeyFile(const fs::path& path) { AddKey(SigningKey::LoadPublicFile(path)); }

// A key whose id is already held is dropped silently: the first one added stays, and ids are
// unique in _keys.
void ContentTrust::AddKey(SigningKey key) {
    if (FindKey(key.Id())) return;
    _keys.push_back(std::move(key));
}

const SigningKey* ContentTrust::FindKey(std::string_view id) const {
    for (const auto& key : _keys)
        if (key.Id() == id) return &key;
    return nullptr;
}

// An unknown key and a wrong signature both give false; Authenticate is the one that tells them
// apart.
bool ContentTrust::VerifySigned(std::string_view keyId, std::string_view message, std::string_view signature) const {
    const SigningKey* key = FindKey(keyId);
    return key && key->Verify(message, signature);
}

// The signature is verified over signedPart, which Parse fills, not over the whole sidecar. After
// an unknown key or a bad signature verdict.list is still filled, so callers must test ok() before
// relying on it.
TrustVerdict ContentTrust::Authenticate(std::string_view sidecar) const {
    TrustVerdict verdict;
    std::string signedPart;
    try {
        verdict.list = SignedList::Parse(sidecar, &signedPart);
    } catch (const SignedListError& e) {
        verdict.failure = TrustFailure::Unreadable;
        verdict.detail = e.what();
        return verdict;
    }
    const SigningKey* key = FindKey(verdict.list.keyId);
    if (!key) {
        verdict.failure = TrustFailure::UnknownKey;
        verdict.detail = "signed with key " + verdict.list.keyId + ", which is not trusted";
    } else if (!key->Verify(signedPart, verdict.list.signature)) {
        verdict.failure = TrustFailure::BadSignature;
        verdict.detail = "the signature of key " + verdict.list.keyId + " does not match";
    }
    return verdict;
}

// The first failing test decides the verdict, so a list both expired and too old reports Expired.
TrustVerdict ContentTrust::Check(std::string_view sidecar, std::string_view ver, std::int64_t now,
                                 std::optional<std::int32_t> deviceVersion) const {
    TrustVerdict verdict = Authenticate(sidecar);
    if (!verdict.ok()) return verdict;
    auto fail = [&](TrustFailure failure, std::string detail) {
        verdict.failure = failure;
        verdict.detail = std::move(detail);
        return verdict;
    };
    const SignedList& list = verdict.list;
    if (static_cast<std::int64_t>(ver.size()) != list.listLength || Sha256::Of(ver) != list.listSha256)
        return fail(TrustFailure::ListMismatch, "the version list is not the signed one (length " +
                                                    std::to_string(ver.size()) + ", signed " +
                                                    std::to_string(list.listLength) + ")");
    // Zero or a negative value means no expiry. The limit itself is already too late: with expires
    // 1000, now 999 passes and 1000 fails.
    if (list.expires > 0 && now >= list.expires)
        return fail(TrustFailure::Expired, "expired at " + std::to_string(list.expires) + ", now " +
                                               std::to_string(now) + " (seconds since 1970)");
    // An equal version passes, so the device can check its current list again: on a device at 7,
    // version 7 passes and 6 fails.
    if (deviceVersion && list.version < *deviceVersion)
        return fail(TrustFailure::Downgrade, "version " + std::to_string(list.version) +
                                                 " is older than the device's signed version " +
                                                 std::to_string(*deviceVersion));
    std::int32_t listed = 0;
    if (ver.size() >= 4) std::memcpy(&listed, ver.data(), 4);  // little-endian, as stored
    // The size is tested again because listed stays 0 for a short list, which would otherwise
    // match a signed version of 0.
    if (ver.size() < 4 || listed != list.version)
        return fail(TrustFailure::ListMismatch, "the version list says version " + std::to_string(listed) +
                                                    ", its signed list " + std::to_string(list.version));
    try {
        if (std::string why = CheckRecords(list, ReadVersionRecords(ver, "ver")); !why.empty())
            return fail(TrustFailure::ListMismatch, why);
    } catch (const IOException& e) {
        return fail(TrustFailure::Unreadable, std::string("the signed version list cannot be read: ") + e.what());
    }
    return verdict;
}

// The size is tested before reading, so an oversized sidecar is never loaded. A missing sidecar
// counts as Unreadable, a missing version list as ListMismatch.
TrustVerdict ContentTrust::CheckFiles(const fs::path& sidecar, const fs::path& ver, std::int64_t now,
                                      std::optional<std::int32_t> deviceVersion) const {
    std::int64_t size = FileLength(sidecar);
    if (size < 0) return {TrustFailure::Unreadable, sidecar.string() + ": no such file", {}};
    if (size > SignedList::kMaxSize)
        return {TrustFailure::Unreadable, sidecar.string() + ": too large for a signed list", {}};
    if (!IsFile(ver)) return {TrustFailure::ListMismatch, ver.string() + ": no such file", {}};
    try {
        return Check(ReadWholeFile(sidecar), ReadWholeFile(ver), now, deviceVersion);
    } catch (const IOException& e) {
        return {TrustFailure::Unreadable, e.what(), {}};
    }
}

// Passing an empty result on to Check turns its downgrade test off.
std::optional<std::int32_t> ContentTrust::DeviceVersion(const fs::path& sidecar) const {
    auto list = DeviceList(sidecar);
    if (!list) return std::nullopt;
    return list->version;
}

// Expiry and the match with a version list are not tested here, so an expired list still counts.
// Each failure ends in null, without its reason.
std::shared_ptr<const SignedList> ContentTrust::DeviceList(const fs::path& sidecar) const {
    std::int64_t size = FileLength(sidecar);
    if (size < 0 || size > SignedList::kMaxSize) return nullptr;
    try {
        TrustVerdict verdict = Authenticate(ReadWholeFile(sidecar));
        if (verdict.ok()) return std::make_shared<SignedList>(std::move(verdict.list));
    } catch (const IOException&) {
    }
    return nullptr;
}

// Returns an empty string when both agree. The loop walks only the records, so the count test is
// needed: records a and b against signed a, b and c would pass the loop alone.
std::string ContentTrust::CheckRecords(const SignedList& list, const std::vector<VFile>& records) {
    if (records.size() != list.files.size())
        return "the version list has " + std::to_string(records.size()) + " records, its signed list " +
               std::to_string(list.files.size());
    for (const VFile& record : records) {
        const SignedFile* signedFile = list.Find(record.name);
        if (!signedFile) return "\"" + record.name + "\" is not in the signed list";
        if (signedFile->len != record.len) return "\"" + record.name + "\" has another length in the signed list";
    }
    return {};
}

// The file name is used only for FileMismatch; unreadable lists, unknown keys, bad signatures and
// list mismatches share the default text.
std::string ContentTrust::PromptText(TrustFailure failure, std::string_view file) {
    switch (failure) {
        case TrustFailure::None: return {};
        case TrustFailure::Expired: return UpdateTexts::Get("trust.expired");
        case TrustFailure::Downgrade: return UpdateTexts::Get("trust.downgrade");
        case TrustFailure::FileMismatch: return UpdateTexts::Get("trust.file-mismatch", {std::string(file)});
        default: return UpdateTexts::Get("trust.untrusted");
    }
}

std::int64_t ContentTrust::Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace pravel
