/*
 * Remembers between builds the size, time and fingerprint of source files, their references, and
 * the bundles written, in a tab-separated text file beside the output folder. The constructor
 * reads the last build's records into the old maps, lookups compare against them, and Save writes
 * out the new maps filled by this build. Unchanged can end a build early; otherwise Fingerprint
 * must run for a file before References can find anything for it. StoreBundle and StoreState look
 * at the files in the output folder, so they belong after the new output is in place, and Save
 * comes last.
 */
#include "tools/bundle/BuildCache.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/cli/CommandLine.h"
#include "engine/io/AtomicFile.h"
#include "update/Utility.h"

namespace fs = std::filesystem;

namespace pravel::tools {

namespace {

// Bump when the bytes the tool writes for the same input change.
constexpr int kOutputFormat = 1;

// Returns the modification time in nanoseconds, or -1 when the file cannot be examined. On failure
// *size is left as the caller set it, and Reusable relies on that.
std::int64_t MtimeOf(const fs::path& path, std::int64_t* size = nullptr) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    if (size) *size = static_cast<std::int64_t>(st.st_size);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A field with its backslashes, tabs and line ends escaped, and back.
std::string Escaped(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Doubling the backslash keeps a name that really contains a backslash followed by t from
        // being read back as a tab.
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Splits a record at its tabs and undoes Escaped. Empty fields are kept, so a record's field count
// stays reliable: the manifest's B record has an empty hash and still gives six fields.
std::vector<std::string> Fields(const std::string& line) {
    // Without a backslash nothing needs unescaping, so the fields can be copied out as whole
    // slices.
    if (line.find('\\') == std::string::npos) {
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.emplace_back(line, start, tab == std::string::npos ? std::string::npos : tab - start);
            if (tab == std::string::npos) return fields;
            start = tab + 1;
        }
    }
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            // Any escaped character other than t or n stands for itself, which turns a doubled
            // backslash into one. A lone backslash at the end of the line is kept by the branch
            // below.
            fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::string Digest(const std::string& text) {
    // Two CRC-32s of different seeds: a 64-bit digest, ample for telling
    // one build's inputs from another's.
    return Utility::GetCRC32Hash(std::string_view(text)) + Utility::GetCRC32Hash(std::string_view("quillan:" + text));
}

BuildCache::BuildCache(const fs::path& out, const fs::path& src, const std::string& settings) {
    std::error_code ec;
    out_ = fs::absolute(out, ec).lexically_normal();
    // A path such as /w/out/ has an empty last part after normalizing; dropping it gives /w/out,
    // and so the cache file /w/.out.build-cache.
    if (!out_.has_filename()) out_ = out_.parent_path();
    path_ = out_.parent_path() / ("." + out_.filename().string() + ".build-cache");
    // The resolved path goes into the header, so reaching the same tree by another relative path
    // or a link still matches.
    const fs::path tree = fs::weakly_canonical(src, ec);
    header_ = Digest(std::string(Quillan::Cli::Version()) + "\n" + std::to_string(kOutputFormat) + "\n" +
                     tree.string() + "\n" + settings);
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    // Text, one record a line, fields split by tabs (escaped within them):
    //   quillan-bundle-cache HEADER
    //   F PATH SIZE MTIME FINGERPRINT [NAMES COUNT (TEXT TARGET)...]
    //   B NAME KEY LEN HASH MTIME
    try {
        std::string line;
        // A different header leaves the old maps empty and loaded_ false, so lookups miss and
        // everything is built.
        if (!std::getline(in, line) || line != "quillan-bundle-cache " + header_) return;
        while (std::getline(in, line)) {
            // The first F record ends the parsing and the rest of the stream is kept as raw text.
            // Any other record placed after it would never be read here and would make LoadFiles
            // reject the text.
            if (line.rfind("F\t", 0) == 0) {
                // The files' records wait until a lookup needs them.
                pendingFiles_ = line + "\n" + std::string(std::istreambuf_iterator<char>(in), {});
                break;
            }
            const std::vector<std::string> f = Fields(line);
            if (f.size() == 6 && f[0] == "B") {
                oldBundles_[f[1]] = {f[2], std::stoll(f[3]), f[4], std::stoll(f[5])};
            } else if (f.size() == 2 && f[0] == "S") {
                oldState_ = f[1];
            } else if (f.size() == 2 && f[0] == "W") {
                oldReport_.warnings.push_back(f[1]);
            } else if (f.size() == 2 && f[0] == "N") {
                oldReport_.notes.push_back(f[1]);
            } else if (f.size() == 3 && f[0] == "V") {
                oldReport_.variantOf[f[1]] = f[2];
            } else if (f.size() >= 2 && f[0] == "M") {
                oldReport_.merged[f[1]].assign(f.begin() + 2, f.end());
            } else if (f.size() >= 2 && f[0] == "P") {
                oldReport_.variantAssets[f[1]].assign(f.begin() + 2, f.end());
            } else {
                throw std::runtime_error("bad record");
            }
        }
        loaded_ = true;
    } catch (const std::exception&) {
        // Unreadable: a full build, which writes a good one.
        oldFiles_.clear();
        // Reusable does not look at loaded_, so half-read bundles must go. A half-read state or
        // report can stay, because Unchanged tests loaded_ first.
        oldBundles_.clear();
    }
}

void BuildCache::LoadFiles() {
    if (pendingFiles_.empty()) return;
    const std::string text = std::move(pendingFiles_);
    // A moved-from string has no guaranteed content; clearing it makes the next call return at
    // once.
    pendingFiles_.clear();
    try {
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::vector<std::string> f = Fields(text.substr(start, end - start));
            start = end + 1;
            if (f.size() < 5 || f[0] != "F") throw std::runtime_error("bad record");
            File file{std::stoull(f[2]), std::stoll(f[3]), f[4], {}, {}};
            if (f.size() >= 7) {
                file.names = f[5];
                const std::size_t count = std::stoull(f[6]);
                // Each reference takes two fields after the first seven, so a count of 2 needs
                // exactly 11 fields.
                if (f.size() != 7 + 2 * count) throw std::runtime_error("bad references");
                std::vector<Reference> refs;
                for (std::size_t i = 0; i < count; ++i) refs.push_back({f[7 + 2 * i], f[8 + 2 * i]});
                file.refs = std::move(refs);
            }
            oldFiles_.emplace(f[1], std::move(file));
        }
    } catch (const std::exception&) {
        // Unreadable: every file counts as new, so every bundle is written.
        oldFiles_.clear();
    }
}

// Looks first at what this build already worked out, then at the last build's record, and hashes
// the file when a record exists but its size or time differs. The references are carried over
// along with an unchanged fingerprint. The returned string lives in files_, whose entries stay put
// when others are added.
const std::string& BuildCache::Fingerprint(const SourceFile& f) {
    LoadFiles();
    auto [at, fresh] = files_.try_emplace(f.assetPath);
    File& now = at->second;
    if (!fresh && !now.fingerprint.empty() && now.size == f.size && now.mtime == f.mtime) return now.fingerprint;
    now.size = f.size;
    now.mtime = f.mtime;
    auto old = oldFiles_.find(f.assetPath);
    if (old != oldFiles_.end() && old->second.size == f.size && old->second.mtime == f.mtime) {
        now.fingerprint = old->second.fingerprint;
        now.names = old->second.names;
        now.refs = old->second.refs;
    } else if (old != oldFiles_.end()) {
        // Changed size or time: the bytes say whether it really changed.
        now.fingerprint = Utility::GetFileCRC32Hash(f.disk);
        if (now.fingerprint == old->second.fingerprint) {
            now.names = old->second.names;
            now.refs = old->second.refs;
        }
    } else {
        // New to the cache: its size and time stand for it until it changes.
        now.fingerprint = "t" + std::to_string(f.size) + ":" + std::to_string(f.mtime);
    }
    return now.fingerprint;
}

// Searches this build's entries, not the old ones. The names digest must match too, since a new or
// removed asset path can change which texts in an unchanged file count as references. An empty
// list is a valid answer (scanned, none found); null means the file must be scanned.
const std::vector<Reference>* BuildCache::References(const std::string& assetPath, const std::string& names) const {
    auto it = files_.find(assetPath);
    if (it == files_.end() || !it->second.refs || it->second.names != names) return nullptr;
    return &*it->second.refs;
}

void BuildCache::StoreReferences(const std::string& assetPath, const std::string& names, std::vector<Reference> refs) {
    File& f = files_[assetPath];
    f.names = names;
    f.refs = std::move(refs);
}

std::optional<BuildCache::Bundle> BuildCache::Reusable(const std::string& name, const std::string& key) const {
    auto it = oldBundles_.find(name);
    if (it == oldBundles_.end() || it->second.key != key) return std::nullopt;
    // No real file has size -1, so a missing file fails the size test even if its recorded time is
    // also -1.
    std::int64_t size = -1;
    if (MtimeOf(out_ / name, &size) != it->second.mtime || size != it->second.len) return std::nullopt;
    return it->second;
}

void BuildCache::StoreBundle(const std::string& name, Bundle bundle) {
    // Replaces whatever time the caller passed with that of the file now in the output folder.
    bundle.mtime = MtimeOf(out_ / name);
    bundles_[name] = std::move(bundle);
}

std::optional<BuildCache::Report> BuildCache::Unchanged(const std::string& state) const {
    // Without a recorded state the last build cannot be confirmed, so an empty one never matches.
    if (!loaded_ || oldState_.empty() || state != oldState_) return std::nullopt;
    // Passing each record its own key makes the key test succeed, leaving the file's size and time
    // to decide. The outputs recorded by StoreState are checked here as well.
    for (const auto& [name, b] : oldBundles_)
        if (!Reusable(name, b.key)) return std::nullopt;
    return oldReport_;
}

void BuildCache::StoreState(const std::string& state, Report report, const std::vector<std::string>& outputs) {
    state_ = state;
    report_ = std::move(report);
    for (const auto& name : outputs) {
        std::int64_t size = 0;
        const std::int64_t mtime = MtimeOf(out_ / name, &size);
        // These files share the bundle table so that Unchanged checks them too; the fixed key
        // fills the place of an asset digest.
        bundles_[name] = {"output", size, "", mtime};
    }
}

void BuildCache::Save() {
    std::string text = "quillan-bundle-cache " + header_ + "\n";
    if (!state_.empty()) text += "S\t" + state_ + "\n";
    for (const auto& w : report_.warnings) text += "W\t" + Escaped(w) + "\n";
    for (const auto& n : report_.notes) text += "N\t" + Escaped(n) + "\n";
    for (const auto& [bundle, base] : report_.variantOf) text += "V\t" + Escaped(bundle) + "\t" + Escaped(base) + "\n";
    // Both maps have the same shape, so one loop writes them under different tags; pointers avoid
    // copying the lists.
    for (const auto& [kind, lists] : {std::pair{"M", &report_.merged}, std::pair{"P", &report_.variantAssets}})
        for (const auto& [bundle, list] : *lists) {
            text += std::string(kind) + "\t" + Escaped(bundle);
            for (const auto& m : list) text += "\t" + Escaped(m);
            text += "\n";
        }
    for (const auto& [name, b] : bundles_)
        text += "B\t" + Escaped(name) + "\t" + b.key + "\t" + std::to_string(b.len) + "\t" + b.hash + "\t" +
                std::to_string(b.mtime) + "\n";
    // The files last: a build in which nothing changed stops reading before them.
    for (const auto& [path, f] : files_) {
        // StoreReferences can create an entry that Fingerprint never filled; without a fingerprint
        // it says nothing about the file's bytes.
        if (f.fingerprint.empty()) continue;
        text += "F\t" + Escaped(path) + "\t" + std::to_string(f.size) + "\t" + std::to_string(f.mtime) + "\t" +
                Escaped(f.fingerprint);
        // A file never scanned gets five fields, while one scanned without finding references gets
        // seven with a count of 0, so it need not be read again.
        if (f.refs) {
            text += "\t" + Escaped(f.names) + "\t" + std::to_string(f.refs->size());
            for (const auto& r : *f.refs) text += "\t" + Escaped(r.text) + "\t" + Escaped(r.target);
        }
        text += "\n";
    }
    try {
        virel::WriteFileAtomically(path_, text, virel::Durability::Fast);
    } catch (const std::exception&) {
        // Without a cache the next build is a full one; this one is done.
    }
}

}  // namespace pravel::tools
