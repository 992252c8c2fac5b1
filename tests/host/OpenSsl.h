/*
 * Runs shell commands and moves bytes between tests and files. OpenSslEnc writes its input to a
 * file, passes a command to Run and returns what openssl printed; Run sends the two output streams
 * to numbered files and reads them back with ReadText. These files share one directory per
 * process, and the static counters keep a call from overwriting the files of an earlier one.
 */
#pragma once
// Test vectors from the OpenSSL command line, computed while the test runs,
// and small file helpers for tests that drive real programs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "crypto/Stream.h"

namespace testutil {

using Quillan::Core::ByteArray;

inline std::filesystem::path TempDir() {
    // Made on the first call and reused. The process number keeps test programs running side by
    // side apart.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("quillan-host-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteFile(const std::filesystem::path& path, const ByteArray& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened reads as an empty string, with no error.
inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline ByteArray ReadBytes(const std::filesystem::path& path) {
    std::string s = ReadText(path);
    return ByteArray(s.begin(), s.end());
}

inline std::string Hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // unsigned char keeps bytes from 0x80 up positive; a negative value would index outside
    // digits. 0xAF gives a and f.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
inline std::string Hex(const ByteArray& bytes) { return Hex(std::string(bytes.begin(), bytes.end())); }

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs a shell command line, capturing standard output and error.
inline Result Run(const std::string& command) {
    static int n = 0;
    auto out = TempDir() / ("out" + std::to_string(++n));
    auto err = TempDir() / ("err" + std::to_string(n));
    int rc = std::system((command + " >" + out.string() + " 2>" + err.string()).c_str());
    return {WEXITSTATUS(rc), ReadText(out), ReadText(err)};
}

// `openssl enc` with an AES-ECB cipher chosen by the key's length.
inline ByteArray OpenSslEnc(const ByteArray& input, const std::string& key, bool decrypt, bool padding,
                            bool base64 = false) {
    static int n = 0;
    auto in = TempDir() / ("enc-in" + std::to_string(++n));
    WriteFile(in, input);
    // A 16-byte key gives aes-128-ecb. The key's length is not checked here: another size names a
    // cipher openssl does not have, and the EXPECT below reports it.
    std::string cmd = "openssl enc -aes-" + std::to_string(key.size() * 8) + "-ecb -K " + Hex(key) +
                      (decrypt ? " -d" : "") + (padding ? "" : " -nopad") + (base64 ? " -a -A" : "") +
                      " -in " + in.string();
    Result r = Run(cmd);
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.err;
    return ByteArray(r.out.begin(), r.out.end());
}

inline ByteArray Bytes(const std::string& s) { return ByteArray(s.begin(), s.end()); }

// Repeatable pseudo-random bytes: the same n and seed give the same array. The unsigned arithmetic
// wraps by definition, and bits 16 to 23 are taken because the low bits of such a generator repeat
// after short periods.
inline ByteArray Pattern(size_t n, unsigned seed = 1) {
    ByteArray b(n);
    unsigned x = seed;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

}  // namespace testutil
