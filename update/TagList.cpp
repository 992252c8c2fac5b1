/*
 * Holds which files carry which tags, decides whether a file is needed, and writes and reads the
 * text form. Text and Parse are two sides of one format, so a change to one needs the matching
 * change in the other. The signature is made over Body, so fill in the fields first, then call
 * Sign, then Save.
 */
#include "update/TagList.h"

#include "update/ListText.h"
#include "update/Sha256.h"
#include "update/SigningKey.h"
#include "update/VFile.h"
#include "update/Versions.h"

namespace pravel {

std::string TagList::CheckTagName(std::string_view tag) {
    if (tag.empty()) return "an empty tag";
    if (tag.size() > 64) return "a tag longer than 64 characters";
    for (char c : tag) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
                  c == '.';
        if (!ok) return "tag \"" + std::string(tag) + "\" is not made of letters, digits, '-', '_' and '.'";
    }
    return {};
}

const TaggedFile* TagList::Find(std::string_view name) const {
    for (const auto& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

// With hd wanted, a file tagged hd and sd is needed and one tagged sd alone is not. A file without
// an entry is needed whatever is wanted, so an empty `wanted` leaves just those files.
bool TagList::Needed(std::string_view name, const std::set<std::string>& wanted) const {
    const TaggedFile* file = Find(name);
    if (!file) return true;
    for (const auto& tag : file->tags)
        if (wanted.count(tag)) return true;
    return false;
}

std::set<std::string> TagList::Tags() const {
    std::set<std::string> out;
    for (const auto& f : files) out.insert(f.tags.begin(), f.tags.end());
    return out;
}

// A file tagged hd and sd gives two lines, "tag hd a.dat" and "tag sd a.dat". An entry without
// tags writes no line, so after a reload that file counts as needed.
std::string TagList::Body() const {
    std::string out = std::string(Magic) + " " + std::to_string(kFormat) + "\n";
    out += "version " + std::to_string(version) + "\n";
    out += "list " + std::to_string(listLength) + " " + listSha256 + "\n";
    for (const auto& f : files)
        for (const auto& tag : f.tags) out += "tag " + tag + " " + f.name + "\n";
    if (isSigned()) out += "key " + keyId + "\n";
    return out;
}

std::string TagList::Text() const {
    std::string out = Body();
    if (isSigned()) out += "signature " + Base64Encode(signature) + "\n";
    return out;
}

// `signedPart` gets the received bytes rather than a rebuilt Body(): the tags go into a set, which
// forgets the order of their lines, and a signature holds for the exact bytes alone.
TagList TagList::Parse(std::string_view text, std::string* signedPart) {
    if (static_cast<std::int64_t>(text.size()) > kMaxSize)
        throw TagListError(std::string(Filename) + ": larger than " + std::to_string(kMaxSize) + " bytes");
    LineReader<TagListError> lines(text, Filename);
    auto fail = [&](const std::string& what) { lines.Fail(what); };
    auto next = [&](std::string_view& line) { return lines.Next(line); };
    TagList list;
    std::string_view rest;
    std::int64_t value = 0;
    if (!next(rest) || Word(rest) != Magic) fail("not a tag list");
    if (!ParseInt64(rest, value)) fail("bad format number");
    if (value != kFormat) fail("format " + std::to_string(value) + " is not known to this client");
    if (!next(rest) || Word(rest) != "version" || !ParseInt64(rest, value) || value > INT32_MAX) fail("bad version");
    list.version = static_cast<std::int32_t>(value);
    if (!next(rest) || Word(rest) != "list" || !ParseInt64(Word(rest), list.listLength) || !Sha256::IsText(rest))
        fail("bad list line");
    list.listSha256 = std::string(rest);
    std::size_t signedEnd = 0;
    bool ended = false;
    while (next(rest)) {
        std::string_view kind = Word(rest);
        if (kind == "tag") {
            std::string tag(Word(rest));
            std::string name(rest);
            if (std::string why = CheckTagName(tag); !why.empty()) fail(why);
            if (std::string why = CheckRecordName(name); !why.empty()) fail("bad file name: " + why);
            // The lines of one file must follow one another, so comparing with the last entry is
            // enough and the linear Find runs once per group. With files a, b, a the third line is
            // refused.
            if (list.files.empty() || list.files.back().name != name) {
                if (list.Find(name)) fail("the tags of \"" + name + "\" are not on adjacent lines");
                list.files.push_back(TaggedFile{name, {}});
            }
            if (!list.files.back().tags.insert(tag).second) fail("\"" + name + "\" tagged " + tag + " twice");
        } else if (kind == "key") {
            list.keyId = std::string(rest);
            if (list.keyId.size() != 16 || list.keyId.find_first_not_of("0123456789abcdef") != std::string::npos)
                fail("bad key id");
            // Taken right after the key line, so the signed part includes the key id but not the
            // signature. Without a key line it stays 0 and `signedPart` ends up empty.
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
    // Text after the signature would not be covered by it, so it is refused rather than ignored.
    if (ended && !lines.AtEnd()) fail("text after the signature");
    if (signedPart) signedPart->assign(text.substr(0, signedEnd));
    return list;
}

TagList TagList::Load(const std::filesystem::path& path, std::string* signedPart) {
    std::int64_t size = FileLength(path);
    if (size < 0) throw TagListError(path.string() + ": no such file");
    if (size > kMaxSize) throw TagListError(path.string() + ": larger than " + std::to_string(kMaxSize) + " bytes");
    return Parse(ReadWholeFile(path), signedPart);
}

void TagList::Sign(const SigningKey& key) {
    // The id is set before Body() is built, because the key line carries it. A field changed after
    // signing leaves a signature that no longer matches.
    keyId = key.Id();
    signature = key.Sign(Body());
}

void TagList::Save(const std::filesystem::path& path) const { WriteAtomically(path, Text()); }

}  // namespace pravel
