/*
 * Checks AES-ECB encryption and Base64 against the OpenSSL command line or fixed vectors. The
 * parameterised tests take pairs of key and size, have OpenSSL produce the ciphertext and require
 * the same bytes from the helper. They then give OpenSSL's ciphertext to the helper's decryption,
 * so that two matching errors cannot cancel out. The remaining tests cover refused keys, bad
 * padding, the string forms and the count of UTF-16 units.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "crypto/CryptoHelper.h"
#include "crypto/Errors.h"
#include "tests/host/OpenSsl.h"

using Quillan::Core::ByteArray;
using Quillan::Core::CryptographicException;
using Quillan::Core::CryptoHelper;
using Quillan::Core::FormatException;
using namespace testutil;

namespace {

const std::string kKey16 = "0123456789abcdef";
const std::string kKey24 = "0123456789abcdefGHIJKLMN";
const std::string kKey32 = "0123456789abcdefGHIJKLMNopqrstuv";
// 12 characters, 16 UTF-8 bytes: the key's bytes pick the cipher.
const std::string kKeyUtf8 = "钥匙abcdefghij";

class AesVectors : public ::testing::TestWithParam<std::tuple<std::string, size_t>> {};

TEST_P(AesVectors, PaddedMatchesOpenSslBothWays) {
    auto [key, size] = GetParam();
    ByteArray plain = Pattern(size, static_cast<unsigned>(size + key.size()));
    ByteArray expected = OpenSslEnc(plain, key, false, true);
    ByteArray cipher = CryptoHelper::AesEncrypt(plain, key);
    // PKCS#7 adds at least one byte, so 16 bytes become 32, 0 become 16 and 100 become 112.
    EXPECT_EQ(cipher.size(), 16 * (size / 16 + 1));
    EXPECT_EQ(Hex(cipher), Hex(expected));
    EXPECT_EQ(CryptoHelper::AesDecrypt(expected, key), plain);
}

TEST_P(AesVectors, UnpaddedMatchesOpenSslOnWholeBlocks) {
    auto [key, size] = GetParam();
    // Rounds down to whole blocks: 100 gives 96, while 0, 1 and 15 give empty input, which has to
    // yield empty output.
    ByteArray plain = Pattern(size / 16 * 16, 7);
    ByteArray expected = OpenSslEnc(plain, key, false, false);
    EXPECT_EQ(Hex(CryptoHelper::AesEncryptWithNoPadding(plain, key)), Hex(expected));
    EXPECT_EQ(CryptoHelper::AesDecryptWithNoPadding(expected, key), plain);
}

// Four keys times six sizes, 24 pairs for each of the two tests above. The sizes sit on both sides
// of a block edge.
INSTANTIATE_TEST_SUITE_P(KeysAndSizes, AesVectors,
                         ::testing::Combine(::testing::Values(kKey16, kKey24, kKey32, kKeyUtf8),
                                            ::testing::Values(size_t{0}, size_t{1}, size_t{15}, size_t{16},
                                                              size_t{17}, size_t{100})));

TEST(CryptoHelper, RejectsKeysOfOtherLengthsWithoutNamingThem) {
    const std::string keys[] = {"", "short-key-15chr", "seventeen-chars-k", "0123456789abcdef0123456789abcdef0"};
    for (const auto& key : keys) {
        try {
            CryptoHelper::AesEncrypt(Bytes("data"), key);
            ADD_FAILURE() << "accepted a key of " << key.size() << " bytes";
        } catch (const CryptographicException& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(std::to_string(key.size()) + " bytes"), std::string::npos) << what;
            // An empty string is found in any text, so the leak check would fail for the empty
            // key.
            if (!key.empty()) {
                EXPECT_EQ(what.find(key), std::string::npos) << "the key leaked: " << what;
            }
        }
    }
}

TEST(CryptoHelper, BadPaddingAndPartialBlocksFail) {
    // A last block that decrypts to ...0x00 is not PKCS#7.
    ByteArray block(16, 0);
    // Encrypting without padding lets the test choose the last plaintext byte, which AesDecrypt
    // will take for the padding length.
    ByteArray badPadding = CryptoHelper::AesEncryptWithNoPadding(block, kKey16);
    EXPECT_THROW(CryptoHelper::AesDecrypt(badPadding, kKey16), CryptographicException);
    // Padding byte 0x11 (17) is larger than a block.
    ByteArray block17(16, 0x11);
    EXPECT_THROW(CryptoHelper::AesDecrypt(CryptoHelper::AesEncryptWithNoPadding(block17, kKey16), kKey16),
                 CryptographicException);
    EXPECT_THROW(CryptoHelper::AesDecryptWithNoPadding(ByteArray(17, 1), kKey16), CryptographicException);
    EXPECT_THROW(CryptoHelper::AesEncryptWithNoPadding(ByteArray(17, 1), kKey16), CryptographicException);
    // Padded ciphertext has at least one block, so empty input is an error and not an empty
    // plaintext.
    EXPECT_THROW(CryptoHelper::AesDecrypt(ByteArray(), kKey16), CryptographicException);
    EXPECT_THROW(CryptoHelper::AesDecrypt(ByteArray(20, 3), kKey16), CryptographicException);
}

TEST(CryptoHelper, StringFormsRoundTripAndMatchOpenSslBase64) {
    const std::string texts[] = {"", "plain ascii", "héllo wörld", "热更新脚本，全角标点！", "emoji 🎮 and ✓",
                                 std::string(100, 'x')};
    for (const auto& key : {kKey16, kKeyUtf8, kKey32}) {
        for (const auto& text : texts) {
            std::string encrypted = CryptoHelper::EncryptStr(text, key);
            ByteArray fromOpenSsl = OpenSslEnc(Bytes(text), key, false, true, true);
            EXPECT_EQ(encrypted, std::string(fromOpenSsl.begin(), fromOpenSsl.end())) << text;
            EXPECT_EQ(CryptoHelper::DecryptStr(encrypted, key), text);
        }
    }
}

TEST(CryptoHelper, Base64) {
    struct Case {
        std::string plain, encoded;
    };
    // Lengths 0 to 6 cover both padding forms and none. The last row has the bytes 0xff, 0xfe and
    // 0, and needs the explicit length 3 because a zero byte would end a plain C string.
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\0", 3), "//4A"}};
    for (const auto& c : cases) {
        ByteArray plain = Bytes(c.plain);
        EXPECT_EQ(CryptoHelper::ToBase64(plain.data(), plain.size()), c.encoded);
        EXPECT_EQ(CryptoHelper::FromBase64(c.encoded), plain);
    }
    EXPECT_EQ(CryptoHelper::FromBase64(" Zm9v\r\nYmFy "), Bytes("foobar"));
    // In turn: a length not divisible by 4, a character outside the alphabet, too much padding,
    // padding at the front, and a character after padding.
    for (const char* bad : {"Zm9", "Zm9v!A==", "Z===", "=m9v", "Zm=v"})
        EXPECT_THROW(CryptoHelper::FromBase64(bad), FormatException) << bad;
}

TEST(CryptoHelper, TextLengthCountsUtf16Units) {
    EXPECT_EQ(CryptoHelper::TextLength(""), 0u);
    EXPECT_EQ(CryptoHelper::TextLength("abc"), 3u);
    // Two characters of three bytes and ten of one make 16 bytes but 12 units. The emoji below
    // takes four bytes and a surrogate pair, so it counts 2.
    EXPECT_EQ(CryptoHelper::TextLength(kKeyUtf8), 12u);
    EXPECT_EQ(CryptoHelper::TextLength("🎮"), 2u);
}

}  // namespace
