#pragma once
// The sidecar "ver.routes" of a version list: for each file that can travel
// smaller than itself, its compressed form and its deltas from earlier
// versions, each a zstd frame stored under "routes/" on the content server.
// A client that does not read it updates from the plain files as before.
// Signed like "ver.sig" when the publication is signed. The text format is
// described in docs/update-routes.md.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/FileIO.h"

namespace pravel {

class SigningKey;

class RouteListError : public IOException {
public:
    using IOException::IOException;
};

// One stored frame: the compressed form (no base) or a delta from a base.
struct RouteObject {
    bool delta = false;
    std::int32_t baseVersion = 0;
    std::int64_t baseLength = 0;
    std::string baseCrc32;
    std::int64_t length = 0;  // of the frame
    std::string crc32;        // of the frame
};

// A file of "ver" with the frames it can be rebuilt from.
struct RoutedFile {
    std::string name;
    std::int64_t length = 0;  // of the result: the record in "ver"
    std::string crc32;
    std::string sha256;  // of the result; empty when not signed
    std::vector<RouteObject> objects;

    const RouteObject* Compressed() const;
    // The smallest frame the device can use (a delta only when `holdsBase`
    // says its base is on the device whole), or null when the plain file is
    // no larger.
    template <class HoldsBase>
    const RouteObject* Cheapest(HoldsBase&& holdsBase) const {
        const RouteObject* best = nullptr;
        for (const auto& o : objects)
            if (o.length < length && (!best || o.length < best->length) && (!o.delta || holdsBase(o))) best = &o;
        return best;
    }
};

struct RouteList {
    static constexpr const char* Filename = "ver.routes";
    static constexpr const char* Magic = "quillan-routes";
    static constexpr int kFormat = 1;
    // The folder beside "ver" that holds the frames.
    static constexpr const char* Folder = "routes";
    static constexpr std::int64_t kMaxSize = 64ll << 20;

    std::int32_t version = 0;
    std::int64_t listLength = 0;  // of "ver"
    std::string listSha256;       // of "ver"
    std::vector<RoutedFile> files;
    std::string keyId;      // empty: not signed
    std::string signature;  // 64 raw bytes

    const RoutedFile* Find(std::string_view name) const;
    bool isSigned() const { return !keyId.empty(); }

    // Where a frame lies, relative to the directory of "ver":
    // "routes/NAME.CRC.zst", a delta "routes/NAME.BASECRC.CRC.zst".
    static std::string ObjectPath(const RoutedFile& file, const RouteObject& object);

    // The text up to the signature line (with the key line when signed).
    std::string Body() const;
    std::string Text() const;
    // RouteListError says what is wrong; `signedPart` receives the bytes
    // the signature covers.
    static RouteList Parse(std::string_view text, std::string* signedPart = nullptr);
    static RouteList Load(const std::filesystem::path& path, std::string* signedPart = nullptr);
    void Sign(const SigningKey& key);
    void Save(const std::filesystem::path& path) const;
};

}  // namespace pravel
