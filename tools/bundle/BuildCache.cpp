#include "tools/bundle/BuildCache.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/cli/CommandLine.h"
#include "engine/io/AtomicFile.h"
#include "update/Utility.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pravel::tools {

namespace {

// Bump when the bytes the tool writes for the same input change.
constexpr int kOutputFormat = 1;

std::int64_t MtimeOf(const fs::path& path, std::int64_t* size = nullptr) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    if (size) *size = static_cast<std::int64_t>(st.st_size);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::string Digest(const std::string& text) {
    // Two CRC-32s of different seeds: a 64-bit digest, ample for telling
    // one build's inputs from another's.
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::span<const std::uint8_t> bytes(p, text.size());
    const std::string salted = "quillan:" + text;
    const auto* q = reinterpret_cast<const std::uint8_t*>(salted.data());
    return Utility::GetCRC32Hash(bytes) + Utility::GetCRC32Hash(std::span<const std::uint8_t>(q, salted.size()));
}

BuildCache::BuildCache(const fs::path& out, const fs::path& src, const std::string& settings) {
    std::error_code ec;
    out_ = fs::absolute(out, ec).lexically_normal();
    if (!out_.has_filename()) out_ = out_.parent_path();
    path_ = out_.parent_path() / ("." + out_.filename().string() + ".build-cache");
    const fs::path tree = fs::weakly_canonical(src, ec);
    header_ = Digest(std::string(Quillan::Cli::Version()) + "\n" + std::to_string(kOutputFormat) + "\n" +
                     tree.string() + "\n" + settings);
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    try {
        const json j = json::parse(in);
        if (j.at("header").get<std::string>() != header_) return;
        for (const auto& [path, f] : j.at("files").items()) {
            File file{f.at(0).get<std::uint64_t>(), f.at(1).get<std::int64_t>(), f.at(2).get<std::string>(), {}, {}};
            if (f.size() > 4) {
                file.names = f.at(3).get<std::string>();
                std::vector<Reference> refs;
                for (const auto& r : f.at(4)) refs.push_back({r.at(0).get<std::string>(), r.at(1).get<std::string>()});
                file.refs = std::move(refs);
            }
            oldFiles_.emplace(path, std::move(file));
        }
        for (const auto& [name, b] : j.at("bundles").items())
            oldBundles_[name] = {b.at(0).get<std::string>(), b.at(1).get<std::int64_t>(), b.at(2).get<std::string>(),
                                 b.at(3).get<std::int64_t>()};
        loaded_ = true;
    } catch (const std::exception&) {
        // Unreadable: a full build, which writes a good one.
        oldFiles_.clear();
        oldBundles_.clear();
    }
}

const std::string& BuildCache::Fingerprint(const SourceFile& f) {
    File& now = files_[f.assetPath];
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
    std::int64_t size = -1;
    if (MtimeOf(out_ / name, &size) != it->second.mtime || size != it->second.len) return std::nullopt;
    return it->second;
}

void BuildCache::StoreBundle(const std::string& name, Bundle bundle) {
    bundle.mtime = MtimeOf(out_ / name);
    bundles_[name] = std::move(bundle);
}

void BuildCache::Save() {
    json files = json::object();
    for (const auto& [path, f] : files_) {
        json row = json::array({f.size, f.mtime, f.fingerprint});
        if (f.refs) {
            json refs = json::array();
            for (const auto& r : *f.refs) refs.push_back(json::array({r.text, r.target}));
            row.push_back(f.names);
            row.push_back(std::move(refs));
        }
        files[path] = std::move(row);
    }
    json bundles = json::object();
    for (const auto& [name, b] : bundles_) bundles[name] = json::array({b.key, b.len, b.hash, b.mtime});
    const json j{{"header", header_}, {"files", std::move(files)}, {"bundles", std::move(bundles)}};
    try {
        virel::WriteFileAtomically(path_, j.dump(-1, ' ', false, json::error_handler_t::replace), virel::Durability::Fast);
    } catch (const std::exception&) {
        // Without a cache the next build is a full one; this one is done.
    }
}

}  // namespace pravel::tools
