#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pravel {

// One asset packed into a bundle: its directory and its bundle by index.
struct AssetRef {
    std::int32_t bundle = 0;
    std::int32_t dir = 0;
    std::string name;
};

// One bundle file; deps index other rows of Manifest::bundles.
struct BundleRef {
    std::vector<std::int32_t> deps;
    std::string hash;
    std::int32_t id = 0;
    std::int64_t len = 0;
    std::string name;
};

// Which asset lives in which bundle and which bundle needs which.
struct Manifest {
    std::vector<std::string> activeVariants;
    std::vector<AssetRef> assets;
    std::vector<BundleRef> bundles;
    std::vector<std::string> dirs;

    // The class name stored in the serialised object's "$class" member.
    static constexpr const char* kClassName = "Manifest";

    // The serialised form: a JSON object with "$class" and the four arrays,
    // fields in declaration order. Deterministic for the same manifest.
    std::string ToJson() const;
    // Reads the serialised form. A missing array is empty. A manifest that is
    // not an object, or whose arrays are not arrays, is an error (nullopt +
    // `error`). A row with a bad member (a number that is not a whole number
    // of its field's range, a string that is not a string) is rejected with a
    // line in `rejected` naming the row and member: an asset row is left out;
    // a bundle row keeps its place (rows are referred to by index) with an
    // empty name, which the registry refuses.
    static std::optional<Manifest> FromJson(std::string_view json, std::string* error = nullptr,
                                            std::vector<std::string>* rejected = nullptr);
};

}  // namespace pravel
