/*
 * Checks a stream over a fixed byte array, which is read-only unless asked otherwise. The tests go
 * through short reads, seeks, argument errors, use after Dispose, and writes that have to stay
 * inside the length.
 */
#include <gtest/gtest.h>

#include "crypto/Errors.h"
#include "crypto/Stream.h"

using namespace Quillan::Core;

namespace {

TEST(MemoryStream, ReadsSeeksAndStaysWithinItsArray) {
    MemoryStream s(ByteArray{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_FALSE(s.CanWrite());
    ByteArray out(4);
    EXPECT_EQ(s.Read(out, 0, 4), 4);
    EXPECT_EQ(out, (ByteArray{1, 2, 3, 4}));
    EXPECT_EQ(s.Seek(-2, SeekOrigin::End), 8);
    // Two bytes remain at position 8, so the read is short and fills out[1] and out[2]; out[0] and
    // out[3] keep their old values.
    EXPECT_EQ(s.Read(out, 1, 3), 2);
    EXPECT_EQ(out, (ByteArray{1, 9, 10, 4}));
    EXPECT_EQ(s.ReadByte(), -1);
    s.SetPosition(3);
    EXPECT_EQ(s.ReadToEnd(3), (ByteArray{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), IOException);
    EXPECT_THROW(s.Read(nullptr, 0, 1), ArgumentNullException);
    EXPECT_THROW(s.Read(out, 2, 3), ArgumentException);
    EXPECT_THROW(s.Write(&out, 0, 1), NotSupportedException);
    s.Dispose();
    EXPECT_FALSE(s.CanRead());
    EXPECT_THROW(s.ReadByte(), IOException);
}

TEST(MemoryStream, WritableWithinItsLength) {
    MemoryStream s(ByteArray(6, 0), true);
    ByteArray data{7, 8, 9};
    s.Seek(2, SeekOrigin::Begin);
    s.Write(&data, 0, 3);
    EXPECT_EQ(s.bytes(), (ByteArray{0, 0, 7, 8, 9, 0}));
    // The first write left the position at 5, and 5 + 3 passes the length of 6.
    EXPECT_THROW(s.Write(&data, 0, 3), NotSupportedException) << "it never grows";
    s.SetLength(3);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.Position(), 3);
    // The length can shrink but not grow back, though the array began with six bytes.
    EXPECT_THROW(s.SetLength(4), NotSupportedException);
}

}  // namespace
