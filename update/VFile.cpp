/*
 * Turns one file record into its stored bytes and back, and holds the rules a name and a hash must
 * pass before a record is accepted. The checkers return an empty string for a good value and the
 * reason otherwise, and reading passes that reason to the reader's Fail. Writing does no checks.
 */
#include "update/VFile.h"

namespace pravel {

std::string CheckRecordName(std::string_view name) {
    if (name.empty()) return "empty name";
    if (name.size() > 4096) return "name too long";
    if (name.front() == '/') return "absolute name";
    for (unsigned char c : name) {
        if (c == '\\') return "backslash in name";
        if (c < 0x20 || c == 0x7F) return "control character in name";
    }
    if (name.size() >= 2 && name[1] == ':') return "drive letter in name";
    // Walks the components with `start` one past the last slash. Looping while `start` equals the
    // size lets "a/" fail: its second turn sees an empty component at 2.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty()) return "empty path component in name";
        if (part == "." || part == "..") return "\"" + std::string(part) + "\" component in name";
        // Longer names are refused by the file systems a device has.
        if (part.size() > kMaxNameComponent) return "path component longer than 255 bytes in name";
        start = end + 1;
    }
    return {};
}

bool IsReservedRecordName(std::string_view name) {
    // Compares whole names, so "sub/ver" is not reserved.
    return name == "ver" || name == "res" || name == "ver.tmp" || name == "ver.part" || name == "res.part" ||
           name == "ver.sig" || name == "ver.sig.part" || name == "ver.routes" || name == "ver.routes.part" ||
           name == "ver.tags" || name == "ver.tags.part" ||
           name == "routes" || name == "repair" || name == "repair.part";
}

std::string CheckRecordHash(std::string_view hash) {
    if (hash.empty()) return "empty hash";
    if (hash.size() > 128) return "hash too long";
    for (char c : hash) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) return "hash is not made of letters and digits";
    }
    return {};
}

void VFile::Serialize(BinaryWriter& writer) const {
    writer.WriteString(name);
    writer.WriteInt64(len);
    writer.WriteString(hash);
}

void VFile::Deserialize(BinaryReader& reader) {
    // Fields go into locals first and are assigned only after every check passes, so a refused
    // record leaves this object unchanged. `id` and `offset` are not stored and keep their values.
    std::string n = reader.ReadString();
    if (std::string why = CheckRecordName(n); !why.empty()) reader.Fail("record \"" + n + "\": " + why);
    std::int64_t l = reader.ReadInt64();
    if (l < 0) reader.Fail("record \"" + n + "\": negative length " + std::to_string(l));
    std::string h = reader.ReadString();
    if (std::string why = CheckRecordHash(h); !why.empty()) reader.Fail("record \"" + n + "\": " + why);
    name = std::move(n);
    len = l;
    hash = std::move(h);
}

}  // namespace pravel
