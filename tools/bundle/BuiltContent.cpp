/*
 * Opens a built or published folder and tells where each of its bundles lies, as a path, an offset
 * and a size, so that a loose file and a member of "res" are read alike. The constructor lists the
 * members of "res" first, because Find falls back on them, then uses Find to locate the manifest
 * and builds the asset table from it. Open goes through Find too. Problems are thrown as
 * std::runtime_error; only Find answers with false.
 */
#include "tools/bundle/BuiltContent.h"

#include <stdexcept>
#include <system_error>

#include "update/Crc32.h"
#include "update/FileIO.h"
#include "update/Utility.h"
#include "update/VDisk.h"
#include "update/VFile.h"

namespace fs = std::filesystem;

namespace pravel::tools {

namespace {

constexpr const char* kManifestBundle = "manifest.virel3d";

std::map<std::string, BundleFile> ReadMembers(const fs::path& res) {
    std::map<std::string, BundleFile> members;
    VDisk disk;
    try {
        // When Load returns false the map stays empty and nothing is thrown, so a folder of loose
        // files works; MemberOf checks for a missing file itself.
        if (!disk.Load(res)) return members;
    } catch (const std::exception& e) {
        throw std::runtime_error(res.string() + ": " + e.what());
    }
    for (const VFile& f : disk.files())
        members[f.name] = {res, static_cast<std::uint64_t>(f.offset), static_cast<std::uint64_t>(f.len)};
    return members;
}

}  // namespace

BundleFile MemberOf(const fs::path& res, const std::string& member) {
    auto members = ReadMembers(res);
    if (members.empty() && !IsFile(res)) throw std::runtime_error(res.string() + ": no such file");
    auto it = members.find(member);
    if (it == members.end()) throw std::runtime_error(res.string() + ": no member named '" + member + "'");
    return it->second;
}

std::string RangeCrc(const fs::path& path, std::uint64_t offset, std::uint64_t size) {
    File file = File::OpenRead(path);
    file.Seek(static_cast<std::int64_t>(offset));
    std::vector<std::uint8_t> piece(1 << 20);
    std::uint32_t reg = CRC32::DefaultSeed;
    // At most 1 MiB is held at a time: 2.5 MiB is read as two full pieces and one of 524288 bytes.
    // A size of 0 reads nothing.
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        file.ReadExact(piece.data(), n);
        reg = CRC32::Update(reg, piece.data(), n);
        left -= n;
    }
    return Utility::CrcText(~reg);
}

BuiltContent::BuiltContent(const fs::path& dir) : dir_(dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw std::runtime_error(dir.string() + " is not a directory");
    members_ = ReadMembers(dir / "res");
    BundleFile where;
    if (!Find(kManifestBundle, where))
        throw std::runtime_error(dir.string() + ": no " + kManifestBundle + " (neither a file nor a member of res)");
    std::string error;
    auto bundle = virel::AssetBundle::Open(where.path.string(), where.offset, &error);
    if (!bundle) throw std::runtime_error(error);
    const virel::BundleEntry* entry = bundle->FindExact("Manifest.asset");
    auto bytes = entry ? bundle->ReadPayload(*entry, &error) : std::vector<std::uint8_t>{};
    // The payload is in a vector of its own by now, so the bundle can be closed before parsing;
    // below, entry is only tested for null, never followed.
    bundle->Unload(true);
    if (!entry) throw std::runtime_error(dir.string() + ": " + kManifestBundle + " holds no Manifest.asset");
    std::vector<std::string> rejected;
    auto m = Manifest::FromJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error,
                                &rejected);
    if (!m) throw std::runtime_error(dir.string() + ": " + kManifestBundle + ": " + error);
    // One rejected entry fails the whole folder, and the first is quoted.
    if (!rejected.empty()) throw std::runtime_error(dir.string() + ": " + kManifestBundle + ": " + rejected.front());
    manifest_ = std::move(*m);
    for (const AssetRef& a : manifest_.assets) {
        // Both indices are checked before use, and for a negative value before the cast, which
        // would turn -1 into a huge number.
        if (a.dir < 0 || static_cast<std::size_t>(a.dir) >= manifest_.dirs.size() || a.bundle < 0 ||
            static_cast<std::size_t>(a.bundle) >= manifest_.bundles.size())
            throw std::runtime_error(dir.string() + ": " + kManifestBundle + ": asset " + a.name + " has no bundle or folder");
        assets_[manifest_.dirs[static_cast<std::size_t>(a.dir)] + "/" + a.name] =
            manifest_.bundles[static_cast<std::size_t>(a.bundle)].name;
    }
}

std::vector<std::string> BuiltContent::files() const {
    std::vector<std::string> names;
    for (const BundleRef& b : manifest_.bundles) names.push_back(b.name);
    names.push_back(kManifestBundle);
    return names;
}

bool BuiltContent::Find(const std::string& name, BundleFile& out) const {
    // A refused name is never joined to the folder's path. `out` is written only on success.
    if (!CheckRecordName(name).empty()) return false;
    const fs::path loose = dir_ / name;
    if (IsFile(loose)) {
        out = {loose, 0, static_cast<std::uint64_t>(FileLength(loose))};
        return true;
    }
    auto it = members_.find(name);
    if (it == members_.end()) return false;
    out = it->second;
    return true;
}

virel::Ref<virel::AssetBundle> BuiltContent::Open(const std::string& name) const {
    BundleFile where;
    if (!Find(name, where)) throw std::runtime_error(dir_.string() + ": no bundle " + name);
    std::string error;
    // The offset lets a member be opened in place inside "res".
    auto bundle = virel::AssetBundle::Open(where.path.string(), where.offset, &error);
    if (!bundle) throw std::runtime_error(error);
    return bundle;
}

}  // namespace pravel::tools
