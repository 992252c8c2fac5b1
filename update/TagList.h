#pragma once
// The sidecar "ver.tags" of a version list: which files belong to which
// content tags. A file with no tag is required before the game starts; a
// tagged one only when the game asks for one of its tags at start. Signed
// like "ver.sig" when the publication is signed, and bound to the exact
// bytes of its "ver". A client that does not read it downloads everything.
// The text format is described in docs/content-tags.md.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "update/FileIO.h"

namespace pravel {

class SigningKey;

class TagListError : public IOException {
public:
    using IOException::IOException;
};

struct TaggedFile {
    std::string name;
    std::set<std::string> tags;
};

struct TagList {
    static constexpr const char* Filename = "ver.tags";
    static constexpr const char* Magic = "quillan-tags";
    static constexpr int kFormat = 1;
    static constexpr std::int64_t kMaxSize = 64ll << 20;

    std::int32_t version = 0;
    std::int64_t listLength = 0;  // of "ver"
    std::string listSha256;       // of "ver"
    std::vector<TaggedFile> files;  // by name
    std::string keyId;      // empty: not signed
    std::string signature;  // 64 raw bytes

    // Empty when `tag` may name a tag, else why not.
    static std::string CheckTagName(std::string_view tag);

    const TaggedFile* Find(std::string_view name) const;
    bool isSigned() const { return !keyId.empty(); }
    // Whether the file `name` must be on the device before the game starts
    // for a game that asks for `wanted`: untagged files always.
    bool Needed(std::string_view name, const std::set<std::string>& wanted) const;
    // Every tag named, sorted.
    std::set<std::string> Tags() const;

    // The text up to the signature line (with the key line when signed).
    std::string Body() const;
    std::string Text() const;
    // TagListError says what is wrong; `signedPart` receives the bytes the
    // signature covers.
    static TagList Parse(std::string_view text, std::string* signedPart = nullptr);
    static TagList Load(const std::filesystem::path& path, std::string* signedPart = nullptr);
    void Sign(const SigningKey& key);
    void Save(const std::filesystem::path& path) const;
};

}  // namespace pravel
