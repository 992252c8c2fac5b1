/*
 * Loads the index of the data file, checksums the bodies it describes and then compares index and
 * version list in both directions. The bodies come from a memory mapping shared by several threads
 * where mapping works, and otherwise from one sequential pass that reads a block ahead. Both ways
 * fill the same array of flags, one per index record, which the last steps turn into names. A
 * failed load or read ends the check early with the error text set.
 */
#include "update/DiskCheck.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include <atomic>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "update/Crc32.h"
#include "update/FileIO.h"
#include "update/Utility.h"
#include "update/VDisk.h"
#include "update/Versions.h"

namespace pravel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 4u << 20;

// Reads `total` bytes from `file` at `start` in blocks, one block ahead of
// `consume` on a second thread, so reading and checksumming overlap.
template <class Consume>
void ReadAhead(File& file, std::int64_t start, std::int64_t total, Consume consume) {
    // Two buffers take turns: while consume works on one, the reader fills the other. A total of
    // 10 MiB arrives as blocks of 4, 4 and 2 MiB; a total of 0 never calls consume.
    std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(kBlock), std::vector<std::uint8_t>(kBlock)};
    auto fill = [&](std::vector<std::uint8_t>& buffer, std::int64_t at) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(total - at, kBlock));
        file.ReadExactAt(buffer.data(), want, start + at);
        return want;
    };
    std::int64_t at = 0;
    std::size_t current = fill(buffers[0], 0);
    int which = 0;
    while (current > 0) {
        std::int64_t nextAt = at + static_cast<std::int64_t>(current);
        std::size_t next = 0;
        std::exception_ptr failure;
        std::thread reader;
        if (nextAt < total)
            reader = std::thread([&] {
                // An exception leaving a thread's function would end the process, so it is carried
                // over and rethrown on the calling thread.
                try {
                    next = fill(buffers[1 - which], nextAt);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        consume(buffers[which].data(), current);
        // next, failure and the other buffer belong to the reader until this join; none of them
        // may be read before it.
        if (reader.joinable()) reader.join();
        if (failure) std::rethrow_exception(failure);
        at = nextAt;
        current = next;
        which = 1 - which;
    }
}

// The whole file mapped read-only, or nothing when the system refuses (then
// the bodies are read in blocks instead).
class Mapping {
public:
    Mapping(const fs::path& path, std::int64_t size) {
        if (size <= 0 || static_cast<std::uint64_t>(size) > SIZE_MAX) return;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) return;
        ::madvise(p, static_cast<std::size_t>(size), MADV_WILLNEED);
        // Set only on success, so a null data() selects the block reader and leaves the destructor
        // nothing to unmap.
        data_ = static_cast<const std::uint8_t*>(p);
        size_ = static_cast<std::size_t>(size);
    }
    ~Mapping() {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    const std::uint8_t* data() const { return data_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Checks the records' bodies from the mapping, several at once.
void CheckMapped(const std::uint8_t* base, const std::vector<VFile>& files, std::vector<char>& bad) {
    // Each index is handed out once, so no two threads write the same element of bad and no lock
    // is needed.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            const VFile& r = files[i];
            std::uint32_t reg = CRC32::Update(CRC32::DefaultSeed, base + r.offset, static_cast<std::size_t>(r.len));
            bad[i] = !EqualsIgnoreCase(Utility::CrcText(~reg), r.hash);
        }
    };
    // hardware_concurrency may return 0, which becomes 1. The calling thread works too, so a value
    // of 4 starts three more.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

}  // namespace

DiskCheckReport CheckDisk(const fs::path& res, const std::vector<VFile>& list) {
    DiskCheckReport report;
    VDisk disk;
    try {
        if (!disk.Load(res)) {
            report.error = res.string() + ": no such file";
            return report;
        }
    } catch (const std::exception& e) {
        report.error = e.what();
        return report;
    }
    std::unordered_map<std::string, const VFile*> listed;
    // The data file's own record is skipped only in first place; a name listed twice keeps its
    // last record.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!(i == 0 && list[i].name == Versions::Dataname)) listed[list[i].name] = &list[i];

    const auto& files = disk.files();
    // char rather than bool, because a vector of bool packs its bits and threads writing
    // neighbouring flags would race.
    std::vector<char> bad(files.size(), 0);
    Mapping mapping(res, disk.pos() + disk.len());
    if (mapping.data()) {
        CheckMapped(mapping.data(), files, bad);
        report.bytes = disk.len();
    }
    // Bodies lie back to back from disk.pos(): one pass over them, each
    // record's CRC-32 fed from the blocks that cover it.
    if (!mapping.data()) try {
        File file = File::OpenRead(res);
        file.AdviseSequential();
        std::size_t index = 0;
        std::int64_t left = files.empty() ? 0 : files[0].len;
        std::uint32_t reg = CRC32::DefaultSeed;
        // Closes each record whose bytes are used up. With lengths 5, 0 and 3, the fifth byte
        // closes the first two records and left becomes 3.
        auto finish = [&] {
            while (index < files.size() && left == 0) {
                const VFile& r = files[index];
                if (!EqualsIgnoreCase(Utility::CrcText(~reg), r.hash)) bad[index] = true;
                ++index;
                reg = CRC32::DefaultSeed;
                left = index < files.size() ? files[index].len : 0;
            }
        };
        finish();  // leading empty bodies
        ReadAhead(file, disk.pos(), disk.len(), [&](const std::uint8_t* p, std::size_t n) {
            while (n > 0) {
                // A body may span blocks: 6 MiB starting at a block's edge takes 4 MiB, then 2
                // MiB, with reg and left carried over.
                std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(n)));
                reg = CRC32::Update(reg, p, take);
                p += take;
                n -= take;
                left -= static_cast<std::int64_t>(take);
                report.bytes += static_cast<std::int64_t>(take);
                finish();
            }
        });
    } catch (const std::exception& e) {
        report.error = e.what();
        return report;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const VFile& r = files[i];
        ++report.records;
        if (!list.empty()) {
            auto it = listed.find(r.name);
            if (it == listed.end())
                report.unlisted.push_back(r.name);
            else if (it->second->len != r.len || !EqualsIgnoreCase(it->second->hash, r.hash))
                bad[i] = true;
        }
        // One flag serves both checks, so a record that fails both is named once.
        if (bad[i]) report.damaged.push_back(r.name);
    }
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!(i == 0 && list[i].name == Versions::Dataname) && !disk.GetFile(list[i].name))
            report.missing.push_back(list[i].name);
    return report;
}

}  // namespace pravel
