// The memory functions.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "base/ny/ny.h"
#include "tests/ny/ny_test_buffers.h"

namespace {

using quillon::test::CanaryBuffer;

// Sizes around the 32-byte block and the 16-byte word-copy threshold.
const int64_t kSizes[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 96, 100, 255, 1000};

// Gives repeatable test bytes in which a misplaced copy shows. The i * 7 term alone would repeat
// after 256 bytes; adding i >> 3 makes the byte 256 places later differ by 32. The seed sets the
// first byte, for example 7 * 131 = 917, which is 149 modulo 256.
std::vector<unsigned char> pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed * 131 + i * 7 + (i >> 3));
  return v;
}

TEST(NyMemset, FillsWithTheLowByteOfTheValue) {
  for (int64_t n : kSizes) {
    // Bits above the low byte must be ignored: 0x1234 fills with 0x34, -1 with 0xFF and 0x7FFFFF00
    // with 0.
    for (int32_t value : {0, 0x5A, 0xFF, 0x1234, -1, 0x7FFFFF00}) {
      // Starting at offset 3 leaves 3 fill bytes before the range and 5 after it, so a stray write
      // close to the range is seen before it ever reaches a canary.
      CanaryBuffer buf(size_t(n) + 8);
      void* r = NyMemset(buf.data() + 3, value, n);
      EXPECT_EQ(r, buf.data() + 3);
      for (size_t i = 0; i < buf.size(); ++i) {
        const bool inside = i >= 3 && i < 3 + size_t(n);
        ASSERT_EQ(buf.bytes()[i], inside ? (unsigned char)(value & 0xFF) : 0xEE) << "n=" << n << " i=" << i;
      }
      EXPECT_TRUE(buf.canariesIntact()) << n;
    }
  }
}

TEST(NyMemset, CountBelowOneWritesNothing) {
  // The count is signed. Read as unsigned, -1 would become an enormous length instead of a request
  // to do nothing.
  for (int64_t n : {int64_t(0), int64_t(-1), int64_t(-32), INT64_MIN}) {
    CanaryBuffer buf(16);
    const auto before = buf.snapshot();
    EXPECT_EQ(NyMemset(buf.data(), 0x11, n), buf.data());
    EXPECT_EQ(buf.snapshot(), before) << n;
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyBzero, ZeroesCountBytes) {
  for (int64_t n : kSizes) {
    // One byte before the range and three after it must keep the fill value.
    CanaryBuffer buf(size_t(n) + 4);
    NyBzero(buf.data() + 1, int32_t(n));
    for (size_t i = 0; i < buf.size(); ++i) {
      const bool inside = i >= 1 && i < 1 + size_t(n);
      ASSERT_EQ(buf.bytes()[i], inside ? 0 : 0xEE) << "n=" << n << " i=" << i;
    }
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyBzero, NegativeCountWritesNothing) {
  for (int32_t n : {0, -1, -100, INT32_MIN}) {
    CanaryBuffer buf(16);
    const auto before = buf.snapshot();
    NyBzero(buf.data(), n);
    EXPECT_EQ(buf.snapshot(), before) << n;
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyMemcpy, CopiesAtEveryAlignment) {
  for (int64_t n : kSizes) {
    // The offsets pair up as 16 combinations, with source and destination equally aligned in some
    // and differently aligned in others, so a word-wise path cannot rely on both being aligned.
    for (size_t dOff : {0, 1, 3, 4}) {
      for (size_t sOff : {0, 1, 2, 4}) {
        // The source ends exactly at the last byte to be copied, with sOff unused bytes in front
        // of it.
        const auto src = pattern(size_t(n) + sOff, unsigned(n + dOff));
        CanaryBuffer buf(size_t(n) + dOff + 2);
        EXPECT_EQ(NyMemcpy(buf.data() + dOff, src.data() + sOff, n), buf.data() + dOff);
        for (size_t i = 0; i < buf.size(); ++i) {
          const bool inside = i >= dOff && i < dOff + size_t(n);
          // Destination byte i comes from source byte sOff + (i - dOff); everything else must
          // still hold the fill.
          ASSERT_EQ(buf.bytes()[i], inside ? src[sOff + i - dOff] : 0xEE) << n << " " << dOff << " " << sOff;
        }
        ASSERT_TRUE(buf.canariesIntact());
      }
    }
  }
}

TEST(NyMemcpy, CountBelowOneCopiesNothing) {
  const char src[8] = "abcdefg";
  for (int64_t n : {int64_t(0), int64_t(-1), int64_t(-1000)}) {
    CanaryBuffer buf(8);
    const auto before = buf.snapshot();
    EXPECT_EQ(NyMemcpy(buf.data(), src, n), buf.data());
    EXPECT_EQ(buf.snapshot(), before);
    EXPECT_TRUE(buf.canariesIntact());
  }
}

// Moving a block onto itself shifted up or down gives the same result as a copy
// through a separate buffer.
TEST(NyMemmove, OverlapMatchesCopyThroughSeparateBuffer) {
  for (int64_t n : kSizes) {
    // Shifts run past the 32-byte block size in both directions. The ranges overlap only while the
    // distance is below n, so small sizes also cover disjoint moves.
    for (int shift = -40; shift <= 40; ++shift) {
      // The margin must exceed the largest shift. With 48, the destination starts between offsets
      // 8 and 88 and ends at least 8 bytes before the end of the buffer.
      const size_t margin = 48;
      const size_t total = size_t(n) + 2 * margin;
      CanaryBuffer buf(total);
      const auto init = pattern(total, unsigned(n) + unsigned(shift + 100));
      std::memcpy(buf.data(), init.data(), total);
      std::vector<unsigned char> expected = init;
      const size_t srcOff = margin;
      const size_t dstOff = size_t(ptrdiff_t(margin) + shift);
      // The temporary copy is needed because std::copy does not allow a destination that starts
      // inside its source range.
      std::vector<unsigned char> tmp(init.begin() + ptrdiff_t(srcOff), init.begin() + ptrdiff_t(srcOff + size_t(n)));
      std::copy(tmp.begin(), tmp.end(), expected.begin() + ptrdiff_t(dstOff));

      EXPECT_EQ(NyMemmove(buf.data() + dstOff, buf.data() + srcOff, uint64_t(n)), buf.data() + dstOff);
      // Comparing the whole buffer also catches changes in the margins and in the part of the
      // source that the destination does not cover.
      ASSERT_EQ(buf.snapshot(), expected) << "n=" << n << " shift=" << shift;
      ASSERT_TRUE(buf.canariesIntact());
    }
  }
}

TEST(NyMemmove, DisjointAndZeroCount) {
  const auto src = pattern(100, 7);
  CanaryBuffer buf(100);
  NyMemmove(buf.data(), src.data(), 100);
  EXPECT_EQ(buf.snapshot(), src);
  CanaryBuffer empty(4);
  const auto before = empty.snapshot();
  // A zero count must still return the destination.
  EXPECT_EQ(NyMemmove(empty.data(), src.data(), 0), empty.data());
  EXPECT_EQ(empty.snapshot(), before);
  EXPECT_TRUE(buf.canariesIntact());
  EXPECT_TRUE(empty.canariesIntact());
}

TEST(NyMemcmp, Table) {
  struct Case {
    const char* a;
    const char* b;
    uint64_t n;
    // The exact difference of the first unequal bytes is expected, not just its sign. Bytes count
    // as unsigned: 0x80 against 0x01 gives 127, where signed chars would give a negative result.
    int32_t expected;
  };
  const Case cases[] = {
      {"abc", "abc", 3, 0},
      {"abc", "abd", 3, 'c' - 'd'},
      {"abd", "abc", 3, 'd' - 'c'},
      {"abc", "xyz", 0, 0},
      {"abc", "abd", 2, 0},
      {"\x80", "\x01", 1, 0x80 - 0x01},  // unsigned bytes
      {"\x01", "\xff", 1, 0x01 - 0xff},
      {"a\0b", "a\0c", 3, 'b' - 'c'},  // does not stop at zero bytes
  };
  for (const Case& c : cases) EXPECT_EQ(NyMemcmp(c.a, c.b, c.n), c.expected) << c.a << " " << c.b << " " << c.n;
}

}  // namespace

TEST(NyTruncate, TowardZeroAndSaturatingAtTheEnds) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    int32_t i32;
    int64_t i64;
    uint32_t u32;
  };
  // Values out of range clamp to the nearest limit, where a plain cast would be undefined, and NaN
  // gives 0. The row for 2^63 matters because INT64_MAX has no exact double and rounds up to 2^63,
  // so a "greater than" test against the converted limit would let that value through.
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {-0.9, 0, 0, 0},
      {2.9, 2, 2, 2},
      {-2.9, -2, -2, 0},
      {2147483647.9, INT32_MAX, 2147483647, 2147483647u},
      {2147483648.0, INT32_MAX, 2147483648, 2147483648u},
      {-2147483648.9, INT32_MIN, -2147483648, 0},
      {4294967296.0, INT32_MAX, 4294967296, UINT32_MAX},
      {1e20, INT32_MAX, INT64_MAX, UINT32_MAX},
      {1e300, INT32_MAX, INT64_MAX, UINT32_MAX},
      {-1e300, INT32_MIN, INT64_MIN, 0},
      {9223372036854775808.0, INT32_MAX, INT64_MAX, UINT32_MAX},
      {-9223372036854775808.0, INT32_MIN, INT64_MIN, 0},
      {inf, INT32_MAX, INT64_MAX, UINT32_MAX},
      {-inf, INT32_MIN, INT64_MIN, 0},
      {nan, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NyTruncate<int32_t>(c.value), c.i32) << c.value;
    EXPECT_EQ(NyTruncate<int64_t>(c.value), c.i64) << c.value;
    EXPECT_EQ(NyTruncate<uint32_t>(c.value), c.u32) << c.value;
  }
}
