/*
 * Reads, compares and publishes version lists, and decides which files go into the rewritten data
 * file. One process-wide state holds the disk index, the server's records and the base records.
 * LoadVersions fills one of the two tables and LoadDisk the index; IsNew consults the base table
 * and the index, while UpdateDisk consults the server table and the index. Both loads must
 * therefore come before a merge. BuildVersions works on a disk of its own and leaves that state
 * alone.
 */
#include "update/Versions.h"

#include <algorithm>
#include <unordered_set>

#include "engine/Log.h"
#include "update/BinaryIO.h"
#include "update/Utility.h"

namespace pravel {

namespace fs = std::filesystem;

namespace {

struct State {
    VDisk disk;
    std::unordered_map<std::string, VFile> updateData;
    std::unordered_map<std::string, VFile> baseData;
    std::string downloadPath;
};

// Built on first use, so it does not depend on the initialisation order of other files' statics.
// Access to its contents is not locked here.
State& S() {
    static State state;
    return state;
}

}  // namespace

// The bytes go to the target's name plus ".part", such as "ver.part" for "ver", and take the
// target's place at Commit. That name is reserved, so no content record can collide with it.
void WriteAtomically(const fs::path& target, const std::string& bytes) {
    fs::path part = target;
    part += VDisk::kPartSuffix;
    virel::AtomicFile out(target, virel::Durability::Durable, part);
    out.Write(bytes);
    out.Commit();
}

VerifyBy Versions::verifyBy = VerifyBy::Hash;

VDisk& Versions::disk() { return S().disk; }
const std::unordered_map<std::string, VFile>& Versions::updateData() { return S().updateData; }
const std::unordered_map<std::string, VFile>& Versions::baseData() { return S().baseData; }

void Versions::Reset() {
    verifyBy = VerifyBy::Hash;
    S().disk = VDisk();
    S().updateData.clear();
    S().baseData.clear();
    S().downloadPath.clear();
}

void Versions::SetDownloadPath(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    S().downloadPath = std::move(path);
}

// Without a path set, falls back to the data file's directory: "/x/res" gives "/x/", a bare "res"
// gives an empty text. Results that are not empty end in a slash, so a file name can be appended
// directly.
std::string Versions::downloadPath() {
    if (!S().downloadPath.empty()) return S().downloadPath;
    const std::string& data = S().disk.name();
    if (data.empty()) return {};
    std::string dir = fs::path(data).parent_path().string();
    return dir.empty() ? std::string() : dir + "/";
}

bool Versions::IsReservedName(std::string_view name) {
    return IsReservedRecordName(name);
}

// A missing, empty or unreadable list all give -1. Read errors are logged rather than thrown,
// unlike in ReadVersions.
std::int32_t Versions::LoadVersion(const fs::path& filename) {
    if (!IsFile(filename)) return -1;
    try {
        File file = File::OpenRead(filename);
        if (file.Size() == 0) return -1;
        BinaryReader reader(file);
        return reader.ReadInt32();
    } catch (const std::exception& e) {
        virel::Debug::LogException(e);
        return -1;
    }
}

std::vector<VFile> Versions::ReadVersions(const fs::path& filename) {
    File file = File::OpenRead(filename);
    BinaryReader reader(file);
    std::int32_t version = reader.ReadInt32();
    virel::Debug::Log("LoadVersions:" + std::to_string(version));
    std::int32_t count = reader.ReadInt32();
    if (count < 0) reader.Fail("negative record count " + std::to_string(count));
    // Bounds the count before the reserve below, so a damaged count cannot ask for a huge
    // allocation. With 500 bytes left at most 50 records of 10 bytes fit, so a count of 51 fails.
    if (count > reader.remaining() / VFile::kMinStoredSize)
        reader.Fail("record count " + std::to_string(count) + " does not fit in the file");
    std::vector<VFile> list;
    list.reserve(static_cast<std::size_t>(count));
    std::unordered_set<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) {
        VFile record;
        record.Deserialize(reader);
        // The data file's own record may use its reserved name only as the first record, which is
        // where BuildVersions puts it.
        bool dataFileRecord = i == 0 && record.name == Dataname;
        if (!dataFileRecord && IsReservedName(record.name))
            reader.Fail("record \"" + record.name + "\" takes a name the update keeps for itself");
        if (!names.insert(record.name).second) reader.Fail("duplicate record \"" + record.name + "\"");
        list.push_back(std::move(record));
    }
    file.Close();
    return list;
}

std::vector<VFile> Versions::LoadVersions(const fs::path& filename, bool update) {
    auto& table = update ? S().updateData : S().baseData;
    // Cleared before reading, so a list that fails to read leaves this table empty instead of
    // holding the earlier records.
    table.clear();
    std::vector<VFile> list = ReadVersions(filename);
    fs::path base = filename.parent_path();
    for (const VFile& record : list) {
        // Creates the subfolders of the listed names beside the list, so files can later be
        // written at their record paths.
        fs::path sub = fs::path(record.name).parent_path();
        if (!sub.empty()) fs::create_directories(base / sub);
        table[record.name] = record;
    }
    return list;
}

bool Versions::LoadDisk(const fs::path& filename) { return S().disk.Load(filename); }

// Answers whether the file must be fetched, trying the cheap sources first: the base table, then
// the disk index, then the loose file at `path`. A match of length and hash in either of the first
// two ends the search without opening any file.
bool Versions::IsNew(const fs::path& path, std::int64_t len, std::string_view hash) {
    std::string key(LastComponent(path.string()));
    auto& base = S().baseData;
    if (auto it = base.find(key); it != base.end()) {
        // A data file listed in the base table is never fetched as a file, whatever its length or
        // hash.
        if (key == Dataname) return false;
        if (it->second.len == len && EqualsIgnoreCase(it->second.hash, hash)) return false;
    }
    VDisk& disk = S().disk;
    if (disk.Exists()) {
        const VFile* record = disk.GetFile(path.string());
        if (record && record->len == len && EqualsIgnoreCase(record->hash, hash)) return false;
    }
    if (!IsFile(path)) return true;
    File file = File::OpenRead(path);
    if (file.Size() != len) return true;
    // Under any other mode the equal length is enough and the content is not read.
    if (verifyBy != VerifyBy::Hash) return false;
    file.Close();
    return !EqualsIgnoreCase(Utility::GetFileCRC32Hash(path), hash);
}

// Sorts the files into those taken from loose copies (`merged`) and those copied from the current
// data file (`saveFiles`). The server table must be loaded: with an empty one, every record of the
// current disk is dropped. The disk in memory still describes the old file afterwards, so it has
// to be loaded again.
void Versions::UpdateDisk(const fs::path& savePath, const std::vector<VFile>& newFiles) {
    VDisk& disk = S().disk;
    const auto& server = S().updateData;
    fs::path dir = savePath.parent_path();
    std::vector<VFile> merged = newFiles;
    std::unordered_set<std::string> downloaded;
    for (const VFile& r : newFiles) downloaded.insert(r.name);
    std::vector<VFile> saveFiles;
    for (const VFile& r : disk.files()) {
        auto listed = server.find(r.name);
        // Files the server no longer lists are left out of the new data file.
        if (listed == server.end()) continue;
        // A verified download left loose by an interrupted pass is newer than
        // the body in the data file: it goes in with the server's record.
        if (!downloaded.count(r.name)) {
            fs::path loose = dir / r.name;
            const VFile& want = listed->second;
            // A missing file has a negative length, so it never matches a record's length.
            // Comparing lengths first also avoids hashing files that cannot match.
            if (FileLength(loose) == want.len &&
                (verifyBy != VerifyBy::Hash || EqualsIgnoreCase(Utility::GetFileCRC32Hash(loose), want.hash))) {
                merged.push_back(want);
                downloaded.insert(r.name);
                continue;
            }
        }
        // No usable loose copy exists, so the record keeps the device's own length and hash, which
        // describe the body about to be copied.
        saveFiles.push_back(r);
    }
    // Files the data file does not hold yet, left loose and verified by a
    // pass whose merge never ran (killed, or failed), go in as well.
    std::unordered_set<std::string> onDisk;
    for (const VFile& r : disk.files()) onDisk.insert(r.name);
    std::vector<const VFile*> extra;
    for (const auto& [name, want] : server)
        if (name != Dataname && !onDisk.count(name) && !downloaded.count(name)) extra.push_back(&want);
    // The map's iteration order is unspecified; sorting by name gives the same layout for the same
    // set of files.
    std::sort(extra.begin(), extra.end(), [](const VFile* a, const VFile* b) { return a->name < b->name; });
    for (const VFile* want : extra) {
        fs::path loose = dir / want->name;
        if (FileLength(loose) == want->len &&
            (verifyBy != VerifyBy::Hash || EqualsIgnoreCase(Utility::GetFileCRC32Hash(loose), want->hash))) {
            merged.push_back(*want);
            downloaded.insert(want->name);
        }
    }
    disk.Update(savePath, merged, saveFiles);
}

// Packs the bundles into a data file and writes the list that describes it. All names are checked
// before anything is written, so a bad or repeated name leaves the folder as it was.
void Versions::BuildVersions(const fs::path& outputPath, const std::vector<std::string>& bundles,
                             std::int32_t version) {
    std::unordered_set<std::string> names;
    for (const std::string& name : bundles) {
        if (std::string why = CheckRecordName(name); !why.empty())
            throw IOException("cannot publish \"" + name + "\": " + why);
        if (IsReservedName(name)) throw IOException("cannot publish \"" + name + "\": the name is reserved");
        if (!names.insert(name).second) throw IOException("cannot publish \"" + name + "\" twice");
    }
    // The old "ver" and "res" stay until the new ones replace them (by
    // renames, the data file first), so a served folder is never without them.
    VDisk disk;
    for (const std::string& name : bundles) {
        fs::path path = outputPath / name;
        std::int64_t len = FileLength(path);
        if (len < 0) throw IOException("cannot publish " + path.string() + ": no such file");
        disk.AddFile(name, len, Utility::GetFileCRC32Hash(path));
    }
    // Save writes to the disk's name and reads the bundles beside it, so the name has to be set
    // first.
    disk.setName((outputPath / Dataname).string());
    disk.Save();
    fs::path res = outputPath / Dataname;
    BinaryWriter writer;
    writer.WriteInt32(version);
    // One more than the bundles, for the data file's own record: three bundles give a count of 4.
    writer.WriteInt32(static_cast<std::int32_t>(bundles.size() + 1));
    VFile dataRecord;
    dataRecord.name = Dataname;
    // Length and checksum come from the finished data file, so this record can only be made after
    // Save.
    dataRecord.len = FileLength(res);
    dataRecord.hash = Utility::GetFileCRC32Hash(res);
    dataRecord.Serialize(writer);
    for (const VFile& r : disk.files()) r.Serialize(writer);
    WriteAtomically(outputPath / Filename, writer.data());
}

}  // namespace pravel
