#pragma once
// One file record of the version list "ver" and of the data file's index.

#include <cstdint>
#include <string>
#include <string_view>

#include "update/BinaryIO.h"

namespace pravel {

struct VFile {
    std::string hash;          // CRC-32 text of the content; compared ignoring case
    std::int64_t id = 0;       // position in the data file's index; not stored
    std::int64_t len = 0;      // content length in bytes
    std::string name;          // path relative to the content directory
    std::int64_t offset = -1;  // body offset in the data file; not stored

    // Stored form: name, len, hash.
    void Serialize(BinaryWriter& writer) const;
    // Reads one stored record and checks it: a name that could leave the
    // content directory, a negative length or a hash that is not a plain
    // token is an IOException.
    void Deserialize(BinaryReader& reader);

    // Smallest stored record: two one-byte prefixes and the length.
    static constexpr std::int64_t kMinStoredSize = 10;
};

// A record name is a relative path of plain components separated by '/':
// not empty, not absolute, no backslash, no "." or ".." or empty component,
// no control characters, no component longer than 255 bytes. Returns the
// reason when it is not.
std::string CheckRecordName(std::string_view name);
inline constexpr std::size_t kMaxNameComponent = 255;
// The update's own file names, never taken by a content record: "ver",
// "ver.tmp", "res", the signed sidecar "ver.sig", the repair list "repair",
// and the names fetches and rewrites go to before they replace a file.
bool IsReservedRecordName(std::string_view name);
// A hash names the temporary file of a download: ASCII letters and digits only.
std::string CheckRecordHash(std::string_view hash);

}  // namespace pravel
