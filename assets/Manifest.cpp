#include "assets/Manifest.h"

#include <nlohmann/json.hpp>

namespace pravel {

using nlohmann::ordered_json;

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

struct Reader {
    std::string where;
    std::string* error;
    bool Fail(const std::string& what) {
        if (error) *error = what;
        return false;
    }
    template <class T>
    bool Get(const nlohmann::json& obj, const char* key, T& out, const std::string& place) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        try {
            out = it->get<T>();
            return true;
        } catch (const nlohmann::json::exception&) {
            return Fail(place + "." + key + " has the wrong kind of value");
        }
    }
};

}  // namespace

std::optional<Manifest> Manifest::FromJson(std::string_view json, std::string* error) {
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    Reader r{"", error};
    if (j.is_discarded() || !j.is_object()) {
        r.Fail("the manifest is not a JSON object");
        return std::nullopt;
    }
    Manifest m;
    if (!r.Get(j, "activeVariants", m.activeVariants, "manifest")) return std::nullopt;
    if (!r.Get(j, "dirs", m.dirs, "manifest")) return std::nullopt;
    auto array = [&](const char* key) -> const nlohmann::json* {
        auto it = j.find(key);
        if (it == j.end()) return nullptr;
        return &*it;
    };
    if (const nlohmann::json* rows = array("assets")) {
        if (!rows->is_array()) {
            r.Fail("manifest.assets is not an array");
            return std::nullopt;
        }
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const auto& row = (*rows)[i];
            std::string place = "manifest.assets[" + std::to_string(i) + "]";
            if (!row.is_object()) {
                r.Fail(place + " is not an object");
                return std::nullopt;
            }
            AssetRef a;
            if (!r.Get(row, "bundle", a.bundle, place) || !r.Get(row, "dir", a.dir, place) ||
                !r.Get(row, "name", a.name, place))
                return std::nullopt;
            m.assets.push_back(std::move(a));
        }
    }
    if (const nlohmann::json* rows = array("bundles")) {
        if (!rows->is_array()) {
            r.Fail("manifest.bundles is not an array");
            return std::nullopt;
        }
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const auto& row = (*rows)[i];
            std::string place = "manifest.bundles[" + std::to_string(i) + "]";
            if (!row.is_object()) {
                r.Fail(place + " is not an object");
                return std::nullopt;
            }
            BundleRef b;
            if (!r.Get(row, "deps", b.deps, place) || !r.Get(row, "hash", b.hash, place) ||
                !r.Get(row, "id", b.id, place) || !r.Get(row, "len", b.len, place) ||
                !r.Get(row, "name", b.name, place))
                return std::nullopt;
            m.bundles.push_back(std::move(b));
        }
    }
    return m;
}

}  // namespace pravel
