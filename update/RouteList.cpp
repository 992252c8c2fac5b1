/*
 * Turns a RouteList into its line-based text and back. Body writes the header lines, then each
 * file line followed by its frame lines, and the key line when signed; Text adds the signature,
 * and Parse reads the same order strictly, failing at the first line that does not fit. Sign must
 * come after the list is complete, because the signature covers Body as it stands at that moment.
 * Parse checks only the form of a signature, not whether it matches.
 */
#include "update/RouteList.h"

#include <unordered_set>

#include "update/ListText.h"
#include "update/Sha256.h"
#include "update/SigningKey.h"
#include "update/VFile.h"
#include "update/Versions.h"

namespace pravel {

namespace {

// Upper-case digits are refused: these texts are compared as plain strings and become part of
// object names, so one value may have only one spelling.
bool IsCrcText(std::string_view text) {
    return text.size() == 8 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// Parse admits at most one frame without a base per file, so in a parsed list the first match is
// the only one.
const RouteObject* RoutedFile::Compressed() const {
    for (const auto& o : objects)
        if (!o.delta) return &o;
    return nullptr;
}

const RoutedFile* RouteList::Find(std::string_view name) const {
    for (const auto& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

std::string RouteList::ObjectPath(const RoutedFile& file, const RouteObject& object) {
    // Named by its own CRC-32 too: a new frame never takes an old one's name,
    // so devices still on the earlier list keep finding theirs.
    std::string path = std::string(Folder) + "/" + file.name;
    // For "a.bin" with base CRC 11223344 and frame CRC 0a1b2c3d the result is
    // "routes/a.bin.11223344.0a1b2c3d.zst"; the compressed form has no base part.
    if (object.delta) path += "." + object.baseCrc32;
    return path + "." + object.crc32 + ".zst";
}

std::string RouteList::Body() const {
    std::string out = std::string(Magic) + " " + std::to_string(kFormat) + "\n";
    out += "version " + std::to_string(version) + "\n";
    out += "list " + std::to_string(listLength) + " " + listSha256 + "\n";
    for (const auto& f : files) {
        // The "-" holds the place of an absent SHA-256, so the fields keep their positions. The
        // name goes last because Parse takes the whole rest of the line for it.
        out += "file " + std::to_string(f.length) + " " + f.crc32 + " " + (f.sha256.empty() ? "-" : f.sha256) + " " +
               f.name + "\n";
        for (const auto& o : f.objects) {
            if (o.delta)
                out += "delta " + std::to_string(o.baseVersion) + " " + std::to_string(o.baseLength) + " " +
                       o.baseCrc32 + " ";
            else
                out += "zstd ";
            out += std::to_string(o.length) + " " + o.crc32 + "\n";
        }
    }
    // The key line is part of the signed bytes, so the key id cannot change without the signature
    // failing.
    if (isSigned()) out += "key " + keyId + "\n";
    return out;
}

std::string RouteList::Text() const {
    std::string out = Body();
    if (isSigned()) out += "signature " + Base64Encode(signature) + "\n";
    return out;
}

RouteList RouteList::Parse(std::string_view text, std::string* signedPart) {
    if (static_cast<std::int64_t>(text.size()) > kMaxSize)
        throw RouteListError(std::string(Filename) + ": larger than " + std::to_string(kMaxSize) + " bytes");
    LineReader<RouteListError> lines(text, Filename);
    auto fail = [&](const std::string& what) { lines.Fail(what); };
    auto next = [&](std::string_view& line) { return lines.Next(line); };
    RouteList list;
    std::string_view rest;
    std::int64_t value = 0;
    if (!next(rest) || Word(rest) != Magic) fail("not a route list");
    if (!ParseInt64(rest, value)) fail("bad format number");
    if (value != kFormat) fail("format " + std::to_string(value) + " is not known to this client");
    if (!next(rest) || Word(rest) != "version" || !ParseInt64(rest, value) || value > INT32_MAX) fail("bad version");
    list.version = static_cast<std::int32_t>(value);
    // After the length word, all that remains must be the digest, so extra text on the line fails
    // too.
    if (!next(rest) || Word(rest) != "list" || !ParseInt64(Word(rest), list.listLength) || !Sha256::IsText(rest))
        fail("bad list line");
    list.listSha256 = std::string(rest);
    std::unordered_set<std::string> names;
    std::size_t signedEnd = 0;
    bool ended = false;
    while (next(rest)) {
        std::string_view kind = Word(rest);
        if (kind == "file") {
            RoutedFile f;
            std::string_view sha;
            if (!ParseInt64(Word(rest), f.length)) fail("bad file length");
            f.crc32 = std::string(Word(rest));
            sha = Word(rest);
            f.name = std::string(rest);
            if (!IsCrcText(f.crc32)) fail("bad file CRC-32");
            if (sha != "-" && !Sha256::IsText(sha)) fail("bad file SHA-256");
            if (sha != "-") f.sha256 = std::string(sha);
            // ObjectPath later builds a path from this name, so it must pass the check before the
            // file is kept.
            if (std::string why = CheckRecordName(f.name); !why.empty()) fail("bad file name: " + why);
            if (!names.insert(f.name).second) fail("file \"" + f.name + "\" listed twice");
            list.files.push_back(std::move(f));
        } else if (kind == "zstd" || kind == "delta") {
            // A frame line belongs to the nearest file line above it, the one `files.back()` gives
            // below.
            if (list.files.empty()) fail("\"" + std::string(kind) + "\" before any \"file\" line");
            RouteObject o;
            o.delta = kind == "delta";
            if (o.delta) {
                if (!ParseInt64(Word(rest), value) || value > INT32_MAX) fail("bad base version");
                o.baseVersion = static_cast<std::int32_t>(value);
                if (!ParseInt64(Word(rest), o.baseLength)) fail("bad base length");
                o.baseCrc32 = std::string(Word(rest));
                if (!IsCrcText(o.baseCrc32)) fail("bad base CRC-32");
            }
            if (!ParseInt64(Word(rest), o.length)) fail("bad length");
            o.crc32 = std::string(rest);
            if (!IsCrcText(o.crc32)) fail("bad CRC-32");
            auto& objects = list.files.back().objects;
            // A frame is told apart by its kind and base CRC, not by its base version: deltas from
            // v3 and v5 with the same base CRC count as one listed twice. A compressed form has an
            // empty base CRC, so a second one is refused as well.
            for (const auto& other : objects)
                if (other.delta == o.delta && other.baseCrc32 == o.baseCrc32) fail("a frame listed twice");
            objects.push_back(std::move(o));
        } else if (kind == "key") {
            list.keyId = std::string(rest);
            if (list.keyId.size() != 16 || list.keyId.find_first_not_of("0123456789abcdef") != std::string::npos)
                fail("bad key id");
            // Taken before the signature line is read, so the signed part runs from the first byte
            // through the key line. An unsigned list leaves this at 0 and yields an empty signed
            // part.
            signedEnd = lines.position();
            if (!next(rest) || Word(rest) != "signature") fail("expected a \"signature\" line");
            if (!Base64Decode(rest, list.signature) || list.signature.size() != SigningKey::kSignatureSize)
                fail("bad signature");
            ended = true;
            break;
        } else {
            fail("unknown line \"" + std::string(kind) + "\"");
        }
    }
    if (ended && !lines.AtEnd()) fail("text after the signature");
    if (signedPart) signedPart->assign(text.substr(0, signedEnd));
    return list;
}

RouteList RouteList::Load(const std::filesystem::path& path, std::string* signedPart) {
    // The length is looked at before reading, so an oversized file is refused without being
    // loaded; a negative length stands for a missing file.
    std::int64_t size = FileLength(path);
    if (size < 0) throw RouteListError(path.string() + ": no such file");
    if (size > kMaxSize) throw RouteListError(path.string() + ": larger than " + std::to_string(kMaxSize) + " bytes");
    return Parse(ReadWholeFile(path), signedPart);
}

void RouteList::Sign(const SigningKey& key) {
    // The key id has to be set first: without it Body leaves out the key line, and the signature
    // would cover other bytes than Text writes.
    keyId = key.Id();
    signature = key.Sign(Body());
}

void RouteList::Save(const std::filesystem::path& path) const { WriteAtomically(path, Text()); }

}  // namespace pravel
