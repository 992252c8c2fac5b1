/*
 * Serves assets straight from a directory tree. UseSourceTree installs two callbacks on Assets,
 * one that loads a path and one that tells whether it exists, both bound to the same root and
 * sharing one path check. A load reads the whole file, packs it into a one-entry bundle in memory
 * and takes the asset back out of it; a failure at any step before that gives null.
 */
#include "assets/SourceTreeLoader.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "engine/Log.h"
#include "engine/bundle/AssetBundle.h"

namespace pravel {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const char* suffix) {
    const std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

// Judges the path's text alone, so "a/../b" is refused although it would stay under the root. The
// root name test matters on Windows, where "C:x" is not absolute, yet joining it could discard the
// root.
bool SafeRelative(const std::filesystem::path& p) {
    if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

}  // namespace

virel::AssetType StoredTypeOf(const std::string& path) {
    const std::string lower = Lower(path);
    static const std::pair<const char*, virel::AssetType> kTypes[] = {
        {".virel", virel::AssetType::Scene},      {".scene", virel::AssetType::Scene},
        {".scene.json", virel::AssetType::Scene}, {".prefab", virel::AssetType::Prefab},
        {".txt", virel::AssetType::Text},         {".csv", virel::AssetType::Text},
        {".json", virel::AssetType::Text},        {".xml", virel::AssetType::Text},
        {".md", virel::AssetType::Text},          {".wav", virel::AssetType::AudioClip},
        {".qtex", virel::AssetType::Texture},     {".asset", virel::AssetType::Object},
    };
    // The first match wins, so ".scene.json" has to stand before ".json"; otherwise
    // "level.scene.json" would be stored as text. Unlisted extensions become Bytes.
    for (const auto& [ext, type] : kTypes)
        if (EndsWith(lower, ext)) return type;
    return virel::AssetType::Bytes;
}

Assets::LoadDelegate SourceTreeLoader(std::filesystem::path root) {
    return [root = std::move(root)](const std::string& path, virel::AssetType type) -> std::shared_ptr<virel::Object> {
        const std::filesystem::path rel(path);
        if (!SafeRelative(rel)) return nullptr;
        std::ifstream in(root / rel, std::ios::binary);
        if (!in) return nullptr;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One in-memory bundle of this file decodes it exactly as a built bundle would.
        const virel::AssetType stored = StoredTypeOf(path);
        virel::BundleWriter writer;
        writer.Add(path, stored, std::move(bytes));
        std::string error;
        auto bundle = virel::AssetBundle::LoadFromMemory(writer.Build(), (root / rel).string(), &error);
        if (!bundle) {
            virel::Debug::LogError(error);
            return nullptr;
        }
        auto asset = bundle->LoadAsset(path, type);
        bundle->Unload(false);
        return asset;
    };
}

Assets::ExistDelegate SourceTreeContains(std::filesystem::path root) {
    return [root = std::move(root)](const std::string& path) {
        const std::filesystem::path rel(path);
        // Passing an error code makes a failed file query answer false instead of throwing.
        std::error_code ec;
        return SafeRelative(rel) && std::filesystem::is_regular_file(root / rel, ec);
    };
}

void UseSourceTree(const std::filesystem::path& root) {
    Assets::loadDelegate = SourceTreeLoader(root);
    Assets::existDelegate = SourceTreeContains(root);
}

}  // namespace pravel
