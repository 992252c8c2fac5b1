/*
 * Checks the CRC-32, MD5 and integer-parsing helpers in two ways. Fixed inputs with known results
 * pin down the values and their text form, while random data is compared with Reference, which
 * goes through the lookup table by hand. Random inputs come from a size and a seed number, and
 * Bytes and Reference adapt strings to the pointer and span arguments the helpers take.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/update/TestSupport.h"
#include "update/Crc32.h"
#include "update/Utility.h"

namespace pravel {
namespace {

// The span points into s without copying it, so s must stay alive and unchanged while the span is
// in use.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// CalculateHash hands back the raw register; the complement here turns it into the finished CRC,
// as Compute returns it. A seed is passed in uninverted.
std::uint32_t Reference(const std::string& s, std::uint32_t seed = CRC32::DefaultSeed) {
    auto table = CRC32::InitializeTable(CRC32::DefaultPolynomial);
    return ~CRC32::CalculateHash(*table, seed, reinterpret_cast<const std::uint8_t*>(s.data()), 0, s.size());
}

struct KnownText {
    std::string input;
    std::string crc;
    std::string md5;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KnownText. Failures then name the input text.
void PrintTo(const KnownText& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class KnownTexts : public ::testing::TestWithParam<KnownText> {};

TEST_P(KnownTexts, GiveThePublishedDigests) {
    const auto& c = GetParam();
    EXPECT_EQ(Utility::GetCRC32Hash(std::string_view(c.input)), c.crc);
    EXPECT_EQ(Utility::GetCRC32Hash(Bytes(c.input)), c.crc);
    std::istringstream stream(c.input);
    EXPECT_EQ(Utility::GetCRC32Hash(stream), c.crc);
    EXPECT_EQ(Utility::GetMD5Hash(std::string_view(c.input)), c.md5);
    // The first stream has been read to its end by the CRC call, so MD5 needs a new one.
    std::istringstream stream2(c.input);
    EXPECT_EQ(Utility::GetMD5Hash(stream2), c.md5);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KnownTexts,
    ::testing::Values(KnownText{"", "00000000", "d47674ac2c7e54972b55dccb0338e717"},
                      KnownText{"abc", "352441c2", "900150983cd24fb0d6963f7d28e17f72"},
                      KnownText{"123456789", "cbf43926", "25f9e794323b453885f5181f1b624d0b"},
                      // CRC below 0x10000000 keeps its leading zeros.
                      KnownText{"The quick brown fox jumps over the lazy dog", "414fa339",
                                "9e107d9d372bb6826bd81d3542a419d6"}));

TEST(Crc32, LeadingZerosAreWritten) {
    EXPECT_EQ(Utility::CrcText(0x0000abcdu), "0000abcd");
    // The bytes must come most significant first for the hex text to read like the number; the
    // reverse order would give "04030201".
    EXPECT_EQ(Utility::ToHash(CRC32::UInt32ToBigEndianBytes(0x01020304u)), "01020304");
}

TEST(Crc32, FastPathMatchesTheTableForEveryLengthAndAlignment) {
    std::string data = testing::RandomBytes(4096 + 64, 7);
    for (std::size_t offset : {0u, 1u, 3u, 8u, 15u}) {
        // The furthest slice ends at 15 + 1100 = 1115, well inside the 4160 bytes, so substr never
        // shortens one.
        for (std::size_t len = 0; len <= 1100; ++len) {
            std::string slice = data.substr(offset, len);
            ASSERT_EQ(CRC32::Compute(Bytes(slice)), Reference(slice)) << "offset " << offset << " length " << len;
        }
    }
    std::string big = testing::RandomBytes(3 << 20, 11);
    EXPECT_EQ(CRC32::Compute(Bytes(big)), Reference(big)) << CRC32::FastPathName();
}

TEST(Crc32, FeedingInBlocksEqualsOneComputation) {
    std::string data = testing::RandomBytes(10000, 3);
    CRC32 crc;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    // The sizes cover an empty block and both sides of 64. They add up to 5289, leaving 4711 of
    // the 10000 bytes for the call after the loop.
    std::size_t blocks[] = {0, 1, 63, 64, 65, 1000, 4096};
    std::size_t at = 0;
    for (std::size_t b : blocks) {
        // The pointer stays at the start of the data and the offset moves; advancing both would
        // skip bytes.
        crc.HashCore(p, at, b);
        at += b;
    }
    crc.HashCore(p, at, data.size() - at);
    auto digest = crc.HashFinal();
    EXPECT_EQ(Utility::ToHash(digest), Utility::CrcText(Reference(data)));
    // Final resets the register, so the object can be reused.
    crc.HashCore(reinterpret_cast<const std::uint8_t*>("abc"), 0, 3);
    EXPECT_EQ(Utility::ToHash(crc.HashFinal()), "352441c2");
    EXPECT_EQ(CRC32::HashSize, 32);
}

TEST(Crc32, SeedsAndPolynomials) {
    std::string data = "123456789";
    EXPECT_EQ(CRC32::Compute(0x12345678u, Bytes(data)), Reference(data, 0x12345678u));
    // CRC-32C through a non-default polynomial: fresh table every time, same value.
    EXPECT_EQ(CRC32::Compute(0x82F63B78u, 0xFFFFFFFFu, Bytes(data)), 0xE3069283u);
    auto a = CRC32::InitializeTable(0x82F63B78u);
    auto b = CRC32::InitializeTable(0x82F63B78u);
    // Both tables are still held here, so different addresses prove separate objects, while the
    // next check shows equal contents.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(*a, *b);
    auto d1 = CRC32::InitializeTable(CRC32::DefaultPolynomial);
    auto d2 = CRC32::InitializeTable(CRC32::DefaultPolynomial);
    EXPECT_EQ(d1.get(), d2.get());
    // Two tables for the other polynomial were built just above, yet the expected count is 1, so
    // the counter must cover only the shared default table.
    EXPECT_EQ(CRC32::TableBuilds(), 1u);
    CRC32 custom(0x82F63B78u, 0xFFFFFFFFu);
    custom.HashCore(reinterpret_cast<const std::uint8_t*>(data.data()), 0, data.size());
    EXPECT_EQ(Utility::ToHash(custom.HashFinal()), "e3069283");
}

TEST(Crc32, FileDigestEqualsBufferDigest) {
    testing::TempDir dir;
    // The odd size means that reading in even-sized blocks ends with a partial block.
    std::string data = testing::RandomBytes(3'000'001, 5);
    testing::WriteFile(dir / "f", data);
    EXPECT_EQ(Utility::GetFileCRC32Hash(dir / "f"), Utility::CrcText(Reference(data)));
    EXPECT_THROW(Utility::GetFileCRC32Hash(dir / "missing"), std::exception);
}

TEST(Utility, VerifyIgnoresLetterCaseOnly) {
    EXPECT_TRUE(Utility::VerifyCrc32Hash("CBF43926", "cbf43926"));
    EXPECT_TRUE(Utility::VerifyMd5Hash("D41D8CD98F00B204E9800998ECF8427E", "d47674ac2c7e54972b55dccb0338e717"));
    EXPECT_FALSE(Utility::VerifyCrc32Hash("cbf43927", "cbf43926"));
    // A seven-digit prefix of the right digest must fail, so the lengths have to match too.
    EXPECT_FALSE(Utility::VerifyCrc32Hash("cbf4392", "cbf43926"));
}

struct IntCase {
    const char* text;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
};
void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IntParsing : public ::testing::TestWithParam<IntCase> {};

// Each text goes through all three widths, and a width that cannot hold the value gives 0 rather
// than a clamped or wrapped number.
TEST_P(IntParsing, GivesTheValueOrZero) {
    const auto& c = GetParam();
    EXPECT_EQ(StringExtension::IntValue(c.text), c.i32) << c.text;
    EXPECT_EQ(StringExtension::UIntValue(c.text), c.u32) << c.text;
    EXPECT_EQ(StringExtension::Int64Value(c.text), c.i64) << c.text;
}

// The limits are tested per width: 2147483648 is one above the signed 32-bit maximum, so only
// IntValue gives 0, and 4294967296 is one above the unsigned maximum, so only Int64Value keeps it.
// Outer spaces and one leading sign are accepted, but trailing letters or a second sign give 0 for
// the whole text.
INSTANTIATE_TEST_SUITE_P(Texts, IntParsing,
                         ::testing::Values(IntCase{"42", 42, 42, 42}, IntCase{"  -7 ", -7, 0, -7},
                                           IntCase{"+5", 5, 5, 5}, IntCase{"", 0, 0, 0},
                                           IntCase{"abc", 0, 0, 0}, IntCase{"12x", 0, 0, 0},
                                           IntCase{"2147483647", 2147483647, 2147483647u, 2147483647},
                                           IntCase{"2147483648", 0, 2147483648u, 2147483648},
                                           IntCase{"4294967296", 0, 0, 4294967296},
                                           IntCase{"99999999999999999999", 0, 0, 0},
                                           IntCase{"+-1", 0, 0, 0}));

}  // namespace
}  // namespace pravel
