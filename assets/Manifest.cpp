/*
 * Converts a manifest to and from JSON text, with a different strictness for each part. FromJson
 * gives up on the whole manifest when the root or a list has the wrong shape, and otherwise judges
 * the rows one at a time. A Row remembers a problem while its members are read, and FromJson then
 * keeps, drops or blanks that row. Fatal problems go to `error` and row problems to `rejected`;
 * either pointer may be null.
 */
#include "assets/Manifest.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace pravel {

using nlohmann::ordered_json;

// ordered_json writes keys in the order they are inserted here, so equal manifests give identical
// text. FromJson does not read "$class" back.
std::string Manifest::ToJson() const {
    ordered_json j;
    j["$class"] = kClassName;
    j["activeVariants"] = activeVariants;
    ordered_json rows = ordered_json::array();
    for (const AssetRef& a : assets)
        rows.push_back(ordered_json{{"bundle", a.bundle}, {"dir", a.dir}, {"name", a.name}});
    j["assets"] = std::move(rows);
    rows = ordered_json::array();
    for (const BundleRef& b : bundles)
        rows.push_back(ordered_json{{"deps", b.deps}, {"hash", b.hash}, {"id", b.id}, {"len", b.len}, {"name", b.name}});
    j["bundles"] = std::move(rows);
    j["dirs"] = dirs;
    return j.dump(1, '\t');
}

namespace {

// A value as it stands in the JSON, shortened, for messages.
std::string Shown(const nlohmann::json& v) {
    std::string text = v.dump();
    // 37 bytes plus three dots make 40, so a shortened value is no longer than the longest one
    // shown whole.
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

// A whole number that fits T exactly: 0.9, true, "1" and 4294967296 (for a
// 32-bit field) are refused instead of converted.
template <class T>
bool WholeNumber(const nlohmann::json& v, T& out) {
    // Unsigned is tested first because is_number_integer() is also true for unsigned values. Read
    // as int64, 18446744073709551615 would become -1 and pass the range check below.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(u);
        return true;
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(i);
        return true;
    }
    return false;
}

// Reads the members of one row; the first bad one is remembered.
struct Row {
    // Held by reference, so the parsed document must outlive the Row.
    const nlohmann::json& obj;
    std::string place;
    std::string problem;

    // Null means the key is absent. The readers below then leave `out` at its default, so a
    // missing member is not a problem.
    const nlohmann::json* Find(const char* key) {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }
    void Bad(const std::string& what) {
        if (problem.empty()) problem = place + "." + what;
    }
    template <class T>
    void Number(const char* key, T& out) {
        const nlohmann::json* v = Find(key);
        if (v && !WholeNumber(*v, out))
            Bad(std::string(key) + ": " + Shown(*v) + " is not a whole number from " +
                std::to_string(std::numeric_limits<T>::min()) + " to " + std::to_string(std::numeric_limits<T>::max()));
    }
    void Text(const char* key, std::string& out) {
        const nlohmann::json* v = Find(key);
        if (!v) return;
        if (v->is_string()) out = v->get<std::string>();
        else Bad(std::string(key) + ": " + Shown(*v) + " is not a string");
    }
    // Stops at the first bad element and can leave `out` partly filled: [4, "x", 6] leaves just 4
    // in it. The caller discards the row's data in that case.
    void Numbers(const char* key, std::vector<std::int32_t>& out) {
        const nlohmann::json* v = Find(key);
        if (!v) return;
        if (!v->is_array()) return Bad(std::string(key) + ": " + Shown(*v) + " is not an array");
        for (std::size_t i = 0; i < v->size(); ++i) {
            std::int32_t n = 0;
            if (!WholeNumber((*v)[i], n)) {
                return Bad(std::string(key) + "[" + std::to_string(i) + "]: " + Shown((*v)[i]) +
                           " is not a whole number from -2147483648 to 2147483647");
            }
            out.push_back(n);
        }
    }
};

// An absent list counts as empty and succeeds, but one element that is not a string fails the
// whole manifest, unlike a bad row.
bool Strings(const nlohmann::json& j, const char* key, std::vector<std::string>& out, std::string* error) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (it->is_array()) {
        for (std::size_t i = 0; i < it->size(); ++i) {
            if (!(*it)[i].is_string()) {
                if (error) *error = std::string("manifest.") + key + "[" + std::to_string(i) + "] is not a string";
                return false;
            }
            out.push_back((*it)[i].get<std::string>());
        }
        return true;
    }
    if (error) *error = std::string("manifest.") + key + " is not an array";
    return false;
}

}  // namespace

std::optional<Manifest> Manifest::FromJson(std::string_view json, std::string* error,
                                           std::vector<std::string>* rejected) {
    // The false argument makes malformed text come back as a discarded value instead of throwing.
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = "the manifest is not a JSON object";
        return std::nullopt;
    }
    Manifest m;
    // The || stops at the first failing list, so its message is not overwritten by the second.
    if (!Strings(j, "activeVariants", m.activeVariants, error) || !Strings(j, "dirs", m.dirs, error))
        return std::nullopt;
    auto rowsOf = [&](const char* key, const nlohmann::json*& rows) {
        // Both lists share one pointer. Without this reset, a manifest lacking "bundles" would
        // have its asset rows read again as bundles.
        rows = nullptr;
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_array()) {
            if (error) *error = std::string("manifest.") + key + " is not an array";
            return false;
        }
        rows = &*it;
        return true;
    };
    auto reject = [&](const std::string& why) {
        if (rejected) rejected->push_back(why);
    };
    const nlohmann::json* rows = nullptr;
    if (!rowsOf("assets", rows)) return std::nullopt;
    for (std::size_t i = 0; rows && i < rows->size(); ++i) {
        Row row{(*rows)[i], "manifest.assets[" + std::to_string(i) + "]", {}};
        if (!row.obj.is_object()) {
            reject(row.place + " is not an object; row rejected");
            continue;
        }
        AssetRef a;
        row.Number("bundle", a.bundle);
        row.Number("dir", a.dir);
        row.Text("name", a.name);
        if (!row.problem.empty()) {
            // A bad asset row is left out, so later ones move up: if row 1 of 3 is bad, row 2 ends
            // up at index 1.
            reject(row.problem + "; row rejected");
            continue;
        }
        m.assets.push_back(std::move(a));
    }
    if (!rowsOf("bundles", rows)) return std::nullopt;
    for (std::size_t i = 0; rows && i < rows->size(); ++i) {
        Row row{(*rows)[i], "manifest.bundles[" + std::to_string(i) + "]", {}};
        BundleRef b;
        if (!row.obj.is_object()) {
            row.problem = row.place + " is not an object";
        } else {
            row.Numbers("deps", b.deps);
            row.Text("hash", b.hash);
            row.Number("id", b.id);
            row.Number("len", b.len);
            row.Text("name", b.name);
        }
        if (!row.problem.empty()) {
            reject(row.problem + "; row rejected");
            b = BundleRef{};  // keeps its index; the registry refuses a nameless bundle
        }
        // Runs for rejected rows too, so with row 1 of 3 bad the list still has three entries and
        // row 2 stays at index 2.
        m.bundles.push_back(std::move(b));
    }
    return m;
}

}  // namespace pravel
