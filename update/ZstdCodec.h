#pragma once
// zstd frames of content files: a compressed form of a file, a delta that
// rebuilds a file from an earlier version of it (the earlier file is the
// frame's reference prefix, matched over long distances), and decoding
// either into a file. Decoding writes straight into a mapping of the output
// and gives back the pages behind it as it goes, so applying a delta to a
// large file needs the base's mapping and a few MiB, not a second copy.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "update/FileIO.h"

namespace pravel {
class MappedRegion;
}

namespace pravel::Zstd {

// A frame that cannot be made or decoded (the reason is zstd's own text).
class CodecError : public IOException {
public:
    using IOException::IOException;
};

constexpr int kDefaultLevel = 9;
// The largest base plus file a delta can span (zstd's largest window).
constexpr std::int64_t kMaxDeltaSpan = 1ll << 31;

// The frame written: its length and CRC-32 text.
struct Encoded {
    std::int64_t length = 0;
    std::string crc32;
};

// Compresses `source` into `target` (replaced whole).
Encoded Compress(std::span<const std::uint8_t> source, const std::filesystem::path& target, int level);
// A frame that rebuilds `source` from `base`; CodecError when the two
// together exceed kMaxDeltaSpan.
Encoded Delta(std::span<const std::uint8_t> base, std::span<const std::uint8_t> source,
              const std::filesystem::path& target, int level);

// Digests of a decoded file.
struct Decoded {
    std::string crc32;
    std::string sha256;  // only when asked for
};

// Decodes the frame in `frame` into `output` (created or replaced), which
// must come to exactly `length` bytes; `base` is the reference of a delta
// (empty for a compressed form). CodecError for a damaged frame, a wrong
// base or another length; the output is then incomplete and the caller
// deletes it.
Decoded Decode(const std::filesystem::path& frame, std::span<const std::uint8_t> base,
               const std::filesystem::path& output, std::int64_t length, bool sha256);
// The same with a mapped base whose pages far behind the write position
// are given back as it goes (a delta of a file edited in place reads its
// base about where it writes; a page needed again is read again).
Decoded Decode(const std::filesystem::path& frame, MappedRegion& base, const std::filesystem::path& output,
               std::int64_t length, bool sha256);

}  // namespace pravel::Zstd
