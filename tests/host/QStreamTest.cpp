/*
 * Checks a read-only stream that decrypts AES-ECB ciphertext while it is read at chosen positions.
 * Make encrypts a pattern with OpenSSL, a QStream is laid over the whole array or a part of it,
 * and what it reads is compared with the pattern. A read decrypts a window of whole blocks and
 * fails if that window passes the end of the array, so a read that starts in the last block fails;
 * several tests turn on this rule. The start-up key source, the log route and the settings are
 * process-wide, so the fixture clears them after a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/Log.h"
#include "engine/Log.h"
#include "crypto/CryptoHelper.h"
#include "crypto/Errors.h"
#include "crypto/KeySettings.h"
#include "crypto/QStream.h"
#include "crypto/StreamLog.h"
#include "tests/host/OpenSsl.h"

using namespace Quillan::Core;
using namespace testutil;

namespace {

const std::string kKey = "0123456789abcdef";
const std::string kClosedLine = std::string(Log::kErrorTag) + "stream is closed";

// A stream over ciphertext made by the OpenSSL command line.
struct Encrypted {
    ByteArray plain;
    SharedBytes cipher;
};

// Returns the plaintext with its padded ciphertext, which is 16 * (plainSize / 16 + 1) bytes long:
// 48 gives 64 and 250 gives 256. The array is shared because QStream works on the caller's bytes
// without copying them.
Encrypted Make(size_t plainSize, const std::string& key = kKey, unsigned seed = 3) {
    Encrypted e{Pattern(plainSize, seed), nullptr};
    e.cipher = std::make_shared<ByteArray>(OpenSslEnc(e.plain, key, false, true));
    return e;
}

class QStreamTest : public ::testing::Test {
protected:
    // The route the script start-up sets for the streams' misuse lines.
    void SetUp() override {
        SetStartupKeySource(nullptr);
        // Sends misuse lines through the program log, where the capture below can count them.
        SetStreamErrorLog([](std::string_view text) { Log::PrintErrorText(text); });
    }
    void TearDown() override {
        SetStreamErrorLog(nullptr);
        SetStartupKeySource(nullptr);
        // Some tests change the default or assembly key; a leftover value would change which key
        // later streams use.
        KeySettings::Current() = KeySettings{};
    }
    virel::LogCapture log;
};

TEST_F(QStreamTest, ReadByteOverA64ByteCiphertext) {
    Encrypted e = Make(48);
    ASSERT_EQ(e.cipher->size(), 64u);
    QStream s(e.cipher, kKey);
    EXPECT_EQ(s.Length(), 64);
    // For one byte the window ends 32 bytes after the start of its block. From 32 to 47 that is
    // 64, which just fits; from 48 on it is 80 and the read throws. At 64 the stream is at its
    // end, which is answered with -1 and not with the window error.
    for (int pos = 0; pos <= 64; ++pos) {
        s.Seek(pos, SeekOrigin::Begin);
        if (pos < 48) {
            EXPECT_EQ(s.ReadByte(), e.plain[static_cast<size_t>(pos)]) << pos;
            EXPECT_EQ(s.Position(), pos + 1);
        } else if (pos < 64) {
            EXPECT_THROW(s.ReadByte(), ArgumentException) << pos;
        } else {
            EXPECT_EQ(s.ReadByte(), -1);
        }
    }
}

// Reads at (position, count) on a stream over [origin, origin+length) of a
// 256-byte ciphertext; the window is (position & ~15) + (count & ~15) + 32.
struct ReadCase {
    const char* name;
    // position counts from the start of the array, not from origin; count is what the caller asks
    // for.
    int origin, length, position, count;
    int expected;  // bytes read, or -1 when the window passes the buffer's end
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class QStreamReads : public QStreamTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(QStreamReads, WindowRule) {
    const ReadCase& c = GetParam();
    Encrypted e = Make(250);  // 256 bytes of ciphertext
    ASSERT_EQ(e.cipher->size(), 256u);
    QStream s(e.cipher, kKey, c.origin, c.length);
    s.SetPosition(c.position - c.origin);
    // Two filler bytes before and two after the target show a write outside it.
    ByteArray out(static_cast<size_t>(c.count) + 4, 0xEE);
    if (c.expected < 0) {
        EXPECT_THROW(s.Read(out, 2, c.count), ArgumentException);
        EXPECT_EQ(log.Count("passes the end"), 1u) << "the failure is logged once";
        EXPECT_EQ(s.Position(), c.position - c.origin) << "a failed read does not move";
        return;
    }
    ByteArray padded = e.plain;
    padded.resize(256, 6);  // PKCS#7: six bytes of 6
    ASSERT_EQ(s.Read(out, 2, c.count), c.expected);
    for (int i = 0; i < c.expected; ++i)
        ASSERT_EQ(out[static_cast<size_t>(2 + i)], padded[static_cast<size_t>(c.position + i)]) << i;
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[static_cast<size_t>(2 + c.expected)], 0xEE) << "nothing past n is written";
    EXPECT_EQ(s.Position(), c.position - c.origin + c.expected);
}

// Windows worked out for the 256-byte array, as position and count: 0 and 239 give 0 + 224 + 32 =
// 256, which fits; 16 and 224 give 272, which does not. 238 and 14 give 224 + 0 + 32 = 256, and
// the bytes read are twelve of plaintext and two of padding. 90 and 200 give 80 + 192 + 32 = 304
// and fail although only ten bytes remain, because the count is not cut down before the check; 90
// and 30 give 128 and return those ten.
INSTANTIATE_TEST_SUITE_P(
    Windows, QStreamReads,
    ::testing::Values(ReadCase{"TenAtFive", 0, 256, 5, 10, 10},
                      ReadCase{"WholeBlocksUpToTheLastButOne", 0, 256, 0, 224, 224},
                      ReadCase{"CountRoundedDown", 0, 256, 0, 239, 239},
                      ReadCase{"WindowPastEnd", 0, 256, 16, 224, -1},
                      ReadCase{"WholeStreamFails", 0, 256, 0, 256, -1},
                      ReadCase{"IntoPadding", 0, 256, 240, 6, -1},
                      ReadCase{"PaddingReadsAsPaddingBytes", 0, 256, 238, 14, 14},
                      ReadCase{"RemainingShorterThanCount", 0, 100, 90, 30, 10},
                      ReadCase{"WindowUsesFullCount", 0, 100, 90, 200, -1},
                      ReadCase{"OriginDoesNotShiftBlocks", 37, 100, 40, 20, 20},
                      ReadCase{"AtEndReadsNothing", 0, 100, 100, 50, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(QStreamTest, ReadOfTenAtFiveDecryptsOnlyBlocksZeroAndOne) {
    Encrypted e = Make(100);
    // Spoil block 2: a window of blocks 0 and 1 does not see it.
    auto spoiled = std::make_shared<ByteArray>(*e.cipher);
    // ECB decrypts each block by itself, so damage in block 2 cannot reach blocks 0 and 1.
    for (size_t i = 32; i < 48; ++i) (*spoiled)[i] ^= 0x5A;
    QStream s(spoiled, kKey);
    s.Seek(5, SeekOrigin::Begin);
    ByteArray out(10);
    ASSERT_EQ(s.Read(out, 0, 10), 10);
    EXPECT_EQ(out, ByteArray(e.plain.begin() + 5, e.plain.begin() + 15));
    // Spoiling block 1 changes bytes 16..: bytes 5..15 come from block 0 alone.
    for (size_t i = 16; i < 32; ++i) (*spoiled)[i] ^= 0x5A;
    // The stream holds the same array, so it sees the second change without being built again.
    s.Seek(5, SeekOrigin::Begin);
    ASSERT_EQ(s.Read(out, 0, 10), 10);
    EXPECT_EQ(ByteArray(out.begin(), out.begin() + 10), ByteArray(e.plain.begin() + 5, e.plain.begin() + 15));
    // Bytes 5 to 24 take in part of block 1. Damaged ciphertext still yields the full 20 bytes
    // without an error; only the content differs.
    EXPECT_EQ(s.GetBytesAt(5, 20).size(), 20u);
    EXPECT_NE(s.GetBytesAt(5, 20), ByteArray(e.plain.begin() + 5, e.plain.begin() + 25));
}

struct KeyCase {
    const char* name;
    std::string given;
    std::optional<std::string> startup;
    std::string expected;  // the key the stream decrypts with
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class QStreamKeys : public QStreamTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(QStreamKeys, FallbackChain) {
    const KeyCase& c = GetParam();
    auto startup = c.startup;
    SetStartupKeySource([startup] { return startup; });
    // The ciphertext is made with the expected key, so the comparison below holds only if the
    // stream picked that key.
    Encrypted e = Make(80, c.expected);
    QStream s(e.cipher, c.given);
    ByteArray out(40);
    ASSERT_EQ(s.Read(out, 0, 40), 40);
    EXPECT_EQ(out, ByteArray(e.plain.begin(), e.plain.begin() + 40));
}

const std::string kDefault(KeySettings::kDefaultStreamKey);
// The rule has three steps: the given key if it is long enough, else the start-up key if that is,
// else the default. 16 characters pass and 12 do not. The last row's key has 16 bytes and would be
// a valid AES-128 key, yet its 12 characters make it short.
INSTANTIATE_TEST_SUITE_P(
    Rule, QStreamKeys,
    ::testing::Values(KeyCase{"LongKeyUsedAsGiven", kKey, "startup-key-16ch", kKey},
                      KeyCase{"ShortKeyTakesStartupKey", "8charkey", "startup-key-16ch", "startup-key-16ch"},
                      KeyCase{"ShortStartupKeyGivesDefault", "8charkey", "8charkey", kDefault},
                      KeyCase{"NoStartupComponentGivesDefault", "8charkey", std::nullopt, kDefault},
                      KeyCase{"EmptyKeyGivesDefault", "", std::nullopt, kDefault},
                      KeyCase{"LongStartupKeyOf32", "", "0123456789abcdef0123456789abcdef",
                              "0123456789abcdef0123456789abcdef"},
                      // 12 characters (16 UTF-8 bytes) count as short.
                      KeyCase{"CharactersNotBytesCount", "钥匙abcdefghij", "startup-key-16ch", "startup-key-16ch"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(QStreamTest, DefaultKeyAndAssemblyKeyComeFromTheSettings) {
    // No start-up key is set yet, so the short key falls through to the changed default.
    KeySettings::Current().streamDefaultKey = "another-default!";
    Encrypted e = Make(40, "another-default!");
    QStream a(e.cipher, "short");
    EXPECT_EQ(a.GetBytesAt(0, 8), ByteArray(e.plain.begin(), e.plain.begin() + 8));
    // With the assembly key set, the start-up step now has an answer and goes before the default,
    // which is still changed.
    KeySettings::Current().assemblyKey = "assembly-key-16c";
    Encrypted f = Make(40, "assembly-key-16c");
    QStream b(f.cipher, "short");
    EXPECT_EQ(b.GetBytesAt(0, 8), ByteArray(f.plain.begin(), f.plain.begin() + 8));
}

TEST_F(QStreamTest, LongKeyOfBadLengthFailsAtTheFirstReadAndIsLogged) {
    Encrypted e = Make(80);
    // Twenty characters are enough for the key to be taken as given, so there is no fallback, but
    // AES has no such size. The constructor accepts it and the first read reports it.
    QStream s(e.cipher, "a-twenty-char-key-xx");
    ByteArray out(10);
    EXPECT_THROW(s.Read(out, 0, 10), CryptographicException);
    EXPECT_EQ(log.Count("not a valid size"), 1u);
    EXPECT_EQ(log.Count("a-twenty-char-key-xx"), 0u) << "no key in the log";
    EXPECT_THROW(s.ReadByte(), CryptographicException);
}

TEST_F(QStreamTest, EncryptedOffReturnsBufferBytesWithoutTheCipher) {
    auto raw = std::make_shared<ByteArray>(Pattern(70));
    QStream s(raw, "a-twenty-char-key-xx");  // any decrypting read would fail
    // Without decryption neither whole blocks nor the window rule apply: 70 bytes can be read to
    // the last one.
    s.SetEncrypted(false);
    EXPECT_FALSE(s.Encrypted());
    ByteArray out(70);
    EXPECT_EQ(s.Read(out, 0, 70), 70);
    EXPECT_EQ(out, *raw);
    s.Seek(3, SeekOrigin::Begin);
    EXPECT_EQ(s.ReadByte(), (*raw)[3]);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(QStreamTest, WriteIsNotSupported) {
    Encrypted e = Make(20);
    QStream s(e.cipher, kKey, true);
    EXPECT_FALSE(s.CanWrite());
    ByteArray data(4);
    try {
        s.Write(&data, 0, 4);
        FAIL();
    } catch (const NotSupportedException& ex) {
        EXPECT_STREQ(ex.what(), "QStream does not support write method!");
    }
}

TEST_F(QStreamTest, AfterDisposeEveryCallLogsAndStillWorks) {
    Encrypted e = Make(60);
    QStream s(e.cipher, kKey);
    // Dispose turns CanRead and CanSeek off but keeps the bytes and the key: the later calls
    // tested here log one line each and still do their work.
    s.Dispose(true);
    EXPECT_FALSE(s.CanRead());
    EXPECT_FALSE(s.CanSeek());
    ByteArray out(10);
    EXPECT_EQ(s.Read(out, 0, 10), 10);
    EXPECT_EQ(out, ByteArray(e.plain.begin(), e.plain.begin() + 10));
    EXPECT_EQ(log.Count("stream is closed"), 1u);
    EXPECT_EQ(s.Read(out, 0, 10), 10);
    EXPECT_EQ(log.Count("stream is closed"), 2u);
    log.Clear();
    s.ReadByte();
    s.Seek(0, SeekOrigin::Begin);
    (void)s.Length();
    (void)s.Position();
    (void)s.Capacity();
    s.SetPosition(1);
    EXPECT_EQ(log.Texts(), std::vector<std::string>(6, kClosedLine));
    log.Clear();
    s.SetCapacity(s.Capacity());
    EXPECT_EQ(log.Texts(), std::vector<std::string>(2, kClosedLine)) << "Capacity, then its setter: one line each";
    EXPECT_EQ(log.Lines()[0].level, virel::LogLevel::Error);
}

TEST_F(QStreamTest, SeekAndPosition) {
    Encrypted e = Make(40);  // 48 bytes
    QStream s(e.cipher, kKey);
    try {
        s.Seek(-1, SeekOrigin::Begin);
        FAIL();
    } catch (const IOException& ex) {
        EXPECT_STREQ(ex.what(), "offset < 0 from the beginning of stream is invalid");
    }
    EXPECT_EQ(s.Seek(0, SeekOrigin::End), 48);
    EXPECT_EQ(s.Position(), s.Length());
    ByteArray out(8);
    EXPECT_EQ(s.Read(out, 0, 8), 0);
    EXPECT_EQ(s.Seek(-8, SeekOrigin::Current), 40);
    // A seek past the end is kept as the position; reads there answer 0 or -1, as they do at the
    // end.
    EXPECT_EQ(s.Seek(100, SeekOrigin::Begin), 100) << "past the end is allowed";
    EXPECT_EQ(s.Read(out, 0, 8), 0);
    EXPECT_EQ(s.ReadByte(), -1);

    struct Bad {
        std::int64_t offset;
        SeekOrigin loc;
        std::string message;
    };
    // Both land one byte before the start: 48 - 49 and 100 - 101. The second also needs the failed
    // first seek to have left the position at 100.
    const Bad bad[] = {{-49, SeekOrigin::End, "offset is before the stream which is invalid"},
                       {-101, SeekOrigin::Current, "offset is before the stream which is invalid"}};
    for (const auto& b : bad) {
        try {
            s.Seek(b.offset, b.loc);
            ADD_FAILURE() << b.offset;
        } catch (const IOException& ex) {
            EXPECT_EQ(ex.what(), b.message);
        }
    }
    try {
        // 2^31, one more than a 32-bit signed int holds; the argument is 64 bits wide, so the
        // stream has to check the range itself.
        s.Seek(2147483648LL, SeekOrigin::Begin);
        FAIL();
    } catch (const ArgumentOutOfRangeException& ex) {
        EXPECT_EQ(ex.paramName(), "offset");
        EXPECT_EQ(ex.message(), "offset > stream length is invalid");
    }
    try {
        s.Seek(0, static_cast<SeekOrigin>(7));
        FAIL();
    } catch (const ArgumentException& ex) {
        EXPECT_EQ(ex.message(), "invalid seek origin");
    }
    struct BadPosition {
        std::int64_t value;
        std::string message;
    };
    for (const auto& b : {BadPosition{-1, "value < 0 is invalid"},
                          BadPosition{2147483648LL, "value > stream length is invalid"}}) {
        try {
            s.SetPosition(b.value);
            ADD_FAILURE() << b.value;
        } catch (const ArgumentOutOfRangeException& ex) {
            EXPECT_EQ(ex.paramName(), "value");
            EXPECT_EQ(ex.message(), b.message);
        }
    }
}

TEST_F(QStreamTest, SeekCountsFromTheOriginButAnswersBufferPositions) {
    Encrypted e = Make(100);
    // The part covers array positions 20 to 79. Seek(5) answers 20 + 5 = 25 while Position gives
    // 5. After one byte the array position is 26, so -7 would reach 19, before the origin; -60
    // from the end at 80 gives 20.
    QStream s(e.cipher, kKey, 20, 60);
    EXPECT_EQ(s.Length(), 60);
    EXPECT_EQ(s.Seek(5, SeekOrigin::Begin), 25);
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.ReadByte(), e.plain[25]);
    EXPECT_THROW(s.Seek(-7, SeekOrigin::Current), IOException);
    EXPECT_EQ(s.Seek(-60, SeekOrigin::End), 20);
}

TEST_F(QStreamTest, ReadArgumentErrors) {
    Encrypted e = Make(40);
    QStream s(e.cipher, kKey);
    ByteArray out(10);
    struct Case {
        ByteArray* buffer;
        int offset, count;
        std::string param, message;
    };
    const Case cases[] = {{nullptr, 0, 1, "buffer", "buffer == null"},
                          {&out, -1, 1, "offset", "offset < 0"},
                          {&out, 0, -1, "count", "count < 0"},
                          {&out, 4, 7, "", "invalid buffer length"}};
    for (const auto& c : cases) {
        try {
            s.Read(c.buffer, c.offset, c.count);
            ADD_FAILURE() << c.message;
        } catch (const ArgumentNullException& ex) {
            EXPECT_EQ(c.message, "buffer == null");
            EXPECT_EQ(ex.paramName(), c.param);
            EXPECT_EQ(ex.message(), c.message);
        } catch (const ArgumentOutOfRangeException& ex) {
            EXPECT_EQ(ex.paramName(), c.param);
            EXPECT_EQ(ex.message(), c.message);
        } catch (const ArgumentException& ex) {
            // ArgumentException is caught last so that a null or range error reaches its own
            // handler first. The message check here accepts a plain ArgumentException only for the
            // row where 4 + 7 passes the ten bytes of the buffer.
            EXPECT_EQ(c.message, "invalid buffer length");
            EXPECT_EQ(ex.message(), c.message);
        }
    }
    EXPECT_EQ(s.Position(), 0);
}

TEST_F(QStreamTest, ConstructorChecksItsArguments) {
    auto bytes = std::make_shared<ByteArray>(32);
    EXPECT_THROW(QStream(nullptr, kKey), ArgumentNullException);
    EXPECT_THROW(QStream(bytes, kKey, -1, 4), ArgumentOutOfRangeException);
    EXPECT_THROW(QStream(bytes, kKey, 0, -4), ArgumentOutOfRangeException);
    // 30 + 4 passes the 32 bytes; 28 + 4 ends exactly on them and is allowed.
    EXPECT_THROW(QStream(bytes, kKey, 30, 4), ArgumentException);
    EXPECT_NO_THROW(QStream(bytes, kKey, 28, 4));
}

TEST_F(QStreamTest, BufferAccessLengthAndCapacity) {
    Encrypted e = Make(40);
    QStream hidden(e.cipher, kKey);
    EXPECT_THROW(hidden.GetBuffer(), UnauthorizedAccessException);
    ArraySegment seg;
    EXPECT_FALSE(hidden.TryGetBuffer(seg));
    EXPECT_EQ(seg.array, nullptr);
    EXPECT_EQ(hidden.ToArray(), *e.cipher) << "ToArray gives ciphertext";

    // The part runs from 16 to 40 of a 48-byte array. The capacity is that part's 24 bytes, not
    // the 32 up to the array's end.
    QStream visible(e.cipher, kKey, 16, 24, true);
    EXPECT_EQ(visible.GetBuffer(), e.cipher) << "the caller's array, not a copy";
    ASSERT_TRUE(visible.TryGetBuffer(seg));
    EXPECT_EQ(seg.offset, 16);
    EXPECT_EQ(seg.count, 24);
    EXPECT_EQ(visible.ToArray(), ByteArray(e.cipher->begin() + 16, e.cipher->begin() + 40));
    EXPECT_EQ(visible.Capacity(), 24);

    visible.SetCapacity(24);
    EXPECT_TRUE(log.Lines().empty());
    // A value above the capacity is logged and ignored, while the smaller one further down throws.
    visible.SetCapacity(30);
    EXPECT_EQ(log.Count("QStream is not expandable"), 1u);
    EXPECT_EQ(visible.Capacity(), 24);
    try {
        visible.SetCapacity(10);
        FAIL();
    } catch (const ArgumentOutOfRangeException& ex) {
        EXPECT_EQ(ex.message(), "value < capcacity is invalid");
    }
}

TEST_F(QStreamTest, SetLength) {
    auto bytes = std::make_shared<ByteArray>(Pattern(64));
    QStream s(bytes, kKey, 0, 64);
    s.Seek(60, SeekOrigin::Begin);
    s.SetLength(40);
    EXPECT_EQ(s.Length(), 40);
    EXPECT_EQ(s.Position(), 40) << "pulled back to the new end";
    // Taken after the shrink, to show that growing to 50 zeroes bytes 40 to 49 and leaves byte 50
    // alone.
    ByteArray before = *bytes;
    s.SetLength(50);  // grows within the capacity: the new bytes are zeroed
    EXPECT_EQ(s.Length(), 50);
    for (size_t i = 40; i < 50; ++i) EXPECT_EQ((*bytes)[i], 0) << i;
    EXPECT_EQ((*bytes)[50], before[50]);
    s.SetLength(65);
    EXPECT_EQ(log.Count("QStream is not expandable"), 1u);
    EXPECT_EQ(s.Length(), 50);
    struct Bad {
        std::int64_t value;
        std::string message;
    };
    for (const auto& b : {Bad{-1, "value does not fit the length (out of range)"},
                          Bad{2147483648LL, "value does not fit the length (out of range)"}}) {
        try {
            s.SetLength(b.value);
            ADD_FAILURE();
        } catch (const ArgumentOutOfRangeException& ex) {
            EXPECT_EQ(ex.message(), b.message);
        }
    }
    QStream offset(bytes, kKey, 10, 20);
    try {
        // The value fits an int by itself, but 2147483642 plus the origin of 10 does not, so this
        // gets a message of its own.
        offset.SetLength(2147483647LL - 5);
        FAIL();
    } catch (const ArgumentOutOfRangeException& ex) {
        EXPECT_EQ(ex.message(), "value is too big");
    }
}

TEST_F(QStreamTest, RawHelpers) {
    auto bytes = std::make_shared<ByteArray>(ByteArray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The part runs from index 2 up to 9. InternalGetOriginAndLength answers that end, 9, as its
    // length, not the 7 given here.
    QStream s(bytes, kKey, 2, 7);
    int origin = 0, length = 0;
    s.InternalGetOriginAndLength(origin, length);
    EXPECT_EQ(origin, 2);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(s.InternalGetBuffer(), bytes);
    // Takes bytes 3, 4, 5 and 6 at indexes 2 to 5, lowest first and without decryption.
    EXPECT_EQ(s.InternalReadInt32(), 0x06050403);
    EXPECT_EQ(s.InternalGetPosition(), 6);
    EXPECT_EQ(s.InternalEmulateRead(2), 2);
    EXPECT_EQ(s.InternalEmulateRead(-3), 0);
    // The position is 8 after the skip of two, and the negative skip moved nothing. With one byte
    // left instead of four, the call goes to the end and logs, and does not throw.
    EXPECT_EQ(s.InternalReadInt32(), 9) << "only byte 9 is left";
    EXPECT_EQ(s.InternalGetPosition(), 9);
    EXPECT_EQ(log.Count("end of file"), 1u);
    EXPECT_EQ(s.InternalEmulateRead(5), 0);
    EXPECT_TRUE(QStream::CompareArray(ByteArray{1, 2}, ByteArray{1, 2}));
    EXPECT_FALSE(QStream::CompareArray(ByteArray{1, 2}, ByteArray{1, 2, 3}));
}

TEST_F(QStreamTest, ReadingInPiecesOfMaxReadCountYieldsAllButTheLastBlock) {
    struct Case {
        size_t plain;
        int piece;
    };
    // For 5000 bytes the ciphertext has 5008, so reading stops at 4992 and the final 8 plaintext
    // bytes are not delivered. For 0 bytes there is just the padding block and the loop reads
    // nothing.
    for (const Case& c : {Case{4992, 123}, Case{4992, 65536}, Case{512, 16}, Case{5000, 4096}, Case{16, 1},
                          Case{0, 8}}) {
        Encrypted e = Make(c.plain);
        QStream s(e.cipher, kKey);
        ByteArray got;
        ByteArray piece(static_cast<size_t>(c.piece));
        // MaxReadCount gives a count that Read will accept at this position, and 0 once just the
        // last block is left, which ends the loop. Asking for a large piece near the end without
        // it would push the window past the array and throw.
        for (int count; (count = std::min(s.MaxReadCount(), c.piece)) > 0;) {
            int n = s.Read(piece, 0, count);
            ASSERT_EQ(n, count) << "position " << s.Position();
            got.insert(got.end(), piece.begin(), piece.begin() + n);
        }
        // Whole blocks of plaintext come out whole; otherwise its last partial block stays out of reach.
        ByteArray expected(e.plain.begin(), e.plain.begin() + static_cast<long>(c.plain / 16 * 16));
        EXPECT_EQ(got, expected) << c.plain << " in pieces of " << c.piece;
        EXPECT_EQ(s.Position(), static_cast<std::int64_t>(e.cipher->size()) - 16);
    }
}

TEST_F(QStreamTest, AnAssemblyBuiltByMcsReadsBackWholeInPieces) {
    auto dir = TempDir();
    WriteFile(dir / "Program.cs", std::string("namespace HotUpdateScripts { public static class Program {"
                                              " public static void RunGame() {} } }\n"));
    Result built = testutil::Run("mcs -target:library -out:" + (dir / "Program.dll").string() + " " +
                       (dir / "Program.cs").string());
    ASSERT_EQ(built.status, 0) << built.err;
    ByteArray image = ReadBytes(dir / "Program.dll");
    // 512 is a multiple of 16, so padding fills a block of its own and the last block, which this
    // loop does not reach, holds no byte of the image.
    ASSERT_EQ(image.size() % 512, 0u) << "a PE image ends on its file alignment";
    QStream s(std::make_shared<ByteArray>(CryptoHelper::AesEncrypt(image, kKey)), kKey);
    ByteArray got, piece(4096);
    for (int count; (count = std::min(s.MaxReadCount(), 4096)) > 0;) {
        int n = s.Read(piece, 0, count);
        got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
    EXPECT_EQ(got, image);
}

TEST_F(QStreamTest, MaxReadCountWithEncryptedOffIsWhatRemains) {
    auto raw = std::make_shared<ByteArray>(Pattern(50));
    QStream s(raw, kKey, 5, 40);
    s.SetEncrypted(false);
    // With decryption off no block is held back: the 40 bytes of the part count, not the 45 from
    // its start to the array's end.
    EXPECT_EQ(s.MaxReadCount(), 40);
    s.Seek(0, SeekOrigin::End);
    EXPECT_EQ(s.MaxReadCount(), 0);
}

}  // namespace

// Without the start-up's route (the crypt tool), a misuse line goes to
// standard error in the form the program log's default output gives it.
TEST_F(QStreamTest, WithoutARouteMisuseGoesToStandardError) {
    // SetUp installed a route; it is taken off so that the stream's own fallback is used.
    SetStreamErrorLog(nullptr);
    Encrypted e = Make(60);
    QStream s(e.cipher, kKey);
    s.Dispose(true);
    ::testing::internal::CaptureStderr();
    s.ReadByte();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: " + kClosedLine + "\n");
    // The line goes to one place: the program log must not have it too.
    EXPECT_TRUE(log.Texts().empty());
}
