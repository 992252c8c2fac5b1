// The stable-buffer modes of zstd (the decoder uses the output mapping as
// its window, the encoder reads the input in place) are in its advanced API.
#define ZSTD_STATIC_LINKING_ONLY
#include "update/ZstdCodec.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/io/AtomicFile.h"
#include "update/Crc32.h"
#include "update/MappedRegion.h"
#include "update/Sha256.h"
#include "update/Utility.h"

namespace pravel::Zstd {

namespace fs = std::filesystem;

namespace {

// Also the least size of the encoder's output buffer; the decoder reads this much of the frame
// from disk at once and then cuts it into kSlice pieces.
constexpr std::size_t kBlock = 1u << 20;
// Decoded bytes kept mapped behind the write position (recent matches).
constexpr std::size_t kKeepBehind = 8u << 20;
// Frame bytes given to the decoder at a time.
constexpr std::size_t kSlice = 4u << 10;

struct FreeCCtx {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// zstd returns byte counts and errors in the same size_t, so a result has to pass through here
// before it is used as a count.
void Check(std::size_t code, const std::string& what) {
    if (ZSTD_isError(code)) throw CodecError(what + ": " + ZSTD_getErrorName(code));
}

// Finds the smallest window log whose power of two covers `span`, capped at zstd's limit. For
// 1,500,000 bytes, 2^20 = 1,048,576 is too small, so the result is 21.
int WindowLogFor(std::uint64_t span) {
    int log = ZSTD_WINDOWLOG_MIN;
    while (log < ZSTD_WINDOWLOG_MAX_64 && (std::uint64_t{1} << log) < span) ++log;
    return log;
}

// Writes one frame with a context whose level, window and reference prefix the caller has already
// set. The CRC covers the compressed bytes, not `source`.
Encoded Encode(ZSTD_CCtx* c, std::span<const std::uint8_t> source, const fs::path& target) {
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0), "zstd");
    // The encoder keeps pointing into `source` between calls, so `in` is declared outside the loop
    // and only its position may move.
    Check(ZSTD_CCtx_setParameter(c, ZSTD_c_stableInBuffer, 1), "zstd");
    Check(ZSTD_CCtx_setPledgedSrcSize(c, source.size()), "zstd");
    virel::AtomicFile out(target, virel::Durability::Fast);
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(kBlock, ZSTD_CStreamOutSize()));
    ZSTD_inBuffer in{source.data(), source.size(), 0};
    std::uint32_t crc = CRC32::DefaultSeed;
    std::int64_t written = 0;
    // With ZSTD_e_end the return value is what remains to be flushed, and 0 means the frame is
    // complete. Starting at 1 gives an empty source its one pass, which still produces a valid
    // frame.
    for (std::size_t left = 1; left != 0;) {
        ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
        left = ZSTD_compressStream2(c, &o, &in, ZSTD_e_end);
        Check(left, "cannot compress into " + target.string());
        out.Write(buffer.data(), o.pos);
        crc = CRC32::Update(crc, buffer.data(), o.pos);
        written += static_cast<std::int64_t>(o.pos);
    }
    out.Commit();
    return Encoded{written, Utility::CrcText(~crc)};
}

std::unique_ptr<ZSTD_CCtx, FreeCCtx> NewCompressor(int level) {
    std::unique_ptr<ZSTD_CCtx, FreeCCtx> c(ZSTD_createCCtx());
    if (!c) throw CodecError("zstd: out of memory");
    Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level), "zstd level " + std::to_string(level));
    return c;
}

// A file of `length` bytes mapped for writing.
class OutputMapping {
public:
    OutputMapping(const fs::path& path, std::int64_t length) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) throw IOException("cannot create " + path.string() + ": " + std::strerror(errno));
        size_ = static_cast<std::size_t>(length);
        // The file needs its full length before it is mapped: touching a mapped page past the end
        // of the file raises SIGBUS.
        if (::ftruncate(fd_, length) != 0) Fail("cannot size");
        // mmap rejects a zero length, so an empty output has no mapping and data() stays null.
        if (size_ == 0) return;
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) Fail("cannot map");
        data_ = static_cast<std::uint8_t*>(p);
    }
    ~OutputMapping() {
        if (data_) ::munmap(data_, size_);
        if (fd_ >= 0) ::close(fd_);
    }
    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }
    // Drops the pages below `upTo`, rounded down to a page boundary: with 4096-byte pages, 10000
    // becomes 8192. The mapping is shared with the file, so written bytes survive and a later
    // match into a dropped page reads it back. `released_` keeps a range from being dropped twice.
    void Release(std::size_t upTo) {
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        upTo -= upTo % page;
        if (data_ && upTo > released_) ::madvise(data_ + released_, upTo - released_, MADV_DONTNEED);
        released_ = std::max(released_, upTo);
    }
    // Unlike the destructor, this reports failures, so a successful decode has to end here. The
    // destructor then finds nothing left to undo.
    void Close() {
        if (data_ && ::munmap(data_, size_) != 0) Fail("cannot unmap");
        data_ = nullptr;
        if (::close(fd_) != 0) {
            // Cleared before throwing, so the destructor does not close the same descriptor number
            // again.
            fd_ = -1;
            Fail("cannot close");
        }
        fd_ = -1;
    }

private:
    // Reads errno, so it must be called straight after the system call that failed.
    [[noreturn]] void Fail(const char* what) {
        throw IOException(std::string(what) + " " + path_.string() + ": " + std::strerror(errno));
    }
    fs::path path_;
    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
};

Decoded DecodeInto(const fs::path& frame, std::span<const std::uint8_t> base, MappedRegion* mapped,
                   const fs::path& output, std::int64_t length, bool sha256);

}  // namespace

Encoded Compress(std::span<const std::uint8_t> source, const fs::path& target, int level) {
    auto c = NewCompressor(level);
    return Encode(c.get(), source, target);
}

Encoded Delta(std::span<const std::uint8_t> base, std::span<const std::uint8_t> source, const fs::path& target,
              int level) {
    // Both sizes are added in 64 bits. A sum of exactly 2^31 is accepted and gets window log 31;
    // one byte more throws before a context is created.
    const std::uint64_t span = std::uint64_t{base.size()} + source.size();
    if (span > static_cast<std::uint64_t>(kMaxDeltaSpan))
        throw CodecError("cannot make a delta for " + target.string() + ": base and file together exceed " +
                         std::to_string(kMaxDeltaSpan) + " bytes");
    auto c = NewCompressor(level);
    // The window reaches from the end of the file back to the start of the base.
    Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, WindowLogFor(span)), "zstd window");
    // The base lies a whole file back: the level's own match finder keeps too
    // short a history for that, long-distance matching finds it.
    Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_enableLongDistanceMatching, 1), "zstd");
    // zstd refers to the prefix without copying it, and for one frame only, so `base` must stay
    // readable until Encode returns. Decoding needs the same bytes again.
    if (!base.empty()) Check(ZSTD_CCtx_refPrefix(c.get(), base.data(), base.size()), "zstd reference");
    return Encode(c.get(), source, target);
}

Decoded Decode(const fs::path& frame, std::span<const std::uint8_t> base, const fs::path& output,
               std::int64_t length, bool sha256) {
    return DecodeInto(frame, base, nullptr, output, length, sha256);
}

Decoded Decode(const fs::path& frame, MappedRegion& base, const fs::path& output, std::int64_t length,
               bool sha256) {
    return DecodeInto(frame, base.bytes(), &base, output, length, sha256);
}

namespace {

Decoded DecodeInto(const fs::path& frame, std::span<const std::uint8_t> base, MappedRegion* mapped,
                   const fs::path& output, std::int64_t length, bool sha256) {
    std::unique_ptr<ZSTD_DCtx, FreeDCtx> d(ZSTD_createDCtx());
    if (!d) throw CodecError("zstd: out of memory");
    // The output mapping is the window, so a large one costs no memory.
    Check(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX_64), "zstd");
    // zstd then reads earlier output straight from the mapping, so `o` must keep the same pointer
    // and size for the whole frame while only its position advances.
    Check(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_stableOutBuffer, 1), "zstd");
    if (!base.empty()) Check(ZSTD_DCtx_refPrefix(d.get(), base.data(), base.size()), "zstd reference");
    File in = File::OpenRead(frame);
    in.AdviseSequential();
    OutputMapping out(output, length);
    std::vector<std::uint8_t> buffer(kBlock);
    // Gives zstd a real address when `length` is 0 and there is no mapping.
    std::uint8_t none = 0;
    ZSTD_outBuffer o{out.size() ? out.data() : &none, out.size(), 0};
    std::uint32_t crc = CRC32::DefaultSeed;
    Sha256 digest;
    std::size_t hashed = 0;
    std::size_t left = 1;
    const std::string what = "cannot decode " + frame.string();
    // Digests the bytes produced since the last call, and only then releases old pages, so they
    // need not be read back for hashing. The base keeps a margin four times wider: at 40 MiB
    // written, output is released up to 32 MiB but the base only up to 8 MiB.
    auto digestNew = [&] {
        crc = CRC32::Update(crc, out.data() + hashed, o.pos - hashed);
        if (sha256) digest.Update(out.data() + hashed, o.pos - hashed);
        hashed = o.pos;
        if (hashed > kKeepBehind) {
            out.Release(hashed - kKeepBehind);
            if (mapped && hashed > 4 * kKeepBehind) mapped->Release(hashed - 4 * kKeepBehind);
        }
    };
    for (;;) {
        std::size_t got = in.ReadSome(buffer.data(), buffer.size());
        if (got == 0) break;
        // A few KiB of a delta can stand for many MiB of output: the input
        // goes in small slices, so the pages behind are given back often.
        for (std::size_t at = 0; at < got;) {
            ZSTD_inBuffer i{buffer.data() + at, std::min(kSlice, got - at), 0};
            while (i.pos < i.size) {
                std::size_t before = o.pos;
                left = ZSTD_decompressStream(d.get(), &o, &i);
                Check(left, what);
                // Zero means the frame is fully decoded and flushed, so bytes still left in this
                // slice do not belong to it.
                if (left == 0 && i.pos < i.size) throw CodecError(what + ": data after the end of the frame");
                if (o.pos == before && i.pos < i.size && o.pos == o.size && left != 0)
                    throw CodecError(what + ": it decodes to more than " + std::to_string(length) + " bytes");
                // One slice can expand enormously, so digesting and releasing also happen inside
                // it, once 4 MiB are pending.
                if (o.pos - hashed >= kKeepBehind / 2) digestNew();
            }
            at += i.size;
        }
        digestNew();
    }
    // The decoder may still hold the last block.
    while (left != 0) {
        ZSTD_inBuffer i{buffer.data(), 0, 0};
        std::size_t before = o.pos;
        left = ZSTD_decompressStream(d.get(), &o, &i);
        Check(left, what);
        if (o.pos == before) break;
        crc = CRC32::Update(crc, out.data() + hashed, o.pos - hashed);
        if (sha256) digest.Update(out.data() + hashed, o.pos - hashed);
        hashed = o.pos;
    }
    if (left != 0) throw CodecError(what + ": the frame is cut short");
    // A frame can end properly yet be too short: 900 decoded bytes for a `length` of 1000 fail
    // here.
    if (o.pos != o.size)
        throw CodecError(what + ": it decodes to " + std::to_string(o.pos) + " bytes, not " + std::to_string(length));
    out.Close();
    Decoded result;
    result.crc32 = Utility::CrcText(~crc);
    if (sha256) result.sha256 = digest.Final();
    return result;
}

}  // namespace

}  // namespace pravel::Zstd
