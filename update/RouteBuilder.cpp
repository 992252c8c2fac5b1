/*
 * Prepares, in a published folder, the zstd frames a device may fetch in place of whole files, and
 * works out what an update would download. BuildRoutes clears the earlier sidecar and frames, then
 * for each record tries a compressed form and deltas from the copies in earlier published folders,
 * keeps those that save enough, and signs and saves the sidecar last. PlanUpdate writes nothing:
 * it matches the lists its caller passes in and returns one entry per file to fetch.
 */
#include "update/RouteBuilder.h"

#include <cctype>

#include "update/Crc32.h"
#include "update/MappedRegion.h"
#include "update/Sha256.h"
#include "update/SignedList.h"
#include "update/SigningKey.h"
#include "update/Utility.h"
#include "update/VDisk.h"
#include "update/Versions.h"

namespace pravel {

namespace fs = std::filesystem;

namespace {

// A frame is kept when it saves at least this share of the plain file
// (1/32, about 3 %) and at least kMinSaving bytes: below that the extra
// request costs more than it saves.
constexpr std::int64_t kMinSaving = 256;
// For 100000 bytes the share is 3125, so a frame of up to 96875 is kept. Below 8192 bytes the
// fixed 256 is the larger: a file of 4000 needs a frame of 3744 or less.
bool Worthwhile(std::int64_t frame, std::int64_t against) {
    return frame + std::max<std::int64_t>(kMinSaving, against / 32) <= against;
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for most negative values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string CrcOf(std::span<const std::uint8_t> bytes) {
    return Utility::CrcText(~CRC32::Update(CRC32::DefaultSeed, bytes.data(), bytes.size()));
}

// The bytes of `record` in a published folder: its loose file, else its
// body in "res"; checked against the record's CRC-32. Null when absent.
std::unique_ptr<MappedRegion> MapPublished(const PublishedList& list, const VFile& record) {
    fs::path loose = list.dir / record.name;
    std::unique_ptr<MappedRegion> region;
    // The length alone picks the loose file; if its CRC-32 then fails, "res" is not tried.
    if (FileLength(loose) == record.len) {
        region = std::make_unique<MappedRegion>(loose, 0, record.len);
    } else {
        VDisk disk;
        const fs::path res = list.dir / Versions::Dataname;
        if (!disk.Load(res)) return nullptr;
        const VFile* body = disk.GetFile(record.name);
        if (!body || body->name != record.name || body->len != record.len) return nullptr;
        // The region has its own mapping, so it outlives `disk`.
        region = std::make_unique<MappedRegion>(res, body->offset, body->len);
    }
    if (!EqualsIgnoreCase(CrcOf(region->bytes()), record.hash)) return nullptr;
    return region;
}

}  // namespace

PublishedList PublishedList::Read(const fs::path& dir) {
    PublishedList list;
    list.dir = dir;
    const fs::path ver = dir / Versions::Filename;
    if (!IsFile(ver)) throw IOException(ver.string() + ": no version list (not a published folder)");
    list.records = ReadVersionRecords(ReadWholeFile(ver), ver.string(), &list.version);
    return list;
}

// The pointer leads into `records` and lasts only while that vector is left unchanged.
const VFile* PublishedList::Find(std::string_view name) const {
    for (const auto& r : records)
        if (r.name == name) return &r;
    return nullptr;
}

RouteList BuildRoutes(const fs::path& dir, const RouteOptions& options,
                      const std::function<void(const std::string&)>& progress) {
    const fs::path sidecar = dir / RouteList::Filename;
    const fs::path folder = dir / RouteList::Folder;
    // The sidecar goes first: frames of an earlier list are never listed by it.
    RemoveFile(sidecar);
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) throw IOException("cannot remove " + folder.string() + ": " + ec.message());
    RouteList routes;
    // With neither form asked for, the call just clears the earlier routes and leaves no sidecar.
    if (!options.compress && options.patchFrom.empty()) return routes;

    const std::string ver = ReadWholeFile(dir / Versions::Filename);
    std::vector<VFile> records = ReadVersionRecords(ver, (dir / Versions::Filename).string(), &routes.version);
    // Length and SHA-256 come from the same bytes that were parsed, which ties the sidecar to this
    // exact list.
    routes.listLength = static_cast<std::int64_t>(ver.size());
    routes.listSha256 = Sha256::Of(ver);
    std::vector<PublishedList> earlier;
    // An earlier folder without a version list throws here, before any frame is made.
    for (const auto& old : options.patchFrom) earlier.push_back(PublishedList::Read(old));
    fs::create_directories(folder);

    for (const VFile& record : records) {
        if (record.name == Versions::Dataname || record.len <= 0) continue;
        MappedRegion source(dir / record.name, 0, record.len);
        RoutedFile file;
        file.name = record.name;
        file.length = record.len;
        file.crc32 = Lower(record.hash);
        if (options.key) file.sha256 = Sha256::Of({reinterpret_cast<const char*>(source.bytes().data()), source.size()});
        // A frame is written under a working name, then given its own (which
        // names its CRC-32) once it is kept.
        const fs::path part = dir / RouteList::Folder / (record.name + ".part");
        // A record name may hold folders of its own, which must exist before the frame is written.
        fs::create_directories(part.parent_path());
        auto keep = [&](RouteObject& o, const Zstd::Encoded& frame) {
            o.length = frame.length;
            o.crc32 = frame.crc32;
            RenameFile(part, dir / RouteList::ObjectPath(file, o));
            file.objects.push_back(o);
        };
        // The size a delta has to beat: the plain length, or that of the compressed frame once it
        // is kept. After a compressed frame of 40000, a delta must be 38750 or less (40000 / 32 =
        // 1250 saved). Deltas are not compared with each other, since each serves a different
        // base.
        std::int64_t best = record.len;
        if (options.compress) {
            RouteObject o;
            Zstd::Encoded frame = Zstd::Compress(source.bytes(), part, options.level);
            if (Worthwhile(frame.length, record.len)) {
                best = frame.length;
                keep(o, frame);
            } else {
                RemoveFile(part);
            }
        }
        for (const PublishedList& old : earlier) {
            const VFile* base = old.Find(record.name);
            // An equal CRC-32 counts as an unchanged file, for which no delta is needed.
            if (!base || base->len <= 0 || EqualsIgnoreCase(base->hash, record.hash)) continue;
            if (base->len + record.len > Zstd::kMaxDeltaSpan) continue;
            RouteObject o;
            o.delta = true;
            o.baseVersion = old.version;
            o.baseLength = base->len;
            o.baseCrc32 = Lower(base->hash);
            // A device matches a base by length and CRC-32, not by version, so one delta serves
            // the versions that share it. It carries the number of the first one in patchFrom
            // order whose delta was kept.
            bool known = false;
            for (const auto& other : file.objects) known = known || (other.delta && other.baseCrc32 == o.baseCrc32);
            if (known) continue;
            auto baseBytes = MapPublished(old, *base);
            if (!baseBytes) {
                if (progress)
                    progress("  " + record.name + ": version " + std::to_string(old.version) +
                             "'s copy is missing or does not match its record; no delta from it");
                continue;
            }
            Zstd::Encoded frame = Zstd::Delta(baseBytes->bytes(), source.bytes(), part, options.level);
            if (Worthwhile(frame.length, best))
                keep(o, frame);
            else
                RemoveFile(part);
        }
        if (progress) {
            std::string line = "  " + record.name + ": " + std::to_string(record.len) + " bytes";
            for (const auto& o : file.objects)
                line += o.delta ? ", delta from v" + std::to_string(o.baseVersion) + " " + std::to_string(o.length)
                                : ", zstd " + std::to_string(o.length);
            if (file.objects.empty()) line += ", plain only";
            progress(line);
        }
        if (!file.objects.empty()) routes.files.push_back(std::move(file));
    }
    if (options.key) routes.Sign(*options.key);
    // Saved once the frames have their final names, so a build that throws before this point
    // leaves no sidecar behind.
    routes.Save(sidecar);
    return routes;
}

std::vector<PlannedFile> PlanUpdate(const std::vector<VFile>& current, const RouteList* routes,
                                    const std::vector<VFile>& device) {
    std::vector<PlannedFile> plan;
    auto held = [&](std::string_view name) -> const VFile* {
        for (const auto& r : device)
            if (r.name == name) return &r;
        return nullptr;
    };
    for (const VFile& record : current) {
        if (record.name == Versions::Dataname) continue;
        const VFile* have = held(record.name);
        if (have && have->len == record.len && EqualsIgnoreCase(have->hash, record.hash)) continue;
        PlannedFile entry{record.name, "plain", record.len, record.len};
        const RoutedFile* routed = routes ? routes->Find(record.name) : nullptr;
        // An entry that describes other bytes under the same name is ignored, and the file stays
        // plain.
        if (routed && routed->length == record.len && EqualsIgnoreCase(routed->crc32, record.hash)) {
            // This is the base test ChooseRoute makes on the device; the two must agree, or the
            // plan shows a route the device does not take.
            const RouteObject* o = routed->Cheapest([&](const RouteObject& obj) {
                return have && have->len == obj.baseLength && EqualsIgnoreCase(have->hash, obj.baseCrc32);
            });
            if (o) {
                entry.route = o->delta ? "delta from v" + std::to_string(o->baseVersion) : "zstd";
                entry.bytes = o->length;
            }
        }
        plan.push_back(std::move(entry));
    }
    return plan;
}

}  // namespace pravel
