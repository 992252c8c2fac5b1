/*
 * Computes CRC-32 in one call or piece by piece, passing a raw register between steps and
 * inverting it only when Compute or HashFinal returns a result. Input for the default polynomial
 * goes through Update, which folds whole 16-byte blocks with carry-less multiplication when the
 * processor can and leaves the rest to sixteen lookup tables. Other polynomials take the
 * byte-at-a-time walk with a table of their own. The default tables and the processor test are
 * function-local statics, set up on first use and then shared between threads.
 */
#include "update/Crc32.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PRAVEL_CRC_X86 1
#endif

namespace pravel {

namespace {

// Counts builds of the default table only; tables for other polynomials leave it unchanged.
std::atomic<std::uint32_t> g_defaultBuilds{0};

// Entry i is the register after the eight bits of byte i have been shifted out, low bit first. For
// i = 128, seven plain shifts give 1 and the eighth drops that bit and XORs the polynomial in, so
// table[128] is the polynomial itself.
CRC32::Table BuildTable(std::uint32_t polynomial) {
    CRC32::Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t v = i;
        for (int k = 0; k < 8; ++k) v = (v & 1u) ? (v >> 1) ^ polynomial : v >> 1;
        table[i] = v;
    }
    return table;
}

const std::shared_ptr<const CRC32::Table>& DefaultTable() {
    // The language runs this initializer under a lock, so threads that arrive together still share
    // one table.
    static const std::shared_ptr<const CRC32::Table> table = [] {
        g_defaultBuilds.fetch_add(1);
        return std::make_shared<const CRC32::Table>(BuildTable(CRC32::DefaultPolynomial));
    }();
    return table;
}

// Sixteen tables: slice[k][b] is the register contribution of byte b seen k
// bytes before the end of a 16-byte block.
struct SliceTables {
    std::uint32_t t[16][256];
    SliceTables() {
        const auto& base = *DefaultTable();
        for (int b = 0; b < 256; ++b) t[0][b] = base[b];
        // Each table advances the one before it by one zero byte, so t[k][b] is the effect of byte
        // b followed by k zero bytes.
        for (int k = 1; k < 16; ++k)
            for (int b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ base[t[k - 1][b] & 0xFF];
    }
};

const SliceTables& Slices() {
    static const SliceTables tables;
    return tables;
}

// memcpy lets p have any alignment, which a cast to a 32-bit pointer would not.
std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // little-endian processors only (checked at construction)
}

// A CRC is linear under XOR, so the sixteen bytes of a block can be looked up separately and
// combined. For n = 37 the loop takes two blocks and the byte loop the last 5; n = 0 returns the
// register unchanged.
std::uint32_t UpdateSlice16(std::uint32_t reg, const std::uint8_t* p, std::size_t n) {
    const auto& s = Slices().t;
    while (n >= 16) {
        // The register overlaps only the first four bytes of a block, so it enters through this
        // word alone.
        std::uint32_t a = Load32(p) ^ reg;
        std::uint32_t b = Load32(p + 4);
        std::uint32_t c = Load32(p + 8);
        std::uint32_t d = Load32(p + 12);
        // On a little-endian load the low byte of a is the first in memory and has 15 bytes after
        // it, hence table 15; the top byte of d is the last and uses table 0.
        reg = s[15][a & 0xFF] ^ s[14][(a >> 8) & 0xFF] ^ s[13][(a >> 16) & 0xFF] ^ s[12][a >> 24] ^
              s[11][b & 0xFF] ^ s[10][(b >> 8) & 0xFF] ^ s[9][(b >> 16) & 0xFF] ^ s[8][b >> 24] ^
              s[7][c & 0xFF] ^ s[6][(c >> 8) & 0xFF] ^ s[5][(c >> 16) & 0xFF] ^ s[4][c >> 24] ^
              s[3][d & 0xFF] ^ s[2][(d >> 8) & 0xFF] ^ s[1][(d >> 16) & 0xFF] ^ s[0][d >> 24];
        p += 16;
        n -= 16;
    }
    const auto& t = s[0];
    while (n--) reg = t[(reg ^ *p++) & 0xFF] ^ (reg >> 8);
    return reg;
}

#ifdef PRAVEL_CRC_X86
// Carry-less multiplication folding (four 128-bit lanes, then one), followed
// by a Barrett reduction, with the bit-reflected constants of this
// polynomial. Needs len >= 64 and len a multiple of 16.
__attribute__((target("sse4.1,pclmul"))) std::uint32_t FoldPclmul(std::uint32_t reg,
                                                                   const std::uint8_t* buf,
                                                                   std::size_t len) {
    // The aligned loads below fault on addresses that are not multiples of 16, so these arrays
    // must keep their alignas.
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641ull, 0x01f7011641ull};

    __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
    x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    // The running register goes into the low 32 bits of the first lane, just as the table walk
    // XORs it into the first four bytes.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;

    // Moves each lane 64 bytes ahead: its low and high halves are multiplied separately, and both
    // products are XORed with the data found there. With len = 160, the first loads leave 96, one
    // round leaves 32, and the single-lane loop takes two more steps.
    while (len >= 64) {
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        y5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
        y6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
        y7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
        y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
        buf += 64;
        len -= 64;
    }

    // Merges the four lanes in memory order. Each step carries x1 forward 16 bytes, onto the next
    // lane.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);

    // At most three blocks are left here, since the loop above stops below 64.
    while (len >= 16) {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        buf += 16;
        len -= 16;
    }

    // 128 -> 64 bits.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    // Keeps the low 32 bits of each 64-bit half.
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    // The low half must already be multiplied into x2, because this shift discards it.
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    // Saves the part above the low 32 bits before the mask clears it from x1.
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    // Two masked multiplications build the multiple of the polynomial that cancels the low 32 bits
    // of x1. The remainder is left in the second 32-bit word, which is why element 1 is returned.
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// FoldPclmul is compiled for both instruction sets whatever the build flags, so calling it without
// this test could stop the program with an illegal instruction.
bool HavePclmul() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return have;
}
#endif

}  // namespace

CRC32::CRC32() : CRC32(DefaultPolynomial, DefaultSeed) {}

// The register starts at the seed, so HashCore may be called on a new object without Initialize.
CRC32::CRC32(std::uint32_t polynomial, std::uint32_t seed)
    : _polynomial(polynomial), _seed(seed), _hash(seed) {
    if constexpr (std::endian::native == std::endian::big)
        throw std::runtime_error("Not supported on Big Endian processors");
    _table = InitializeTable(polynomial);
}

void CRC32::Initialize() { _hash = _seed; }

// May be called repeatedly: the register carries over, so feeding pieces in order gives the same
// digest as one call with all the bytes.
void CRC32::HashCore(const std::uint8_t* array, std::size_t ibStart, std::size_t cbSize) {
    if (_polynomial == DefaultPolynomial)
        _hash = Update(_hash, array + ibStart, cbSize);
    else
        _hash = CalculateHash(*_table, _hash, array, ibStart, cbSize);
}

std::array<std::uint8_t, 4> CRC32::HashFinal() {
    auto digest = UInt32ToBigEndianBytes(~_hash);
    // Must follow the digest, which is made from the register being reset here.
    _hash = _seed;
    return digest;
}

std::uint32_t CRC32::Compute(std::span<const std::uint8_t> buffer) {
    return Compute(DefaultPolynomial, DefaultSeed, buffer);
}

// The seed is a raw register, not a finished CRC. To continue from an earlier result, pass its
// inverse: Compute(~crcOfA, B) equals the CRC of A followed by B. An empty buffer with the default
// seed gives 0.
std::uint32_t CRC32::Compute(std::uint32_t seed, std::span<const std::uint8_t> buffer) {
    return Compute(DefaultPolynomial, seed, buffer);
}

std::uint32_t CRC32::Compute(std::uint32_t polynomial, std::uint32_t seed,
                             std::span<const std::uint8_t> buffer) {
    if (polynomial == DefaultPolynomial) return ~Update(seed, buffer.data(), buffer.size());
    // The temporary shared_ptr lives until the end of this expression, so the table outlasts the
    // walk.
    return ~CalculateHash(*InitializeTable(polynomial), seed, buffer.data(), 0, buffer.size());
}

std::shared_ptr<const CRC32::Table> CRC32::InitializeTable(std::uint32_t polynomial) {
    if (polynomial == DefaultPolynomial) return DefaultTable();
    return std::make_shared<const Table>(BuildTable(polynomial));
}

// The table must come from the polynomial wanted, as nothing here checks it.
std::uint32_t CRC32::CalculateHash(const Table& table, std::uint32_t seed,
                                   const std::uint8_t* buffer, std::size_t start,
                                   std::size_t size) {
    std::uint32_t reg = seed;
    for (std::size_t i = start; i < start + size; ++i)
        reg = table[(reg ^ buffer[i]) & 0xFF] ^ (reg >> 8);
    return reg;
}

// 0x12345678 becomes 12 34 56 78, whatever the processor's byte order.
std::array<std::uint8_t, 4> CRC32::UInt32ToBigEndianBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::uint32_t CRC32::Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
#ifdef PRAVEL_CRC_X86
    if (size >= 64 && HavePclmul()) {
        // Rounds down to a multiple of 16, as FoldPclmul requires: of 100 bytes, 96 are folded and
        // 4 go on to the tables with the register so far.
        std::size_t folded = size & ~static_cast<std::size_t>(15);
        reg = FoldPclmul(reg, data, folded);
        data += folded;
        size -= folded;
    }
#endif
    return UpdateSlice16(reg, data, size);
}

// Names the path for inputs of 64 bytes or more; shorter ones go through the tables even where
// this returns "pclmul".
const char* CRC32::FastPathName() {
#ifdef PRAVEL_CRC_X86
    if (HavePclmul()) return "pclmul";
#endif
    return "slice16";
}

std::uint32_t CRC32::TableBuilds() { return g_defaultBuilds.load(); }

}  // namespace pravel
