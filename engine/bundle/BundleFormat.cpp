/*
 * Reads and writes the bundle container: a fixed header, an index of named entries, then the
 * payloads back to back. Reading goes header first, then index, because ParseHeader sizes the
 * entry list and records the limits ParseIndex checks each entry against. Writing goes the other
 * way: items gather in a BundleWriter, and Head works out their offsets before Build or WriteTo
 * emits the payloads in the same order. The texture and audio codecs handle what is inside a
 * payload and return views into it rather than copies. Numbers in the container are little-endian
 * on every host, through the Get and Put helpers.
 */
#include "engine/bundle/BundleFormat.h"
#include "engine/bundle/NameTable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unordered_set>

namespace virel {

namespace {

// Low byte first: 34 12 (hex) gives 0x1234. The Get helpers do no bounds check, so the caller must
// have made sure the bytes are there.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
    // Each byte is widened before its shift, since a top byte of 0x80 or more shifted left by 24
    // as a signed int would not fit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Get64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
// The Put helpers append in the byte order the Get helpers read; change both sides together or
// stored files stop parsing.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The type numbers an index may hold. ParseIndex and BundleWriter::Accept both use this range, so
// a new asset type has to widen it here as well as gain a row in kTypeNames.
bool KnownType(std::uint32_t t) { return t >= 1 && t <= 7; }

struct TypeName {
    AssetType type;
    const char* name;
};
// Searched in both directions, by AssetTypeName and AssetTypeFromName, so each type and each name
// must appear once.
constexpr TypeName kTypeNames[] = {
    {AssetType::Any, "any"},       {AssetType::Text, "text"},     {AssetType::Bytes, "bytes"},
    {AssetType::Scene, "scene"},   {AssetType::Prefab, "prefab"}, {AssetType::Texture, "texture"},
    {AssetType::AudioClip, "audio"}, {AssetType::Object, "object"},
};

}  // namespace

// A value outside the table gives "unknown" rather than null, so the result can go straight into a
// message.
const char* AssetTypeName(AssetType type) {
    for (const auto& t : kTypeNames)
        if (t.type == type) return t.name;
    return "unknown";
}

// The match is exact, letter case included. "any" is a valid name here although Accept refuses to
// store an entry of that type.
std::optional<AssetType> AssetTypeFromName(std::string_view name) {
    for (const auto& t : kTypeNames)
        if (name == t.name) return t.type;
    return std::nullopt;
}

namespace bundle_format {

// `available` counts the bytes from the bundle's start to the end of its container, while `header`
// needs only the first kHeaderSize of them, so a file can be checked without reading it all. On
// failure `out` may be partly overwritten.
bool ParseHeader(std::span<const std::uint8_t> header, std::uint64_t available, BundleIndex& out,
                 std::string& error) {
    std::uint64_t have = std::min<std::uint64_t>(available, header.size());
    const std::uint8_t* p = header.data();
    // Tested before the length, so a short file of another kind is reported as not a bundle
    // instead of as a truncated one.
    if (have >= sizeof kMagic && std::memcmp(p, kMagic, sizeof kMagic) != 0) {
        error = "wrong magic number (not a bundle)";
        return false;
    }
    if (have < kHeaderSize) {
        error = "truncated: " + std::to_string(have) + " bytes, a bundle header needs " + std::to_string(kHeaderSize);
        return false;
    }
    out.version = Get32(p + 8);
    if (out.version != kVersion) {
        error = "unsupported bundle version " + std::to_string(out.version) + " (this engine reads " +
                std::to_string(kVersion) + ")";
        return false;
    }
    std::uint32_t count = Get32(p + 12);
    out.indexSize = Get64(p + 16);
    out.payloadSize = Get64(p + 24);
    // Cannot wrap, because at least kHeaderSize bytes are known to be there. The sizes below are
    // compared by subtraction, never by adding them, as the sum of two huge stored values could
    // wrap and pass. With room for 100 bytes and an index of 60, payloads of up to 40 are
    // accepted.
    std::uint64_t room = available - kHeaderSize;
    if (out.indexSize > room) {
        error = "truncated: the index needs " + std::to_string(out.indexSize) + " bytes, " +
                std::to_string(room) + " follow the header";
        return false;
    }
    if (out.payloadSize > room - out.indexSize) {
        error = "truncated: the payloads need " + std::to_string(out.payloadSize) + " bytes, " +
                std::to_string(room - out.indexSize) + " follow the index";
        return false;
    }
    // Bounds the entry count by what the index could physically hold before resize() allocates for
    // it; otherwise a damaged count could ask for billions of entries.
    if (count > out.indexSize / kMinEntrySize) {
        error = "index of " + std::to_string(out.indexSize) + " bytes cannot hold " +
                std::to_string(count) + " entries";
        return false;
    }
    // Neither sum can overflow: both sizes were just shown to fit in `available`. Positions here
    // count from the bundle's start, not the file's.
    out.payloadStart = kHeaderSize + out.indexSize;
    out.totalSize = out.payloadStart + out.payloadSize;
    out.entries.clear();
    out.entries.resize(count);  // filled by ParseIndex
    return true;
}

// Needs a successful ParseHeader on the same `out`, which supplies indexSize, payloadSize and the
// number of entries to read. On failure the entries before the bad one stay filled in, so `out`
// must not be used.
bool ParseIndex(std::span<const std::uint8_t> index, BundleIndex& out, std::string& error, bool checkDuplicates) {
    if (index.size() != out.indexSize) {
        error = "truncated index";
        return false;
    }
    std::size_t pos = 0;
    for (std::size_t i = 0; i < out.entries.size(); ++i) {
        auto fail = [&](const std::string& what) {
            error = "index entry " + std::to_string(i) + ": " + what;
            return false;
        };
        // `pos` never passes the end of the index, so this subtraction cannot wrap; each read
        // below is preceded by such a check.
        if (index.size() - pos < 4) return fail("truncated");
        std::uint32_t nameLength = Get32(index.data() + pos);
        pos += 4;
        if (nameLength == 0) return fail("empty name");
        if (nameLength > kMaxNameLength) return fail("name of " + std::to_string(nameLength) + " bytes");
        // The 20 bytes after the name are type (4), offset (8) and length (8). An entry named
        // "a.txt" therefore takes 4 + 5 + 20 = 29 bytes.
        if (index.size() - pos < std::size_t{nameLength} + 20) return fail("truncated");
        BundleEntry& e = out.entries[i];
        e.name.assign(reinterpret_cast<const char*>(index.data() + pos), nameLength);
        pos += nameLength;
        if (e.name.find('\0') != std::string::npos) return fail("name holds a NUL byte");
        std::uint32_t type = Get32(index.data() + pos);
        e.offset = Get64(index.data() + pos + 4);
        e.length = Get64(index.data() + pos + 12);
        pos += 20;
        if (!KnownType(type)) return fail("'" + e.name + "' has unknown type " + std::to_string(type));
        e.type = static_cast<AssetType>(type);
        // The offset is tested first so that the subtraction cannot wrap. With 100 payload bytes,
        // offset 90 and length 10 pass but length 11 fails; an empty payload at offset 100 is
        // allowed.
        if (e.offset > out.payloadSize || e.length > out.payloadSize - e.offset)
            return fail("'" + e.name + "' (offset " + std::to_string(e.offset) + ", length " +
                        std::to_string(e.length) + ") lies past the end of the payloads (" +
                        std::to_string(out.payloadSize) + " bytes)");
    }
    // The entries must use up the index exactly; leftover bytes mean that the count and the index
    // size disagree.
    if (pos != index.size()) {
        error = "index has " + std::to_string(index.size() - pos) + " stray bytes after its entries";
        return false;
    }
    // A caller that turns this check off gets repeated names back as separate entries.
    if (!checkDuplicates) return true;
    NameTable names(out.entries.size());
    for (const BundleEntry& e : out.entries) {
        if (!names.Add(e.name, 0)) {
            error = "duplicate asset name '" + e.name + "'";
            return false;
        }
    }
    return true;
}

// ParseHeader has proved that the index lies inside the bundle, which subspan() relies on, so the
// two calls cannot be swapped. Bytes after totalSize are ignored.
bool Parse(std::span<const std::uint8_t> bundle, BundleIndex& out, std::string& error) {
    if (!ParseHeader(bundle.first(std::min(bundle.size(), kHeaderSize)), bundle.size(), out, error))
        return false;
    return ParseIndex(bundle.subspan(kHeaderSize, out.indexSize), out, error);
}

// The inversion on entry undoes the one on exit, so a checksum can be built in pieces: Crc32(b,
// Crc32(a, 0)) equals the checksum of a followed by b. The nine characters "123456789" give
// 0xCBF43926 from a start of 0.
std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Shifts out eight bits, folding in the polynomial whenever a 1 falls off. For i =
            // 128, seven shifts leave 1 and the eighth gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return ~crc;
}

}  // namespace bundle_format

// Applies the name and type rules ParseIndex enforces, so that an accepted item can be read back.
// Success also reserves the name, so this must be the last test before the item is stored; a
// repeated name gives false.
bool BundleWriter::Accept(const std::string& name, AssetType type) {
    if (name.empty() || name.size() > bundle_format::kMaxNameLength || name.find('\0') != std::string::npos ||
        type == AssetType::Any || !KnownType(static_cast<std::uint32_t>(type)))
        return false;
    return names_.insert(name).second;
}

bool BundleWriter::Add(std::string name, AssetType type, std::vector<std::uint8_t> payload) {
    if (!Accept(name, type)) return false;
    // Taken before the payload is moved into the item, after which its size could no longer be
    // relied on.
    const std::uint64_t length = payload.size();
    entries_.push_back({std::move(name), type, std::move(payload), {}, length});
    return true;
}

// The text is stored as its bare bytes, with no terminator added.
bool BundleWriter::AddText(std::string name, std::string_view text, AssetType type) {
    return Add(std::move(name), type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Records only the path and the length; the file is opened later, by Build or WriteTo, and must
// then hold exactly `length` bytes. An empty path is refused because an empty `file` is what marks
// an item held in memory, and it is tested first so that a refusal does not reserve the name.
bool BundleWriter::AddFile(std::string name, AssetType type, std::string file, std::uint64_t length) {
    if (file.empty() || !Accept(name, type)) return false;
    entries_.push_back({std::move(name), type, {}, std::move(file), length});
    return true;
}

// Offsets are a running sum in the order items were added, so payloads must follow in that order
// without gaps. Lengths 10, 0 and 5 get offsets 0, 10 and 10, and a payload size of 15. The index
// is built first because the header states its size.
std::vector<std::uint8_t> BundleWriter::Head() const {
    std::vector<std::uint8_t> index;
    std::uint64_t offset = 0;
    for (const Item& item : entries_) {
        Put32(index, static_cast<std::uint32_t>(item.name.size()));
        index.insert(index.end(), item.name.begin(), item.name.end());
        Put32(index, static_cast<std::uint32_t>(item.type));
        Put64(index, offset);
        Put64(index, item.length);
        offset += item.length;
    }
    std::vector<std::uint8_t> out(std::begin(bundle_format::kMagic), std::end(bundle_format::kMagic));
    Put32(out, bundle_format::kVersion);
    Put32(out, static_cast<std::uint32_t>(entries_.size()));
    Put64(out, index.size());
    Put64(out, offset);
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

namespace {

// Feeds `length` bytes of the file `file` to `sink` in pieces; throws when
// the file cannot be read or does not hold exactly `length` bytes.
template <class Sink>
void CopyFile(const std::string& file, std::uint64_t length, std::vector<std::uint8_t>& piece, Sink sink) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) throw std::runtime_error(file + ": cannot be read: " + std::strerror(errno));
    std::uint64_t done = 0;
    // Reads on to the end of the file instead of stopping at `length`, which is how a file that
    // has grown is noticed. `piece` must not be empty, or the first read would look like the end.
    for (;;) {
        std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
        if (n == 0) break;
        done += n;
        // Checked before the piece is handed on, so the sink never gets more than `length` bytes.
        // For a length of 5 and a file of 8, nothing is passed on and the mismatch below throws.
        if (done > length) break;
        sink(piece.data(), n);
    }
    // fread returns 0 both at the end and on an error; the flag has to be read before the stream
    // is closed.
    bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) throw std::runtime_error(file + ": cannot be read");
    if (done != length)
        throw std::runtime_error(file + ": changed while the bundle was written (" + std::to_string(length) +
                                 " bytes expected)");
}

}  // namespace

// Holds the whole bundle in memory, file items included; WriteTo needs only one piece at a time
// for those. Throws when a file item cannot be copied.
std::vector<std::uint8_t> BundleWriter::Build() const {
    std::vector<std::uint8_t> out = Head();
    std::vector<std::uint8_t> piece(1 << 20);
    for (const Item& item : entries_) {
        if (item.file.empty())
            out.insert(out.end(), item.payload.begin(), item.payload.end());
        else
            CopyFile(item.file, item.length, piece,
                     [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    }
    return out;
}

// Returns the position in the file where the bundle starts: 0 for a new file, the old length when
// appending. That is the offset needed to open it in place. Any failure throws.
std::uint64_t BundleWriter::WriteTo(const std::string& path, bool append, const Observer& observe) const {
    std::FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!f) throw std::runtime_error("cannot write bundle " + path + ": " + std::strerror(errno));
    // In append mode the position before the first write need not be the end, so it is moved there
    // for ftell to report where the bundle will begin.
    std::fseek(f, 0, SEEK_END);
    long start = std::ftell(f);
    bool ok = start >= 0;
    // After one failed write `ok` stays false and later calls do nothing, so the error is raised
    // once, after the file is closed. The observer sees the written pieces in file order, head
    // first, which is enough for a running checksum.
    auto write = [&](const std::uint8_t* p, std::size_t n) {
        if (!ok || n == 0) return;
        ok = std::fwrite(p, 1, n, f) == n;
        if (ok && observe) observe(p, n);
    };
    try {
        const std::vector<std::uint8_t> head = Head();
        write(head.data(), head.size());
        std::vector<std::uint8_t> piece;
        for (const Item& item : entries_) {
            if (item.file.empty()) {
                write(item.payload.data(), item.payload.size());
                continue;
            }
            // The 1 MiB buffer is allocated at the first file item and reused, so a bundle of
            // in-memory items never pays for it.
            if (piece.empty()) piece.resize(1 << 20);
            CopyFile(item.file, item.length, piece, write);
        }
    } catch (...) {
        // Nothing else owns `f`, so it is closed here before the exception travels on.
        std::fclose(f);
        throw;
    }
    // Saved first because fclose may change errno.
    int err = errno;
    // fclose flushes buffered bytes, so it can be the call that finds the disk full. It stands
    // left of && so that the file is closed even when a write has already failed.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) throw std::runtime_error("cannot write bundle " + path + ": " + std::strerror(err ? err : errno));
    return static_cast<std::uint64_t>(start);
}

// The enum may hold any number, as DecodeTexture casts it from stored bytes; 0 tells the caller
// that the format is unknown.
std::uint32_t BytesPerPixel(TextureFormat format) {
    switch (format) {
        case TextureFormat::Alpha8: return 1;
        case TextureFormat::RGB24: return 3;
        case TextureFormat::RGBA32: return 4;
    }
    return 0;
}

// As for pixels, 0 means an unknown format, and callers must test for it before dividing.
std::uint32_t BytesPerSample(AudioFormat format) {
    switch (format) {
        case AudioFormat::PCM8: return 1;
        case AudioFormat::PCM16: return 2;
        case AudioFormat::Float32: return 4;
    }
    return 0;
}

namespace bundle_format {

// Tag, width, height and format make a 16-byte header. `pixels` must hold exactly width x height x
// bytes per pixel, or DecodeTexture will refuse the result.
std::vector<std::uint8_t> EncodeTexture(const TextureInfo& info, std::span<const std::uint8_t> pixels) {
    std::vector<std::uint8_t> out = {'Q', 'T', 'E', 'X'};
    Put32(out, info.width);
    Put32(out, info.height);
    Put32(out, static_cast<std::uint32_t>(info.format));
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// On success `pixels` points into `payload`, which must outlive it. `info` is overwritten even
// when a later check fails.
bool DecodeTexture(std::span<const std::uint8_t> payload, TextureInfo& info,
                   std::span<const std::uint8_t>& pixels, std::string& error) {
    if (payload.size() < kTextureHeaderSize || std::memcmp(payload.data(), "QTEX", 4) != 0) {
        error = "not a texture (no texture header)";
        return false;
    }
    info.width = Get32(payload.data() + 4);
    info.height = Get32(payload.data() + 8);
    info.format = static_cast<TextureFormat>(Get32(payload.data() + 12));
    std::uint64_t bpp = BytesPerPixel(info.format);
    if (bpp == 0) {
        error = "unknown texture format " + std::to_string(static_cast<std::uint32_t>(info.format));
        return false;
    }
    // Width and height are 32-bit, so the product fits 64 bits before the
    // bytes-per-pixel factor; check that factor against the payload.
    std::uint64_t pixelCount = std::uint64_t{info.width} * info.height;
    std::uint64_t have = payload.size() - kTextureHeaderSize;
    // The division comes first so that the multiplication cannot wrap. A 4x2 RGB24 texture has 8
    // pixels: 24 bytes pass, while 25 get through the division (25 / 3 = 8) but fail the exact
    // comparison.
    if (pixelCount > have / bpp || pixelCount * bpp != have) {
        // When the division test fails the true product might not fit 64 bits, so the message says
        // "more than" instead of computing it.
        error = "texture " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                " needs " + (pixelCount > have / bpp ? std::string("more than ") + std::to_string(have)
                                                     : std::to_string(pixelCount * bpp)) +
                " pixel bytes, has " + std::to_string(have);
        return false;
    }
    pixels = payload.subspan(kTextureHeaderSize);
    return true;
}

std::vector<std::uint8_t> EncodeAudio(const AudioInfo& info, std::span<const std::uint8_t> samples) {
    std::vector<std::uint8_t> out = {'Q', 'A', 'U', 'D'};
    Put32(out, info.sampleRate);
    Put16(out, info.channels);
    // Two zero bytes that put the format at offset 12 and the frame count at 16, where DecodeAudio
    // reads them.
    Put16(out, 0);
    Put32(out, static_cast<std::uint32_t>(info.format));
    Put64(out, info.frames);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

namespace {

// `have` is the number of sample bytes, which the frame count must match exactly. Stereo PCM16 has
// 4 bytes a frame, so 100 frames need 400.
bool CheckAudio(const AudioInfo& info, std::uint64_t have, std::string& error) {
    std::uint64_t bps = BytesPerSample(info.format);
    if (bps == 0) {
        error = "unknown audio format " + std::to_string(static_cast<std::uint32_t>(info.format));
        return false;
    }
    if (info.channels == 0 || info.sampleRate == 0) {
        error = "audio clip with " + std::to_string(info.channels) + " channels at " +
                std::to_string(info.sampleRate) + " Hz";
        return false;
    }
    // Not zero, because unknown formats and zero channels were turned away above; the division
    // below depends on that.
    std::uint64_t frameBytes = bps * info.channels;
    if (info.frames > have / frameBytes || info.frames * frameBytes != have) {
        error = "audio clip of " + std::to_string(info.frames) + " frames does not match its " +
                std::to_string(have) + " sample bytes";
        return false;
    }
    return true;
}

// Walks the chunks after the 12-byte RIFF header, skipping kinds it does not use, and finishes at
// the first data chunk. The caller has already checked the "RIFF" tag. `samples` is a view into
// `wav`.
bool DecodeWav(std::span<const std::uint8_t> wav, AudioInfo& info, std::span<const std::uint8_t>& samples,
               std::string& error) {
    if (wav.size() < 12 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAVE file";
        return false;
    }
    std::size_t pos = 12;
    bool haveFormat = false;
    while (wav.size() - pos >= 8) {
        const std::uint8_t* chunk = wav.data() + pos;
        std::uint64_t size = Get32(chunk + 4);
        std::size_t body = pos + 8;
        // Compared with what is left after the chunk's own header, so a body read below stays
        // inside the file.
        if (size > wav.size() - body) {
            error = "WAVE chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) {
                error = "WAVE format chunk too short";
                return false;
            }
            std::uint16_t tag = Get16(wav.data() + body);
            info.channels = Get16(wav.data() + body + 2);
            info.sampleRate = Get32(wav.data() + body + 4);
            std::uint16_t bits = Get16(wav.data() + body + 14);
            // The extensible form keeps the real encoding in the first two bytes of its sub-format
            // field, 24 bytes into the chunk, hence the minimum of 26. A shorter chunk keeps
            // 0xFFFE and is refused as unsupported.
            if (tag == 0xFFFE && size >= 26) tag = Get16(wav.data() + body + 24);  // extensible
            if (tag == 1 && bits == 8) info.format = AudioFormat::PCM8;
            else if (tag == 1 && bits == 16) info.format = AudioFormat::PCM16;
            else if (tag == 3 && bits == 32) info.format = AudioFormat::Float32;
            else {
                error = "WAVE encoding " + std::to_string(tag) + " with " + std::to_string(bits) +
                        " bits is not supported";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "WAVE data before its format chunk";
                return false;
            }
            // The format chunk may state zero channels, which would make the division below divide
            // by zero.
            std::uint64_t frameBytes = std::uint64_t{BytesPerSample(info.format)} * info.channels;
            if (frameBytes == 0) {
                error = "WAVE file with no channels";
                return false;
            }
            // A trailing partial frame is dropped, as players do.
            info.frames = size / frameBytes;
            // Ten data bytes of stereo PCM16 give 10 / 4 = 2 frames and a view of 8 bytes.
            samples = wav.subspan(body, info.frames * frameBytes);
            // The sizes agree by construction here; what this can still reject is a sample rate of
            // 0.
            return CheckAudio(info, samples.size(), error);
        }
        // RIFF chunks are padded to an even length, so a body of 5 bytes takes 6.
        pos = body + size + (size & 1);
        // A last chunk of odd size may lack its pad byte, leaving `pos` one past the end; the
        // subtraction in the loop condition would then wrap to a huge value.
        if (pos > wav.size()) break;
    }
    error = "WAVE file without a data chunk";
    return false;
}

}  // namespace

// Accepts either a whole WAVE file, told by its "RIFF" tag, or the engine's own clip header. Both
// routes end in CheckAudio, and `samples` points into `payload`, which must outlive it.
bool DecodeAudio(std::span<const std::uint8_t> payload, AudioInfo& info,
                 std::span<const std::uint8_t>& samples, std::string& error) {
    if (payload.size() >= 4 && std::memcmp(payload.data(), "RIFF", 4) == 0)
        return DecodeWav(payload, info, samples, error);
    if (payload.size() < kAudioHeaderSize || std::memcmp(payload.data(), "QAUD", 4) != 0) {
        error = "not an audio clip (neither a clip header nor a WAVE file)";
        return false;
    }
    info.sampleRate = Get32(payload.data() + 4);
    info.channels = Get16(payload.data() + 8);
    // Any number may be stored here; CheckAudio turns unknown ones away.
    info.format = static_cast<AudioFormat>(Get32(payload.data() + 12));
    info.frames = Get64(payload.data() + 16);
    samples = payload.subspan(kAudioHeaderSize);
    return CheckAudio(info, samples.size(), error);
}

// Writes the plain 44-byte WAVE header and then the samples. The data size comes from `samples`;
// info.frames is not used.
std::vector<std::uint8_t> EncodeWav(const AudioInfo& info, std::span<const std::uint8_t> samples) {
    std::uint32_t bps = BytesPerSample(info.format);
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8 bytes: "WAVE" (4), the format chunk (8 + 16) and the data
    // chunk's header (8) make 36. With 1000 sample bytes it is 1036.
    Put32(out, static_cast<std::uint32_t>(36 + samples.size()));
    for (char c : std::string_view("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
    Put32(out, 16);
    // Tag 3 is floating point and 1 is integer PCM, the same pairs DecodeWav accepts.
    Put16(out, info.format == AudioFormat::Float32 ? 3 : 1);
    Put16(out, info.channels);
    Put32(out, info.sampleRate);
    // Bytes per second, then bytes per frame: 48000 Hz stereo PCM16 gives 48000 x 2 x 2 = 192000
    // and 4.
    Put32(out, info.sampleRate * info.channels * bps);
    Put16(out, static_cast<std::uint16_t>(info.channels * bps));
    Put16(out, static_cast<std::uint16_t>(bps * 8));
    for (char c : std::string_view("data")) out.push_back(static_cast<std::uint8_t>(c));
    Put32(out, static_cast<std::uint32_t>(samples.size()));
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

}  // namespace bundle_format

}  // namespace virel
