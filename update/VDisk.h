#pragma once
// The virtual disk: many content files packed behind an index in one data
// file "res" (count, stored records, then the bodies in index order).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "update/FileIO.h"
#include "update/VFile.h"

namespace pravel {

class VDisk {
public:
    VDisk();

    bool Exists() const { return !_files.empty(); }
    // Stores the record under its name (replacing an earlier one) and appends it.
    void AddFile(VFile file);
    void AddFile(std::string path, std::int64_t len, std::string hash);
    // The record stored under the last path component of `path`, or null.
    // `hash` is not consulted. The pointer is valid until the disk changes.
    const VFile* GetFile(std::string_view path, std::string_view hash = {}) const;

    // Reads a data file's index. False, with the disk unchanged, when there
    // is no file at `path`. A damaged index (impossible count or length, a
    // bad name, a duplicate name, bodies past the end of the file) raises
    // IOException and also leaves the disk unchanged.
    bool Load(const std::filesystem::path& path);
    // Recomputes every offset and the total length.
    void Reindex();
    // Writes the data file `name` from the loose files beside it.
    void Save();
    // Rewrites the data file after downloads: `newFiles` (loose files beside
    // it) first, then every record of `saveFiles` not among them, copied from
    // the current data file. The new file is written under another name,
    // flushed and renamed over `dataPath`; only then are the loose files of
    // the new index deleted. On failure the old data file and the loose
    // files stay as they were. The disk in memory is not reloaded.
    void Update(const std::filesystem::path& dataPath, const std::vector<VFile>& newFiles,
                const std::vector<VFile>& saveFiles);
    // Appends the whole content of the file at `path` to `writer`.
    void WriteFile(const std::filesystem::path& path, File& writer);
    // Copies `len` bytes from `stream`'s position to `writer`; a source that
    // ends first is an IOException.
    void WriteStream(std::int64_t len, File& stream, File& writer);
    // Empties the records (the total length, first offset and name stay).
    void Clear();

    const std::vector<VFile>& files() const { return _files; }
    const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    std::int64_t len() const { return _len; }
    std::int64_t pos() const { return _pos; }

    // Suffix of the file a rewrite goes to before it replaces the data file.
    static constexpr const char* kPartSuffix = ".part";

private:
    // Writes count, index and bodies of `records` to `out`; `body` copies one body.
    template <class Body>
    static void WriteDataFile(File& out, const std::vector<VFile>& records, Body body);

    std::unordered_map<std::string, std::size_t> _data;
    std::int64_t _len = 0;
    std::int64_t _pos = 0;
    std::vector<VFile> _files;
    std::string _name;
};

// The last path component of a record name or path.
std::string_view LastComponent(std::string_view path);

}  // namespace pravel
