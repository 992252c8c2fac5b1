/*
 * Reports on finished content by opening its bundles through BuiltContent and reading their
 * indexes and payloads. Dependencies starts from the edges the manifest records and searches scene
 * and prefab payloads again for the references behind them. Sizes needs the indexes alone. Diff
 * compares two builds twice, first bundle file by bundle file, then asset by asset with the tables
 * AssetsOf makes. A bundle that cannot be found ends the report with an exception.
 */
#include "tools/bundle/Reports.h"

#include <map>
#include <set>
#include <stdexcept>

#include "tools/bundle/AssetReferences.h"
#include "update/Crc32.h"
#include "update/Utility.h"

namespace pravel::tools {

namespace {

// The facts Diff compares for one asset: another checksum, length or type counts as a change,
// another bundle as a move.
struct AssetInfo {
    std::string bundle;
    std::uint64_t bytes = 0;
    std::string crc;
    virel::AssetType type = virel::AssetType::Bytes;
};

// Every asset the manifest places, with its stored size and checksum.
std::map<std::string, AssetInfo> AssetsOf(const BuiltContent& content) {
    std::map<std::string, AssetInfo> out;
    // Grouping by bundle first lets each bundle be opened once, however many assets it holds.
    std::map<std::string, std::vector<std::string>> byBundle;
    for (const auto& [path, bundle] : content.assets()) byBundle[bundle].push_back(path);
    for (const auto& [bundleName, paths] : byBundle) {
        auto bundle = content.Open(bundleName);
        for (const auto& path : paths) {
            const virel::BundleEntry* e = bundle->FindExact(path);
            if (!e) throw std::runtime_error(bundleName + ": the manifest places " + path + " here, the bundle lacks it");
            // In pieces: an asset of any size needs one piece of memory.
            std::string error;
            // The CRC register runs on from piece to piece and is inverted once, after the last;
            // inverting it for each piece would give another checksum.
            std::uint32_t reg = CRC32::DefaultSeed;
            if (!bundle->ReadPayloadInPieces(*e, [&](const std::uint8_t* p, std::size_t n) {
                    reg = CRC32::Update(reg, p, n);
                    return true;
                }, &error))
                throw std::runtime_error(error);
            out[path] = {bundleName, e->length, Utility::CrcText(~reg), e->type};
        }
        bundle->Unload(true);
    }
    return out;
}

}  // namespace

std::vector<DependencyEdge> Dependencies(const BuiltContent& content, const std::string& only) {
    const Manifest& m = content.manifest();
    AssetNames names;
    for (const auto& [path, bundle] : content.assets()) names.Add(path);
    // With a filter this stays false until a bundle of that name turns up, so a mistyped name ends
    // in an error, not in an empty report.
    bool known = only.empty();
    std::vector<DependencyEdge> edges;
    for (const BundleRef& b : m.bundles) {
        if (!only.empty() && b.name != only) continue;
        known = true;
        // `known` is already set here, so asking for a bundle without dependencies gives an empty
        // list.
        if (b.deps.empty()) continue;
        std::map<std::string, std::vector<DependencyEdge::Because>> reasons;
        auto bundle = content.Open(b.name);
        for (const virel::BundleEntry& e : bundle->index().entries) {
            if (e.type != virel::AssetType::Scene && e.type != virel::AssetType::Prefab) continue;
            std::string error;
            auto bytes = bundle->ReadPayload(e, &error);
            std::vector<Reference> refs;
            FindReferences(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), names, refs);
            for (const auto& r : refs) {
                auto it = content.assets().find(r.target);
                if (it != content.assets().end() && it->second != b.name)
                    reasons[it->second].push_back({e.name, r.text, r.target});
            }
        }
        bundle->Unload(true);
        // The edges follow the manifest's list, not the references found. Each entry is an index
        // into m.bundles; one outside that range is skipped.
        for (std::int32_t d : b.deps) {
            if (d < 0 || static_cast<std::size_t>(d) >= m.bundles.size()) continue;
            const std::string& to = m.bundles[static_cast<std::size_t>(d)].name;
            // operator[] makes an empty list when no reference leads to `to`, so the edge is still
            // reported.
            edges.push_back({b.name, to, reasons[to]});
        }
    }
    if (!known) throw std::runtime_error(content.dir().string() + ": no bundle " + only + " in the manifest");
    return edges;
}

std::vector<BundleSize> Sizes(const BuiltContent& content) {
    std::vector<BundleSize> out;
    for (const auto& name : content.files()) {
        BundleFile where;
        if (!content.Find(name, where)) throw std::runtime_error(content.dir().string() + ": no bundle " + name);
        BundleSize s{name, where.size, 0, {}, 0};
        auto bundle = content.Open(name);
        for (const virel::BundleEntry& e : bundle->index().entries) {
            ++s.assets;
            // The empty name lets the first entry in even at 0 bytes, and the strict comparison
            // keeps the earlier of equals: lengths 0, 5, 5 end with the second entry.
            if (e.length > s.largestBytes || s.largestAsset.empty()) {
                s.largestAsset = e.name;
                s.largestBytes = e.length;
            }
        }
        bundle->Unload(true);
        out.push_back(std::move(s));
    }
    return out;
}

ContentDiff Diff(const BuiltContent& older, const BuiltContent& newer) {
    ContentDiff d;
    std::map<std::string, std::pair<std::uint64_t, std::string>> oldFiles, newFiles;  // size, CRC-32
    auto files = [](const BuiltContent& c, auto& out) {
        for (const auto& name : c.files()) {
            BundleFile where;
            if (!c.Find(name, where)) throw std::runtime_error(c.dir().string() + ": no bundle " + name);
            out[name] = {where.size, RangeCrc(where.path, where.offset, where.size)};
        }
    };
    files(older, oldFiles);
    files(newer, newFiles);
    for (const auto& [name, now] : newFiles) {
        auto it = oldFiles.find(name);
        if (it == oldFiles.end()) {
            d.bundlesAdded.push_back({name, "", 0, now.first});
            // The whole file counts, here and for changed bundles: one that grows from 100 to 120
            // bytes adds 120, not 20.
            d.downloadBytes += now.first;
        } else if (it->second != now) {
            d.bundlesChanged.push_back({name, "", it->second.first, now.first});
            d.downloadBytes += now.first;
        }
    }
    for (const auto& [name, was] : oldFiles)
        if (!newFiles.count(name)) d.bundlesRemoved.push_back({name, "", was.first, 0});

    const auto oldAssets = AssetsOf(older), newAssets = AssetsOf(newer);
    for (const auto& [path, now] : newAssets) {
        auto it = oldAssets.find(path);
        if (it == oldAssets.end()) {
            d.assetsAdded.push_back({path, now.bundle, 0, now.bytes});
            continue;
        }
        const AssetInfo& was = it->second;
        // This test and the next are independent: an asset that was edited and also placed in
        // another bundle is listed as changed and as moved.
        if (was.crc != now.crc || was.type != now.type || was.bytes != now.bytes)
            d.assetsChanged.push_back({path, now.bundle, was.bytes, now.bytes});
        if (was.bundle != now.bundle) d.assetsMoved.push_back({path, now.bundle, was.bytes, now.bytes, was.bundle});
    }
    for (const auto& [path, was] : oldAssets)
        if (!newAssets.count(path)) d.assetsRemoved.push_back({path, was.bundle, was.bytes, 0});
    return d;
}

}  // namespace pravel::tools
