/*
 * Serves asset loads and existence checks from a content source tree on disk. Both delegates ask
 * an index that keeps the last walk's files, filtered by the content rules; it walks again when
 * the rules file changes or a lookup misses a file the disk has. A file that is found is read,
 * packed into a one-entry bundle in memory and decoded from there. The delegates hold the index by
 * shared pointer, so it lives as long as a copy of either.
 */
#include "assets/SourceTreeLoader.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "assets/ContentRules.h"
#include "assets/SourceWalk.h"
#include "engine/Log.h"
#include "engine/bundle/AssetBundle.h"

namespace pravel {

namespace {

std::string Lower(std::string s) {
    // std::tolower takes only EOF or unsigned char values, and bytes of non-ASCII names are
    // negative where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const char* suffix) {
    const std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

// Judges the text of the path alone: "Assets/../x" is refused although it stays inside the tree,
// and links are not resolved.
bool SafeRelative(const std::filesystem::path& p) {
    if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

}  // namespace

virel::AssetType StoredTypeOf(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    const std::string lower = Lower(path.substr(path.rfind('/') + 1));
    // The first suffix that matches wins, so ".scene.json" must stand before ".json": otherwise
    // "a.scene.json" would come out as Text.
    static const std::pair<const char*, virel::AssetType> kTypes[] = {
        {".virel", virel::AssetType::Scene},      {".scene", virel::AssetType::Scene},
        {".scene.json", virel::AssetType::Scene}, {".prefab", virel::AssetType::Prefab},
        {".txt", virel::AssetType::Text},         {".csv", virel::AssetType::Text},
        {".json", virel::AssetType::Text},        {".xml", virel::AssetType::Text},
        {".md", virel::AssetType::Text},          {".wav", virel::AssetType::AudioClip},
        {".qtex", virel::AssetType::Texture},     {".asset", virel::AssetType::Object},
    };
    for (const auto& [ext, type] : kTypes)
        if (EndsWith(lower, ext)) return type;
    return virel::AssetType::Bytes;
}

namespace {

// The assets of a source tree as the build sees them, walked again when a
// lookup misses a file that is there.
class SourceTreeIndex {
public:
    SourceTreeIndex(std::filesystem::path root, std::filesystem::path rulesFile)
        : root_(std::move(root)), rulesFile_(std::move(rulesFile)) {}

    // The asset `path` of the tree, or null.
    const SourceFile* Find(const std::string& path) {
        // The rules file's time is checked on every lookup, even a hit. A walk clears files_, so a
        // pointer from an earlier Find must not be kept across another call.
        if (!walked_ || RulesChanged()) Walk();
        if (auto it = files_.find(path); it != files_.end()) return &it->second;
        // A miss costs one look at the disk; only a file that is there (new
        // since the last walk) walks the tree again.
        const std::filesystem::path rel(path);
        std::error_code ec;
        if (!SafeRelative(rel) || !std::filesystem::is_regular_file(root_ / rel, ec)) return nullptr;
        const auto now = std::filesystem::file_time_type::clock::now();
        const auto written = std::filesystem::last_write_time(root_ / rel, ec);
        // A file the last walk left out (excluded, say) walks again at most
        // once a second; one written since (file times are coarse: within a
        // second of it) at once.
        const auto second = std::chrono::seconds(1);
        // With a walk at 10.0 and now 10.4, a file written at 8.0 is answered null (9.0 < 10.0),
        // while one written at 9.5 walks again (10.5 is not). An unreadable time walks again too.
        if (now - walkedAt_ < second && !ec && written + second < walkedAt_) return nullptr;
        Walk();
        auto it = files_.find(path);
        return it == files_.end() ? nullptr : &it->second;
    }

    // The rules of the last walk; asked right after Find, they are the ones that let the file in.
    const ContentRules& rules() const { return rules_; }

private:
    bool RulesChanged() const {
        std::error_code ec;
        const auto file = RulesFile();
        const auto time = std::filesystem::last_write_time(file, ec);
        // A missing rules file is recorded as the zero time, so its appearing or vanishing counts
        // as a change, but its staying away does not.
        return ec ? rulesTime_ != std::filesystem::file_time_type{} : time != rulesTime_;
    }

    std::filesystem::path RulesFile() const { return rulesFile_.empty() ? root_ / kDefaultRulesFile : rulesFile_; }

    void Walk() {
        walked_ = true;
        // Both times are taken before anything is read, so a file or rules file written during the
        // walk still counts as newer than it.
        walkedAt_ = std::filesystem::file_time_type::clock::now();
        std::error_code ec;
        rulesTime_ = std::filesystem::last_write_time(RulesFile(), ec);
        if (ec) rulesTime_ = {};
        // Cleared ahead of the try, so that a rules file or root that throws leaves an empty
        // index, not the files of the walk before.
        files_.clear();
        try {
            rules_ = RulesOfTree(root_, rulesFile_);
            SourceWalk walk = WalkSourceTree(root_, {}, true);
            for (const std::string& e : walk.errors)
                if (logged_.insert(e).second) virel::Debug::LogError(e + " (the build fails on it; it does not load)");
            // The key is copied before f is moved from: emplace only passes references on, and the
            // pair builds its first member first.
            for (SourceFile& f : walk.files)
                if (MatchRules(f.assetPath, rules_).isAsset()) files_.emplace(f.assetPath, std::move(f));
        } catch (const std::exception& e) {
            // A bad rules file or an unreadable root: nothing loads, as nothing builds.
            if (logged_.insert(e.what()).second) virel::Debug::LogError(e.what());
        }
    }

    std::filesystem::path root_, rulesFile_;
    ContentRules rules_;
    std::map<std::string, SourceFile> files_;
    // Kept across walks, so a message repeated by each new walk is logged once per index.
    std::set<std::string> logged_;
    bool walked_ = false;
    std::filesystem::file_time_type walkedAt_{};
    std::filesystem::file_time_type rulesTime_{};
};

Assets::LoadDelegate LoaderOver(std::shared_ptr<SourceTreeIndex> index) {
    return [index = std::move(index)](const std::string& path, virel::AssetType type) -> std::shared_ptr<virel::Object> {
        const SourceFile* file = index->Find(path);
        if (!file) return nullptr;
        std::ifstream in(file->disk, std::ios::binary);
        if (!in) return nullptr;
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One in-memory bundle of this file decodes it exactly as a built bundle would.
        virel::BundleWriter writer;
        // The rules decide the type the entry is stored as; the caller's `type` goes only to
        // LoadAsset below.
        writer.Add(path, TypeOf(path, index->rules()), std::move(bytes));
        std::string error;
        auto bundle = virel::AssetBundle::LoadFromMemory(writer.Build(), file->disk, &error);
        if (!bundle) {
            virel::Debug::LogError(error);
            return nullptr;
        }
        auto asset = bundle->LoadAsset(path, type);
        // The asset is handed out after its bundle is unloaded, so it must stay usable without it;
        // hence false here.
        bundle->Unload(false);
        return asset;
    };
}

Assets::ExistDelegate ContainsOver(std::shared_ptr<SourceTreeIndex> index) {
    return [index = std::move(index)](const std::string& path) { return index->Find(path) != nullptr; };
}

}  // namespace

Assets::LoadDelegate SourceTreeLoader(std::filesystem::path root, std::filesystem::path rulesFile) {
    return LoaderOver(std::make_shared<SourceTreeIndex>(std::move(root), std::move(rulesFile)));
}

Assets::ExistDelegate SourceTreeContains(std::filesystem::path root, std::filesystem::path rulesFile) {
    return ContainsOver(std::make_shared<SourceTreeIndex>(std::move(root), std::move(rulesFile)));
}

void UseSourceTree(const std::filesystem::path& root, const std::filesystem::path& rulesFile) {
    // One index for both, so the tree is walked once and a new walk caused by either delegate
    // serves the other. SourceTreeLoader and SourceTreeContains called separately each make their
    // own.
    auto index = std::make_shared<SourceTreeIndex>(root, rulesFile);
    Assets::loadDelegate = LoaderOver(index);
    Assets::existDelegate = ContainsOver(index);
}

}  // namespace pravel
