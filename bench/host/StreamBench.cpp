// Decrypting assembly stream: sequential 4 KiB reads against one-pass
// decryption of the same ciphertext, and random 64-byte reads on a small and a
// large stream (a read's cost must not depend on the stream's size).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "crypto/CryptoHelper.h"
#include "crypto/QStream.h"

using namespace Quillan::Core;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kKey = "0123456789abcdef";

SharedBytes Ciphertext(size_t plainSize) {
    ByteArray plain(plainSize);
    std::mt19937 rng(7);
    for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
    return std::make_shared<ByteArray>(CryptoHelper::AesEncrypt(plain, kKey));
}

template <class F>
double BestSeconds(int repeats, F&& run) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

volatile std::uint64_t sink;

// Sequential 4 KiB reads from the start while the window fits the buffer.
double SequentialSeconds(const SharedBytes& cipher, size_t& bytesRead) {
    QStream stream(cipher, kKey);
    ByteArray piece(4096);
    const std::int64_t limit = static_cast<std::int64_t>(cipher->size()) - 4096 - 32;
    return BestSeconds(5, [&] {
        stream.Seek(0, SeekOrigin::Begin);
        std::uint64_t sum = 0;
        bytesRead = 0;
        while (stream.Position() <= limit) {
            int n = stream.Read(piece, 0, 4096);
            sum += piece[0];
            bytesRead += static_cast<size_t>(n);
        }
        sink = sum;
    });
}

// Random 64-byte reads at positions in [from, from + span) of the stream.
double RandomReadNs(const SharedBytes& cipher, std::int64_t from, std::int64_t span, int reads) {
    QStream stream(cipher, kKey);
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<std::int64_t> pos(from, from + span - 64 - 48);
    std::vector<std::int64_t> positions(static_cast<size_t>(reads));
    for (auto& p : positions) p = pos(rng);
    ByteArray piece(64);
    double seconds = BestSeconds(5, [&] {
        std::uint64_t sum = 0;
        for (std::int64_t p : positions) {
            stream.SetPosition(p);
            stream.Read(piece, 0, 64);
            sum += piece[7];
        }
        sink = sum;
    });
    return seconds * 1e9 / reads;
}

}  // namespace

int main() {
    const size_t mib = 1024 * 1024;
    SharedBytes cipher64 = Ciphertext(64 * mib);

    size_t bytesRead = 0;
    double streamSeconds = SequentialSeconds(cipher64, bytesRead);
    double streamMBs = static_cast<double>(bytesRead) / mib / streamSeconds;

    // One EVP update over the whole ciphertext into a buffer already touched.
    ByteArray out(cipher64->size());
    AesEcbDecryptor decryptor(kKey);
    double onePassSeconds = BestSeconds(5, [&] {
        decryptor.Decrypt(cipher64->data(), cipher64->size(), out.data());
        sink = out[0];
    });
    double onePassMBs = static_cast<double>(cipher64->size()) / mib / onePassSeconds;
    std::printf("qstream_sequential_4k_read_64mib: %.0f MiB/s; anchor openssl_one_pass_decrypt_64mib: %.0f MiB/s; "
                "ratio %.2f (goal >= 0.5)\n",
                streamMBs, onePassMBs, streamMBs / onePassMBs);
    cipher64.reset();
    out = ByteArray();

    const int reads = 2'000'000;
    const std::int64_t span = static_cast<std::int64_t>(mib);
    SharedBytes small = Ciphertext(1 * mib);
    double smallNs = RandomReadNs(small, 0, static_cast<std::int64_t>(small->size()), reads);
    small.reset();
    SharedBytes large = Ciphertext(256 * mib);
    const std::int64_t largeSize = static_cast<std::int64_t>(large->size());
    // The same amount of memory touched, at the far end of a large stream:
    // the read itself does not depend on where it is or how long the stream is.
    double tailNs = RandomReadNs(large, largeSize - span, span, reads);
    std::printf("qstream_random_64b_read_last_mib_of_256mib: %.1f ns/read; anchor qstream_random_64b_read_1mib: "
                "%.1f ns/read; ratio %.2f (goal <= 1.2)\n",
                tailNs, smallNs, tailNs / smallNs);
    // Spread over all 256 MiB, most reads miss the caches: memory latency shows.
    double wholeNs = RandomReadNs(large, 0, largeSize, reads);
    std::printf("qstream_random_64b_read_all_of_256mib: %.1f ns/read; anchor qstream_random_64b_read_1mib: "
                "%.1f ns/read; ratio %.2f (goal <= 1.2)\n",
                wholeNs, smallNs, wholeNs / smallNs);
    return 0;
}
