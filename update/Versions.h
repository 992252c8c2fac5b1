#pragma once
// The version list "ver" and the virtual disk "res": reading, comparing,
// merging downloads, publishing, and opening bundles from either.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "update/VDisk.h"
#include "update/VFile.h"

namespace virel {
class AssetBundle;
class AssetBundleCreateRequest;
}  // namespace virel

namespace pravel {

enum class VerifyBy : std::int32_t { Size = 0, Hash = 1 };

class Versions {
public:
    static constexpr const char* Dataname = "res";
    static constexpr const char* Filename = "ver";

    // How a loose file on the device is verified in IsNew and after a download.
    static VerifyBy verifyBy;

    // The version number (first integer) of a list; -1 when the file is
    // absent, empty or unreadable (an unreadable one is logged).
    static std::int32_t LoadVersion(const std::filesystem::path& filename);
    // Reads a whole list into the server table (`update`) or the packaged
    // one, creating the directories its names need under the list's
    // directory. A missing or damaged file raises IOException; the table is
    // then left empty.
    static std::vector<VFile> LoadVersions(const std::filesystem::path& filename, bool update);
    // Reads and checks a whole list without touching the tables or the
    // directories (a damaged one raises IOException).
    static std::vector<VFile> ReadVersions(const std::filesystem::path& filename);
    static bool LoadDisk(const std::filesystem::path& filename);
    // Whether the file at `path` must be downloaded.
    static bool IsNew(const std::filesystem::path& path, std::int64_t len, std::string_view hash);
    // Merges finished downloads into the data file at `savePath`.
    static void UpdateDisk(const std::filesystem::path& savePath, const std::vector<VFile>& newFiles);
    // Opens a bundle. Downloaded content wins over packaged copies: first a
    // loose file of that name in the download directory, then the data
    // file's record of that file name at its offset, then the file at `url`
    // itself (a packaged copy), else `url` as it is (the engine reports the
    // failure). `url` may name the bundle in either directory.
    static std::shared_ptr<virel::AssetBundle> LoadAssetBundleFromFile(const std::string& url);
    static std::shared_ptr<virel::AssetBundleCreateRequest> LoadAssetBundleFromFileAsync(const std::string& url);
    // Where those open the bundle named by `url`: a file, the body's offset
    // and length in it (the whole file for a loose one; -1 when there is none).
    struct BundleLocation {
        std::string path;
        std::uint64_t offset = 0;
        std::int64_t len = -1;
    };
    static BundleLocation LocateBundle(const std::string& url);
    // Publishing: packs `bundles` (names relative to `outputPath`) into
    // outputPath/res and writes outputPath/ver.
    static void BuildVersions(const std::filesystem::path& outputPath, const std::vector<std::string>& bundles,
                              std::int32_t version);

    // The directory downloads go to (the device's content directory, ending
    // with "/"); empty until set, and then the data file's directory is used.
    static void SetDownloadPath(std::string path);
    static std::string downloadPath();

    static VDisk& disk();
    static const std::unordered_map<std::string, VFile>& updateData();
    static const std::unordered_map<std::string, VFile>& baseData();
    // Back to the start-up state (tests).
    static void Reset();

    // Names that a content record can never take: they are the update's own files.
    static bool IsReservedName(std::string_view name);
};

// Writes `bytes` to `target` the way the update keeps its own files: through
// "<target>.part" (a name the update reserves and cleans up), replaced whole
// and durable (engine/io/AtomicFile.h); virel::FileWriteError on failure.
void WriteAtomically(const std::filesystem::path& target, const std::string& bytes);

}  // namespace pravel
