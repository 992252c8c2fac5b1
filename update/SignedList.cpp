/*
 * Builds, writes and reads the signed list that gives a SHA-256 for each record of a binary
 * version list. Create reads the version list, digests each record's bytes from a loose file or
 * from inside the disk file, and signs Body; Text appends the signature, and Parse takes such text
 * apart in the same fixed order. Parse tests the form of the signature only and hands out the
 * exact signed bytes, so that the caller can check them against a key. Errors throw, so a
 * half-filled list is not returned.
 */
#include "update/SignedList.h"

#include <unordered_set>

#include "update/BinaryIO.h"
#include "update/Crc32.h"
#include "update/SigningKey.h"
#include "update/Sha256.h"
#include "update/ListText.h"
#include "update/Utility.h"
#include "update/VDisk.h"
#include "update/VFile.h"
#include "update/Versions.h"

namespace pravel {

namespace fs = std::filesystem;

std::vector<VFile> ReadVersionRecords(std::string_view ver, const std::string& source, std::int32_t* version) {
    BinaryReader reader(ver, source);
    std::int32_t number = reader.ReadInt32();
    if (version) *version = number;
    std::int32_t count = reader.ReadInt32();
    // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation. If
    // a record took at least 20 bytes and 100 were left, a count of 5 would pass and 6 would fail.
    if (count < 0 || count > reader.remaining() / VFile::kMinStoredSize)
        reader.Fail("record count " + std::to_string(count) + " does not fit in the file");
    std::vector<VFile> records(static_cast<std::size_t>(count));
    for (auto& record : records) record.Deserialize(reader);
    return records;
}

const SignedFile* SignedList::Find(std::string_view name) const {
    for (const auto& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

std::string SignedList::Body() const {
    std::string out = std::string(Magic) + " " + std::to_string(kFormat) + "\n";
    out += "version " + std::to_string(version) + "\n";
    out += "list " + std::to_string(listLength) + " " + listSha256 + "\n";
    // Zero means no expiry. The line is then left out, since Parse refuses an expiry of zero.
    if (expires > 0) out += "expires " + std::to_string(expires) + "\n";
    for (const auto& f : files) out += "file " + std::to_string(f.len) + " " + f.sha256 + " " + f.name + "\n";
    out += "key " + keyId + "\n";
    return out;
}

std::string SignedList::Text() const { return Body() + "signature " + Base64Encode(signature) + "\n"; }

SignedList SignedList::Parse(std::string_view text, std::string* signedPart) {
    if (static_cast<std::int64_t>(text.size()) > kMaxSize)
        throw SignedListError(std::string(Filename) + ": larger than " + std::to_string(kMaxSize) + " bytes");
    LineReader<SignedListError> lines(text, Filename);
    SignedList list;
    if (lines.AtEnd()) lines.Fail("empty");
    std::string_view rest = lines.Next();
    if (Word(rest) != Magic) lines.Fail("not a signed version list");
    std::int64_t format = 0;
    if (!ParseInt64(rest, format)) lines.Fail("bad format number");
    if (format != kFormat) lines.Fail("format " + std::to_string(format) + " is not known to this client");

    // Looks for the end before taking a line, so a text cut short is reported by the line it
    // lacks.
    auto expect = [&](std::string_view kind) {
        if (lines.AtEnd()) lines.Fail("ends before its \"" + std::string(kind) + "\" line");
        std::string_view line = lines.Next();
        if (Word(line) != kind) lines.Fail("expected a \"" + std::string(kind) + "\" line");
        return line;
    };
    std::int64_t value = 0;
    rest = expect("version");
    // Read as 64 bits so that a number too large is seen before the cast: 2147483648 is refused
    // instead of wrapping to a negative version.
    if (!ParseInt64(rest, value) || value > INT32_MAX) lines.Fail("bad version");
    list.version = static_cast<std::int32_t>(value);

    rest = expect("list");
    if (!ParseInt64(Word(rest), list.listLength)) lines.Fail("bad list length");
    list.listSha256 = std::string(rest);
    if (!Sha256::IsText(list.listSha256)) lines.Fail("bad list SHA-256");

    std::unordered_set<std::string> names;
    for (;;) {
        if (lines.AtEnd()) lines.Fail("ends before its \"key\" line");
        rest = lines.Next();
        std::string_view kind = Word(rest);
        if (kind == "expires") {
            // Allowed once and only ahead of the first file line, where Body puts it. A value
            // still at 0 marks the line as not yet seen, which works because the next check
            // refuses 0.
            if (!list.files.empty() || list.expires != 0) lines.Fail("\"expires\" out of place");
            if (!ParseInt64(rest, list.expires) || list.expires <= 0) lines.Fail("bad expiry time");
        } else if (kind == "file") {
            SignedFile f;
            if (!ParseInt64(Word(rest), f.len)) lines.Fail("bad file length");
            f.sha256 = std::string(Word(rest));
            if (!Sha256::IsText(f.sha256)) lines.Fail("bad file SHA-256");
            f.name = std::string(rest);
            if (std::string why = CheckRecordName(f.name); !why.empty()) lines.Fail("bad file name: " + why);
            // Find returns the first match, so a second digest under the same name would go
            // unnoticed if it were let in.
            if (!names.insert(f.name).second) lines.Fail("file \"" + f.name + "\" listed twice");
            list.files.push_back(std::move(f));
        } else if (kind == "key") {
            list.keyId = std::string(rest);
            if (list.keyId.size() != 16 || list.keyId.find_first_not_of("0123456789abcdef") != std::string::npos)
                lines.Fail("bad key id");
            break;
        } else {
            lines.Fail("unknown line \"" + std::string(kind) + "\"");
        }
    }
    // The signed bytes end here, after the key line; the signature line cannot cover itself.
    std::size_t signedEnd = lines.position();
    rest = expect("signature");
    if (!Base64Decode(rest, list.signature) || list.signature.size() != SigningKey::kSignatureSize)
        lines.Fail("bad signature");
    // Anything further would lie outside the signed bytes, so it is refused rather than ignored.
    if (!lines.AtEnd()) lines.Fail("text after the signature");
    if (signedPart) signedPart->assign(text.substr(0, signedEnd));
    return list;
}

SignedList SignedList::Load(const fs::path& path, std::string* signedPart) {
    // Asking for the length first keeps an oversized file from being read into memory.
    std::int64_t size = FileLength(path);
    if (size < 0) throw SignedListError(path.string() + ": no such file");
    if (size > kMaxSize) throw SignedListError(path.string() + ": larger than " + std::to_string(kMaxSize) + " bytes");
    return Parse(ReadWholeFile(path), signedPart);
}

SignedList SignedList::Create(const fs::path& dir, const SigningKey& key, std::int64_t expires) {
    const fs::path verPath = dir / Versions::Filename;
    if (!IsFile(verPath)) throw IOException(verPath.string() + ": no version list to sign");
    std::string ver = ReadWholeFile(verPath);
    SignedList list;
    std::vector<VFile> records = ReadVersionRecords(ver, verPath.string(), &list.version);
    list.listLength = static_cast<std::int64_t>(ver.size());
    list.listSha256 = Sha256::Of(ver);
    list.expires = expires;
    list.keyId = key.Id();

    VDisk disk;
    const fs::path resPath = dir / Versions::Dataname;
    // A disk file that does not load is no error yet; it matters only once a record has no loose
    // file.
    bool haveDisk = disk.Load(resPath);
    for (const VFile& record : records) {
        fs::path loose = dir / record.name;
        FileDigests digests;
        // A loose file wins over a copy in the disk file. The record of the disk file itself takes
        // this branch even when the file is absent, so it is not looked up inside itself.
        if (record.name == Versions::Dataname || IsFile(loose)) {
            if (FileLength(loose) != record.len)
                throw IOException(loose.string() + ": its length is not the one in " + verPath.string() +
                                  "; publish again before signing");
            digests = DigestFile(loose);
        } else {
            const VFile* body = haveDisk ? disk.GetFile(record.name) : nullptr;
            if (!body || body->name != record.name || body->len != record.len)
                throw IOException(record.name + ": listed in " + verPath.string() + " but neither in " + dir.string() +
                                  " nor in " + resPath.string());
            File file = File::OpenRead(resPath);
            // Offset and length come from the disk's own record, which says where the body lies in
            // that file.
            digests = DigestRange(file, body->offset, body->len);
        }
        // Equal length does not prove equal content: a 500-byte file edited in place still has 500
        // bytes, and only the CRC-32 shows it. Without this check the signed SHA-256 could
        // describe other bytes than the version list does.
        if (!EqualsIgnoreCase(digests.crc32, record.hash))
            throw IOException(record.name + ": its CRC-32 is not the one in " + verPath.string() +
                              "; publish again before signing");
        list.files.push_back({record.name, record.len, digests.sha256});
    }
    // Signing comes last because Body takes in the version, digest, expiry, key id and file lines;
    // a later change to one of them would no longer match the signature.
    list.signature = key.Sign(list.Body());
    return list;
}

void SignedList::Save(const fs::path& path) const { WriteAtomically(path, Text()); }

}  // namespace pravel
