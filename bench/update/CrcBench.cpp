// CRC-32 throughput over a 256 MiB buffer against zlib's crc32 in the same run.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <zlib.h>

#include "bench/update/BenchSupport.h"
#include "update/Crc32.h"

int main() {
    using namespace pravel;
    constexpr std::size_t kSize = 256u << 20;
    std::vector<std::uint8_t> data(kSize);
    std::mt19937_64 rng(42);
    // Each 64-bit draw fills eight bytes, low byte first, so the fixed seed gives the same buffer
    // on either byte order. data[i + 7] stays in range because kSize is a multiple of 8.
    for (std::size_t i = 0; i < kSize; i += 8) {
        std::uint64_t v = rng();
        for (int k = 0; k < 8; ++k) data[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    std::uint32_t ours = 0, theirs = 0;
    double bestOurs = 1e9, bestZlib = 1e9;
    for (int round = 0; round < 5; ++round) {
        // Both sides keep their fastest of five rounds, which drops rounds slowed by other work;
        // 1e9 is only a start value that the first round replaces.
        bestOurs = std::min(bestOurs, bench::Time([&] { ours = CRC32::Compute(data); }));
        bestZlib = std::min(bestZlib, bench::Time([&] {
            uLong c = crc32(0L, Z_NULL, 0);
            // zlib takes at most 4 GiB per call; 256 MiB is one call.
            theirs = static_cast<std::uint32_t>(crc32(c, data.data(), static_cast<uInt>(data.size())));
        }));
    }
    if (ours != theirs) {
        std::fprintf(stderr, "crc mismatch: %08x vs zlib %08x\n", ours, theirs);
        return 1;
    }
    // 256 MiB is 0.25 GiB, so a best time of 0.05 s reports as 5 GiB/s.
    double gib = static_cast<double>(kSize) / (1u << 30);
    double oursRate = gib / bestOurs, zlibRate = gib / bestZlib;
    bench::Report(std::string("crc32_256MiB (") + CRC32::FastPathName() + ")", oursRate, "GiB/s", "zlib crc32",
                  zlibRate, oursRate / zlibRate, ">= 1.0");
    return 0;
}
