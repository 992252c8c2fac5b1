// libFuzzer target for the bundle reader: whatever the bytes, parsing either
// fails with a message or yields an index whose every payload lies inside the
// input, and the typed payload decoders stay inside their payload.
// Built and run by fuzz-bundle.sh (clang++ -fsanitize=fuzzer,address,undefined).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/bundle/BundleFormat.h"

using namespace virel;

namespace {

// Traps rather than asserts, so a broken rule still ends the process when NDEBUG is set, and
// libFuzzer reports it as a crash together with the input that caused it.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Compares both ends by address, so a decoder has to hand back a view into the payload and not
// into a copy. An empty part must still point into whole or just past its end.
bool Inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void WriteSeed(const std::filesystem::path& dir, const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A few valid bundles to start from, so the fuzzer gets past the magic.
    if (const char* dir = std::getenv("QUILLAN_FUZZ_SEED_DIR")) {
        // 16 bytes fill the 2x2 RGBA32 texture. The 8 sample bytes serve two clips: 2 frames x 2
        // channels x 2 bytes as PCM16, and 8 frames x 1 channel x 1 byte as PCM8.
        std::vector<std::uint8_t> pixels(2 * 2 * 4, 7), samples(4 * 2, 1);
        BundleWriter all;
        all.AddText("a.txt", "text");
        all.Add("b.bytes", AssetType::Bytes, {1, 2, 3});
        all.AddText("c.scene", R"({"objects":[{"name":"x"}]})", AssetType::Scene);
        all.AddText("d.prefab", R"({"format":"virel-prefab","version":1,"object":{"name":"p"}})", AssetType::Prefab);
        all.Add("e.tex", AssetType::Texture, bundle_format::EncodeTexture({2, 2, TextureFormat::RGBA32}, pixels));
        all.Add("f.clip", AssetType::AudioClip, bundle_format::EncodeAudio({8000, 2, AudioFormat::PCM16, 2}, samples));
        all.Add("g.wav", AssetType::AudioClip, bundle_format::EncodeWav({8000, 1, AudioFormat::PCM8, 8}, samples));
        all.AddText("h.asset", R"({"$class":"Manifest","rows":[1,2]})", AssetType::Object);
        WriteSeed(dir, "all-types", all.Build());
        BundleWriter empty;
        WriteSeed(dir, "empty", empty.Build());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    BundleIndex index;
    std::string error;
    if (!bundle_format::Parse(input, index, error)) {
        Check(!error.empty());
        return 0;
    }
    // At most, not equal: the input may go on after the bundle ends.
    Check(index.totalSize <= size);
    BundleWriter rebuilt;
    for (const BundleEntry& e : index.entries) {
        // Has to come before subspan, which does not test its range and is undefined for an entry
        // that runs past the input.
        Check(index.payloadStart + e.offset + e.length <= index.totalSize);
        std::span<const std::uint8_t> payload = input.subspan(index.payloadStart + e.offset, e.length);
        switch (e.type) {
            case AssetType::Texture: {
                TextureInfo info;
                std::span<const std::uint8_t> pixels;
                if (bundle_format::DecodeTexture(payload, info, pixels, error)) {
                    Check(Inside(pixels, payload));
                    // Widening width first makes the product run in 64 bits. In 32 bits, 65536 x
                    // 65536 would wrap to 0 and let an empty pixel view pass.
                    Check(pixels.size() == std::uint64_t{info.width} * info.height * BytesPerPixel(info.format));
                }
                break;
            }
            case AssetType::AudioClip: {
                AudioInfo info;
                std::span<const std::uint8_t> samples;
                if (bundle_format::DecodeAudio(payload, info, samples, error)) {
                    Check(Inside(samples, payload));
                    Check(samples.size() == info.frames * info.channels * BytesPerSample(info.format));
                }
                break;
            }
            // Entries of these types need not hold well-formed JSON. The last argument turns
            // exceptions off, so bad text gives a discarded value and the run goes on.
            case AssetType::Scene:
            case AssetType::Prefab:
            case AssetType::Object:
                (void)nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
                break;
            default: break;
        }
        // Names are unique, so rebuilding the bundle keeps every entry.
        Check(rebuilt.Add(e.name, e.type, std::vector<std::uint8_t>(payload.begin(), payload.end())));
    }
    // Round trip: what the writer makes of the parsed entries has to parse again, with the same
    // names and lengths in the same order. Offsets are not compared, so the writer may lay the
    // payloads out differently from the input.
    BundleIndex again;
    std::vector<std::uint8_t> bytes = rebuilt.Build();
    Check(bundle_format::Parse(bytes, again, error));
    Check(again.entries.size() == index.entries.size());
    for (std::size_t i = 0; i < again.entries.size(); ++i) {
        Check(again.entries[i].name == index.entries[i].name);
        Check(again.entries[i].length == index.entries[i].length);
    }
    return 0;
}
