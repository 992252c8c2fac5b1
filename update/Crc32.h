#pragma once
// CRC-32 (reflected polynomial 0xEDB88320, seed and final XOR 0xFFFFFFFF).
// The byte-at-a-time table walk in CalculateHash is the definition; Update
// feeds bytes through the fastest path this processor offers and gives the
// same register.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pravel {

class CRC32 {
public:
    static constexpr std::uint32_t DefaultPolynomial = 0xEDB88320u;
    static constexpr std::uint32_t DefaultSeed = 0xFFFFFFFFu;
    using Table = std::array<std::uint32_t, 256>;

    CRC32();
    CRC32(std::uint32_t polynomial, std::uint32_t seed);

    static constexpr int HashSize = 32;

    // Hash-object steps: Initialize, then HashCore per block, then HashFinal.
    void Initialize();
    void HashCore(const std::uint8_t* array, std::size_t ibStart, std::size_t cbSize);
    // Digest: the inverted register, most significant byte first. Resets the
    // register to the seed so the object can be reused.
    std::array<std::uint8_t, 4> HashFinal();
    std::uint32_t registerValue() const { return _hash; }

    static std::uint32_t Compute(std::span<const std::uint8_t> buffer);
    static std::uint32_t Compute(std::uint32_t seed, std::span<const std::uint8_t> buffer);
    static std::uint32_t Compute(std::uint32_t polynomial, std::uint32_t seed,
                                 std::span<const std::uint8_t> buffer);

    // The default polynomial's table is built once and shared; any other
    // polynomial gets a fresh table on every call.
    static std::shared_ptr<const Table> InitializeTable(std::uint32_t polynomial);
    // The register after feeding `size` bytes of `buffer` from `start`, one
    // byte at a time through `table` (not inverted).
    static std::uint32_t CalculateHash(const Table& table, std::uint32_t seed,
                                       const std::uint8_t* buffer, std::size_t start,
                                       std::size_t size);
    static std::array<std::uint8_t, 4> UInt32ToBigEndianBytes(std::uint32_t value);

    // The fast path for the default polynomial: same register as
    // CalculateHash(default table, reg, data, 0, size).
    static std::uint32_t Update(std::uint32_t reg, const std::uint8_t* data, std::size_t size);
    // Which implementation Update uses here ("pclmul" or "slice16").
    static const char* FastPathName();

    // The default table; built on first need.
    static std::uint32_t TableBuilds();

private:
    std::uint32_t _polynomial;
    std::uint32_t _seed;
    std::shared_ptr<const Table> _table;
    std::uint32_t _hash;
};

}  // namespace pravel
