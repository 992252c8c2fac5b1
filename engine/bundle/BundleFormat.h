#pragma once
// The bundle container format (docs/bundle-format.md): reading and writing
// its header and index, and the typed payload headers of textures and audio
// clips. Pure byte work, no engine objects, so tools and the fuzz target use
// it alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace virel {

enum class AssetType : std::uint32_t {
    Any = 0,        // only in requests: whatever is stored
    Text = 1,       // bytes + UTF-8 text
    Bytes = 2,      // raw bytes
    Scene = 3,      // scene JSON
    Prefab = 4,     // prefab JSON
    Texture = 5,    // texture header + pixels
    AudioClip = 6,  // audio header + samples, or a WAV file
    Object = 7,     // a serialised object (JSON object)
};

// "text", "bytes", "scene", "prefab", "texture", "audio", "object" ("any").
const char* AssetTypeName(AssetType type);
std::optional<AssetType> AssetTypeFromName(std::string_view name);

struct BundleEntry {
    std::string name;
    AssetType type = AssetType::Bytes;
    std::uint64_t offset = 0;  // from the start of the payload area
    std::uint64_t length = 0;
};

struct BundleIndex {
    std::uint32_t version = 0;
    std::uint64_t indexSize = 0;
    std::uint64_t payloadSize = 0;
    std::uint64_t payloadStart = 0;  // from the start of the bundle
    std::uint64_t totalSize = 0;     // header + index + payloads
    std::vector<BundleEntry> entries;
};

namespace bundle_format {

inline constexpr std::uint8_t kMagic[8] = {'Q', 'B', 'N', 'D', '\r', '\n', 0x1a, '\n'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kMaxNameLength = 4096;
// Smallest index entry: name length, 1 name byte, type, offset, length.
inline constexpr std::size_t kMinEntrySize = 4 + 1 + 4 + 8 + 8;

// Reads the fixed header. `available` = bytes of the file from the bundle's
// start. Fills version, sizes and payloadStart; checks that the header, the
// index and the payload area fit in `available`. False + `error` otherwise.
bool ParseHeader(std::span<const std::uint8_t> header, std::uint64_t available, BundleIndex& out,
                 std::string& error);
// Reads the index that follows the header (out.indexSize bytes) and checks
// every entry: a name, a known type, a payload inside the payload area, no
// duplicate names.
bool ParseIndex(std::span<const std::uint8_t> index, BundleIndex& out, std::string& error,
                bool checkDuplicates = true);
// Both, over a whole bundle in memory.
bool Parse(std::span<const std::uint8_t> bundle, BundleIndex& out, std::string& error);

std::uint32_t Crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace bundle_format

// Builds a bundle. Used by the bundle tool and by tests.
class BundleWriter {
public:
    // False (and nothing added) when the name is empty, too long or already
    // present, or the type is Any.
    bool Add(std::string name, AssetType type, std::vector<std::uint8_t> payload);
    bool AddText(std::string name, std::string_view text, AssetType type = AssetType::Text);
    // A payload that stays in the file at `file` until the bundle is
    // written; `length` is its size now. A file that holds a different
    // number of bytes by then fails the write.
    bool AddFile(std::string name, AssetType type, std::string file, std::uint64_t length);
    std::size_t count() const { return entries_.size(); }
    // The whole bundle.
    std::vector<std::uint8_t> Build() const;
    // Sees every byte written, in order (a checksum, for example).
    using Observer = std::function<void(const std::uint8_t* data, std::size_t size)>;
    // Writes the bundle to `path` (replacing it); appends when `append`, so a
    // bundle can be placed after other data. Streams: the header and index
    // first, then each payload in pieces of at most 1 MiB, so memory stays
    // near one piece whatever the bundle's size. Answers the offset the
    // bundle starts at; throws std::runtime_error naming the file on failure.
    std::uint64_t WriteTo(const std::string& path, bool append = false, const Observer& observe = {}) const;

private:
    struct Item {
        std::string name;
        AssetType type;
        std::vector<std::uint8_t> payload;
        std::string file;  // when not empty, the payload is read from here
        std::uint64_t length = 0;
    };
    bool Accept(const std::string& name, AssetType type);
    std::vector<std::uint8_t> Head() const;
    std::vector<Item> entries_;
    std::unordered_set<std::string> names_;
};

// --- typed payloads ---

enum class TextureFormat : std::uint32_t { Alpha8 = 1, RGB24 = 3, RGBA32 = 4 };
std::uint32_t BytesPerPixel(TextureFormat format);  // 0 for an unknown format

struct TextureInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureFormat format = TextureFormat::RGBA32;
};

enum class AudioFormat : std::uint32_t { PCM8 = 1, PCM16 = 2, Float32 = 3 };
std::uint32_t BytesPerSample(AudioFormat format);  // 0 for an unknown format

struct AudioInfo {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    AudioFormat format = AudioFormat::PCM16;
    std::uint64_t frames = 0;  // samples per channel
};

namespace bundle_format {

inline constexpr std::size_t kTextureHeaderSize = 16;  // "QTEX", width, height, format
inline constexpr std::size_t kAudioHeaderSize = 24;    // "QAUD", rate, channels, pad, format, frames

std::vector<std::uint8_t> EncodeTexture(const TextureInfo& info, std::span<const std::uint8_t> pixels);
// Checks the header and that the pixel data has exactly the size it implies;
// on success `pixels` is the pixel data's place in `payload`.
bool DecodeTexture(std::span<const std::uint8_t> payload, TextureInfo& info,
                   std::span<const std::uint8_t>& pixels, std::string& error);

std::vector<std::uint8_t> EncodeAudio(const AudioInfo& info, std::span<const std::uint8_t> samples);
// Reads either the engine's clip header or a RIFF/WAVE file (PCM 8/16 bit,
// 32-bit float).
bool DecodeAudio(std::span<const std::uint8_t> payload, AudioInfo& info,
                 std::span<const std::uint8_t>& samples, std::string& error);
// A WAV file of these samples (tests, tools).
std::vector<std::uint8_t> EncodeWav(const AudioInfo& info, std::span<const std::uint8_t> samples);

}  // namespace bundle_format

}  // namespace virel
