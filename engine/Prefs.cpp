/*
 * Keeps the preferences in one in-memory map backed by a JSON file. Access goes through Loaded(),
 * which reads the file on first use and again when the data path has changed. Lookups are then
 * answered from memory, while a set or an effective delete changes the map and rewrites the whole
 * file through Write. Parse and write errors end up in the log instead of reaching the caller.
 */
#include "engine/Prefs.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "engine/io/AtomicFile.h"

namespace fs = std::filesystem;

namespace virel {

namespace {

using Value = std::variant<std::string, int, float>;

struct PrefsCache {
    bool loaded = false;
    std::string path;
    // The transparent comparator lets find() take a string_view without building a std::string.
    std::map<std::string, Value, std::less<>> values;
};

PrefsCache& cache() {
    static PrefsCache c;
    return c;
}

std::string PrefsPath() { return (fs::path(Application::persistentDataPath()) / "prefs.json").string(); }

// File form: {"version":1,"entries":{"key":{"type":"int"|"float"|"string","value":...}}}
void Load(PrefsCache& c) {
    // Set before reading, so a missing or unreadable file counts as an empty set and is not read
    // again on each call.
    c.loaded = true;
    c.path = PrefsPath();
    c.values.clear();
    std::ifstream in(c.path, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    try {
        auto doc = nlohmann::json::parse(text.str());
        const auto& entries = doc.at("entries");
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const auto& e = it.value();
            const std::string type = e.at("type").get<std::string>();
            const auto& v = e.at("value");
            // An entry with another type name is skipped without failing the load.
            if (type == "int") c.values[it.key()] = v.get<int>();
            else if (type == "float") c.values[it.key()] = v.get<float>();
            else if (type == "string") c.values[it.key()] = v.get<std::string>();
        }
    } catch (const std::exception& e) {
        Debug::LogWarning("Stored preferences in " + c.path + " are unreadable and start empty: " + e.what());
        // Drops the entries read before the error, so a failed load leaves nothing half read.
        c.values.clear();
    }
}

PrefsCache& Loaded() {
    auto& c = cache();
    if (!c.loaded || c.path != PrefsPath()) Load(c);
    return c;
}

void Write(PrefsCache& c) {
    nlohmann::json entries = nlohmann::json::object();
    for (auto& [key, v] : c.values) {
        nlohmann::json e;
        if (auto* i = std::get_if<int>(&v)) e = {{"type", "int"}, {"value", *i}};
        else if (auto* f = std::get_if<float>(&v)) e = {{"type", "float"}, {"value", *f}};
        else e = {{"type", "string"}, {"value", std::get<std::string>(v)}};
        entries[key] = std::move(e);
    }
    nlohmann::json doc = {{"version", 1}, {"entries", std::move(entries)}};
    try {
        // The player's settings: flushed to the device with their directory,
        // so a power cut right after a change keeps it.
        std::error_code ec;
        // The error code keeps a failure here from throwing; the write is attempted either way.
        fs::create_directories(fs::path(c.path).parent_path(), ec);
        WriteFileAtomically(c.path, doc.dump(2) + "\n", Durability::Durable);
    } catch (const std::exception& e) {
        // The map keeps the new state, so the next change or Save() tries again with everything.
        Debug::LogError(std::string("Saving stored preferences failed: ") + e.what());
    }
}

// The stored type must match exactly, with no conversion: after SetInt stores 3, GetFloat returns
// its fallback although HasKey is true.
template <class T>
std::optional<T> Get(std::string_view key) {
    auto& c = Loaded();
    auto it = c.values.find(key);
    if (it == c.values.end()) return std::nullopt;
    if (auto* v = std::get_if<T>(&it->second)) return *v;
    return std::nullopt;
}

// Replaces the old value along with its type, then saves at once.
void Set(std::string_view key, Value v) {
    auto& c = Loaded();
    c.values[std::string(key)] = std::move(v);
    Write(c);
}

}  // namespace

// Forgets only the copy in memory; the file stays and the next access reads it again.
void Engine::ResetPrefs() {
    auto& c = cache();
    c.loaded = false;
    c.values.clear();
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) { Set(key, std::string(value)); }
std::string PlayerPrefs::GetString(std::string_view key, std::string_view fallback) {
    return Get<std::string>(key).value_or(std::string(fallback));
}
void PlayerPrefs::SetInt(std::string_view key, int value) { Set(key, value); }
int PlayerPrefs::GetInt(std::string_view key, int fallback) { return Get<int>(key).value_or(fallback); }
void PlayerPrefs::SetFloat(std::string_view key, float value) { Set(key, value); }
float PlayerPrefs::GetFloat(std::string_view key, float fallback) { return Get<float>(key).value_or(fallback); }
bool PlayerPrefs::HasKey(std::string_view key) {
    auto& c = Loaded();
    return c.values.find(key) != c.values.end();
}
void PlayerPrefs::DeleteKey(std::string_view key) {
    auto& c = Loaded();
    auto it = c.values.find(key);
    // Nothing changed, so the file is not rewritten.
    if (it == c.values.end()) return;
    c.values.erase(it);
    Write(c);
}
void PlayerPrefs::DeleteAll() {
    auto& c = Loaded();
    c.values.clear();
    Write(c);
}
void PlayerPrefs::Save() { Write(Loaded()); }

}  // namespace virel
