/*
 * Packs content files into one data file and finds their records again by name. Load checks a
 * stored index completely before replacing the records in memory; Save builds the data file from
 * loose files, and Update merges loose downloads with bodies copied out of the existing one.
 * Offsets are not stored: they follow from the index size and the record lengths, so bodies must
 * be written in index order with exactly the recorded lengths. Both writers go through an
 * AtomicFile and take effect only at Commit.
 */
#include "update/VDisk.h"

#include <thread>
#include <unordered_set>

#include "update/BinaryIO.h"

namespace pravel {

namespace fs = std::filesystem;

std::string_view LastComponent(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

VDisk::VDisk() = default;

// The map takes the position the record is about to get, so it is set before the push. For a
// repeated name, lookups move to the new record while the earlier one stays in _files.
void VDisk::AddFile(VFile file) {
    _data[file.name] = _files.size();
    _files.push_back(std::move(file));
}

void VDisk::AddFile(std::string path, std::int64_t len, std::string hash) {
    VFile record;
    record.name = std::move(path);
    record.len = len;
    record.hash = std::move(hash);
    AddFile(std::move(record));
}

const VFile* VDisk::GetFile(std::string_view path, std::string_view /*hash*/) const {
    auto it = _data.find(std::string(LastComponent(path)));
    return it == _data.end() ? nullptr : &_files[it->second];
}

bool VDisk::Load(const fs::path& path) {
    if (!IsFile(path)) return false;
    File file = File::OpenRead(path);
    BinaryReader reader(file);
    std::int32_t count = reader.ReadInt32();
    if (count < 0) reader.Fail("negative record count " + std::to_string(count));
    // Dividing the bytes left bounds the count before the reserve, so a damaged count cannot ask
    // for a huge allocation.
    if (count > reader.remaining() / VFile::kMinStoredSize)
        reader.Fail("record count " + std::to_string(count) + " does not fit in the file");
    std::vector<VFile> records;
    records.reserve(static_cast<std::size_t>(count));
    std::unordered_set<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) {
        VFile record;
        record.id = i;
        record.Deserialize(reader);
        if (IsReservedRecordName(record.name))
            reader.Fail("record \"" + record.name + "\" takes a name the update keeps for itself");
        if (!names.insert(record.name).second) reader.Fail("duplicate record \"" + record.name + "\"");
        records.push_back(std::move(record));
    }
    std::int64_t first = reader.position();
    std::int64_t total = 0;
    for (const VFile& r : records) {
        // Subtracting keeps the sum from overflowing. With 100 bytes, bodies from 40 and lengths
        // 50 and 20, the first fits in 60, the second exceeds the remaining 10 and fails.
        if (r.len > reader.length() - first - total)
            reader.Fail("body of \"" + r.name + "\" runs past the end of the file");
        total += r.len;
    }
    Clear();
    _name = path.string();
    for (VFile& r : records) AddFile(std::move(r));
    _pos = first;
    Reindex();
    return true;
}

// Lays the bodies end to end from _pos, which must be set first: with _pos 40 and lengths 10 and
// 5, the offsets become 40 and 50 and _len 15.
void VDisk::Reindex() {
    _len = 0;
    for (VFile& r : _files) {
        r.offset = _pos + _len;
        _len += r.len;
    }
}

template <class Body>
void VDisk::WriteDataFile(File& out, const std::vector<VFile>& records, Body body) {
    BinaryWriter index;
    index.WriteInt32(static_cast<std::int32_t>(records.size()));
    for (const VFile& r : records) r.Serialize(index);
    out.WriteAll(index.data().data(), index.data().size());
    for (const VFile& r : records) body(r);
}

void VDisk::Save() {
    fs::path target(_name);
    fs::path dir = target.parent_path();
    fs::path part = target;
    part += kPartSuffix;
    {
        virel::AtomicFile file(target, virel::Durability::Durable, part);
        File out = File::Over(file);
        WriteDataFile(out, _files, [&](const VFile& r) {
            fs::path loose = dir / r.name;
            File in = File::OpenRead(loose);
            // A body of another size would shift every later one away from the offset its index
            // implies.
            if (in.Size() != r.len)
                throw IOException(loose.string() + " holds " + std::to_string(in.Size()) + " bytes, its record says " +
                                  std::to_string(r.len));
            WriteStream(r.len, in, out);
        });
        file.Commit();
    }
    // The bodies start after the 4-byte count and the serialised records, so measuring each record
    // again gives their offset without reading the file back.
    _pos = 4;
    for (const VFile& r : _files) {
        BinaryWriter w;
        r.Serialize(w);
        _pos += static_cast<std::int64_t>(w.data().size());
    }
    Reindex();
}

void VDisk::Update(const fs::path& dataPath, const std::vector<VFile>& newFiles,
                   const std::vector<VFile>& saveFiles) {
    fs::path dir = dataPath.parent_path();
    File old = File::OpenRead(dataPath);
    std::int64_t oldSize = old.Size();

    // The new index: downloads first (each once), then the kept records.
    std::vector<VFile> records;
    std::vector<bool> fromLoose;
    std::unordered_set<std::string> seen;
    for (const VFile& r : newFiles) {
        if (!seen.insert(r.name).second) continue;
        std::int64_t have = FileLength(dir / r.name);
        if (have < 0) throw IOException("downloaded file missing: " + (dir / r.name).string());
        if (have != r.len)
            throw IOException((dir / r.name).string() + " holds " + std::to_string(have) + " bytes, expected " +
                              std::to_string(r.len));
        records.push_back(r);
        fromLoose.push_back(true);
    }
    for (const VFile& r : saveFiles) {
        if (!seen.insert(r.name).second) continue;
        // Once the offset is known to be at most oldSize, the subtraction cannot go negative, and
        // no sum of offset and length can overflow.
        if (r.offset < 0 || r.len < 0 || r.offset > oldSize || r.len > oldSize - r.offset)
            throw IOException(dataPath.string() + " ends before the body of \"" + r.name + "\"");
        records.push_back(r);
        fromLoose.push_back(false);
    }

    fs::path part = dataPath;
    part += kPartSuffix;
    {
        virel::AtomicFile file(dataPath, virel::Durability::Durable, part);
        File out = File::Over(file);
        // Bodies kept from the old data file that lie back to back there are
        // copied as one range.
        std::int64_t runStart = 0, runLen = 0;
        std::int64_t unflushed = 0;
        // Counts the bytes written and starts write-back each time at least 32 MiB have gathered.
        auto writeBack = [&](std::int64_t bytes) {
            unflushed += bytes;
            if (unflushed < (32 << 20)) return;
            out.StartWriteBack();
            unflushed = 0;
        };
        auto flushRun = [&] {
            if (runLen == 0) return;
            old.Seek(runStart);
            WriteStream(runLen, old, out);
            writeBack(runLen);
            runLen = 0;
        };
        std::size_t i = 0;
        // Extends a run while bodies touch: kept bodies at 100 (length 50) and 150 (length 20)
        // become one copy of 70 bytes from 100; one at 300 flushes that run first.
        WriteDataFile(out, records, [&](const VFile& r) {
            if (fromLoose[i++]) {
                flushRun();
                WriteFile(dir / r.name, out);
                writeBack(r.len);
            } else if (runLen > 0 && runStart + runLen == r.offset) {
                runLen += r.len;
            } else {
                flushRun();
                runStart = r.offset;
                runLen = r.len;
            }
        });
        // The last run has no later body to push it out, so it must be written before the commit.
        flushRun();
        file.Commit();
    }
    // The old data file is still open, so the rename did not have to free its
    // blocks; that happens when it is closed, which nobody needs to wait for.
    std::thread([file = std::move(old)]() mutable {
        // An exception leaving a thread's function would end the program, so a failed close is
        // dropped.
        try {
            file.Close();
        } catch (...) {
        }
    }).detach();
    // Every body is in the data file now; loose copies would shadow it.
    for (const VFile& r : records) RemoveFile(dir / r.name);
}

void VDisk::WriteFile(const fs::path& path, File& writer) {
    File in = File::OpenRead(path);
    WriteStream(in.Size(), in, writer);
}

void VDisk::WriteStream(std::int64_t len, File& stream, File& writer) { writer.CopyFrom(stream, len); }

void VDisk::Clear() {
    _data.clear();
    _files.clear();
}

}  // namespace pravel
