// The copy-up: packing, the generic converter against a per-pixel model, the fast
// paths against the generic converter, scaling, and the rectangle copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/surface/surface_platform.h"
#include "tests/surface/copyup_test_support.h"

namespace quillon::test {
namespace {

// The second row is the first plus 1024, with red and blue exchanged: {255, 128, 64} packs to
// 0xFFFF8040 as 1093 and to 0xFF4080FF as 2117.
constexpr uint32_t kAllTypes[] = {1057, 1058, 1059, 1062, 1077, 1092, 1093, 1095,
                                  2081, 2082, 2083, 2086, 2101, 2116, 2117, 2119};

TEST(CopyupPixels, PacksEachLayout) {
  struct Case {
    uint32_t type;
    Rgb c;
    uint32_t packed;
  };
  // For 1058, red 255 >> 3 = 31 goes to bit 11, green 128 >> 2 = 32 to bit 5 and blue 64 >> 3 = 8
  // to bit 0: 0xF800 + 0x400 + 8 = 0xFC08. Bits that carry no colour have a value fixed by the
  // type: 1059 sets its top bit, 1057 and 1062 leave theirs 0. The last three types are not
  // accepted and pack to 0.
  const Case cases[] = {
      {1058, {255, 128, 64}, 0xFC08},       {1093, {255, 128, 64}, 0xFFFF8040}, {1059, {255, 128, 64}, 0xFE08},
      {1095, {255, 128, 64}, 0xFF8040FF},   {1062, {255, 255, 255}, 0xFFFE},    {2117, {255, 128, 64}, 0xFF4080FF},
      {1057, {255, 255, 255}, 0x0FFF},      {1092, {255, 255, 255}, 0xFF03FFFF}, {1077, {255, 128, 64}, 0xFFFF8040},
      {2082, {255, 0, 0}, 0x001F},          {2119, {1, 2, 3}, 0x030201FF},      {2086, {0, 0, 255}, 0xF800},
      {0x22, {255, 255, 255}, 0},           {0x400 | 0x28, {9, 9, 9}, 0},       {0x420, {9, 9, 9}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(qmoCopyupConvertRGB(c.type, c.c.r, c.c.g, c.c.b), c.packed) << c.type;
}

TEST(CopyupPixels, UnpacksWithLowBitsZeroAndLeavesOutputsForUnknownTypes) {
  uint8_t r = 1, g = 1, b = 1;
  // Fields are shifted up, not stretched to the full range: 31 << 3 = 0xF8 and 63 << 2 = 0xFC, so
  // white does not come back as 0xFF.
  qmoCopyupGetRGB(1058, 0xFFFF, &r, &g, &b);
  EXPECT_EQ((uint32_t(r) << 16) | (g << 8) | b, 0xF8FCF8u);
  qmoCopyupGetRGB(1057, 0xFFFF, &r, &g, &b);
  EXPECT_EQ((uint32_t(r) << 16) | (g << 8) | b, 0xF0F0F0u);
  qmoCopyupGetRGB(2083, 0x7C00, &r, &g, &b);  // BGR: the high field is blue
  EXPECT_EQ((uint32_t(r) << 16) | (g << 8) | b, 0x0000F8u);
  // A type that is not accepted must leave all three outputs at 7, hence the sum of 21.
  r = g = b = 7;
  qmoCopyupGetRGB(0x22, 0xFFFF, &r, &g, &b);
  qmoCopyupGetRGB(0x408, 0xFFFF, &r, &g, &b);
  EXPECT_EQ(r + g + b, 21);
}

TEST(CopyupPixels, EveryTypeAgreesWithTheModel) {
  // The fixed seed gives the same colours on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (uint32_t type : kAllTypes) {
    for (int i = 0; i < 200; ++i) {
      const Rgb c{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      const uint32_t v = qmoCopyupConvertRGB(type, c.r, c.g, c.b);
      ASSERT_EQ(v, refPack(type, c)) << type;
      Rgb out{};
      // The first xor clears the bits that are set even in black; the second puts noise into the
      // bits that are 0 even in white. For 1057 white is 0x0FFF, so the noise lands in bits 12 and
      // up, and the colour read must still be that of the plain v.
      qmoCopyupGetRGB(type, v ^ refPack(type, {0, 0, 0}) ^ (rng() & ~refPack(type, {255, 255, 255})), &out.r, &out.g,
                      &out.b);  // fixed and spare bits are ignored
      const Rgb want = refUnpack(type, v);
      ASSERT_TRUE(out.r == want.r && out.g == want.g && out.b == want.b) << type;
    }
  }
}

// Every pair of accepted types in each rotation, on odd sizes with padded rows.
TEST(CopyupGeneric, EveryTypePairAndRotationMatchesTheModel) {
  const uint32_t w = 5, h = 3;
  for (uint32_t from : kAllTypes) {
    TestSurface src(w, h, from, 3);
    src.randomise(from);
    for (uint32_t to : kAllTypes) {
      for (uint32_t rot = 0; rot < 4; ++rot) {
        const bool quarter = rot & 1;
        // A quarter turn exchanges the sides: the 5x3 source needs a 3x5 destination.
        TestSurface dst(quarter ? h : w, quarter ? w : h, to, 1);
        ASSERT_EQ(qmoDoCopyupGeneric(src.info(), dst.info(), rot), 0);
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) {
            uint32_t X, Y;
            refMap(rot, w, h, x, y, X, Y);
            ASSERT_EQ(dst.get(X, Y), refConvert(from, to, src.get(x, y)))
                << from << "->" << to << " rot " << rot << " at " << x << "," << y;
          }
        // Row padding is never written.
        const uint32_t pad = dst.info()->pitch - dst.info()->width * refBytes(to);
        // Looks at the last byte of each row's pitch, which must still hold the fill; the last row
        // is left out.
        for (uint32_t y = 0; y + 1 < dst.info()->height; ++y)
          ASSERT_EQ(*(dst.at(dst.info()->width - 1, y) + refBytes(to) + pad - 1), 0xA5);
      }
    }
  }
}

TEST(CopyupGeneric, SameFormatCopyIsExactAndKeepsPadding) {
  for (uint32_t pad : {0u, 2u}) {
    TestSurface src(7, 4, 1077, pad, 0x11), dst(7, 4, 1077, pad);
    src.randomise(3);
    qmoDoCopyup(src.info(), dst.info(), 0);
    if (pad == 0) {
      EXPECT_EQ(dst.bytes(), src.bytes());
    } else {
      for (uint32_t y = 0; y < 4; ++y) {
        // 21 bytes are the 7 pixels of a row at 3 bytes each; the byte after them is the first of
        // the padding. Without padding the whole buffers can be compared instead, as above.
        EXPECT_EQ(std::memcmp(dst.at(0, y), src.at(0, y), 21), 0);
        if (y < 3) {
          EXPECT_EQ(*(dst.at(6, y) + 3), 0xA5);
        }
      }
    }
  }
}

TEST(CopyupGeneric, NothingIsWrittenForEmptySurfacesOrAZeroByteDestination) {
  TestSurface src(4, 4, 1058), dst(4, 4, 0x402), empty(0, 4, 1058), wide(4, 4, 1093);
  src.randomise(1);
  const std::string before = dst.bytes();
  qmoDoCopyupGeneric(src.info(), dst.info(), 1);
  EXPECT_EQ(dst.bytes(), before);  // a destination type of 0 bytes per pixel writes nothing
  const std::string wideBefore = wide.bytes();
  qmoDoCopyup(empty.info(), wide.info(), 0);  // a source of width 0 gives nothing to read
  qmoDoCopyupGeneric(empty.info(), wide.info(), 1);
  // A copy of the description loses its pixel pointer, while src itself stays as it was.
  qmoSurfaceInfo noPixels = *src.info();
  noPixels.pixels = nullptr;
  qmoDoCopyup(&noPixels, wide.info(), 0);
  EXPECT_EQ(wide.bytes(), wideBefore);
}

TEST(CopyupGeneric, RotatesAQuarterTurnClockwise) {
  // a b / c d / e f turned a quarter becomes e c a / f d b.
  TestSurface src(2, 3, 1093), dst(3, 2, 1093);
  // The top byte is already the 0xFF that packing as 1093 writes, so each value comes through the
  // converter unchanged and tells which source pixel landed where.
  const uint32_t a = 0xFF0000A0;
  for (uint32_t i = 0; i < 6; ++i) src.set(i % 2, i / 2, a + i);
  qmoDoCopyupGeneric(src.info(), dst.info(), 1);
  const uint32_t want[6] = {a + 4, a + 2, a + 0, a + 5, a + 3, a + 1};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(dst.get(i % 3, i / 3), want[i]) << i;
}

TEST(CopyupGeneric, DoublesEachPixelIntoATwoByTwoBlock) {
  TestSurface src(320, 480, 1058), dst(640, 960, 1093);
  src.randomise(5);
  // The fast path only answers that it declines; qmoDoCopyup must still fill the whole destination
  // for the same surfaces.
  EXPECT_EQ(qmoDoCopyup_platform(src.info(), dst.info(), 0), 1);  // sizes differ: declined
  qmoDoCopyup(src.info(), dst.info(), 0);
  for (uint32_t y = 0; y < 960; ++y)
    for (uint32_t x = 0; x < 640; ++x)
      ASSERT_EQ(dst.get(x, y), refConvert(1058, 1093, src.get(x / 2, y / 2))) << x << "," << y;
}

TEST(CopyupGeneric, ScalesByExactNearestNeighbourWithinTheSource) {
  struct Case {
    uint32_t sw, sh, dw, dh, rot;
  };
  // Up, down, far up (the last index stays inside a one-pixel source) and with turns.
  const Case cases[] = {{3, 1, 7, 1, 0}, {7, 1, 3, 1, 0}, {1, 1, 300, 2, 0}, {5, 3, 301, 257, 0},
                        {3, 5, 11, 4, 1}, {9, 2, 4, 7, 2}, {2, 9, 13, 3, 3}, {33, 17, 2, 2, 1}};
  for (const Case& c : cases) {
    TestSurface src(c.sw, c.sh, 1093), dst(c.dw, c.dh, 2082);
    src.randomise(c.sw * 31 + c.dw);
    qmoDoCopyup(src.info(), dst.info(), c.rot);
    const bool quarter = c.rot & 1;
    // The source's extents as seen after the turn: a quarter turn makes its height run across and
    // its width run down.
    const uint64_t across = quarter ? c.sh : c.sw, down = quarter ? c.sw : c.sh;
    for (uint32_t Y = 0; Y < c.dh; ++Y)
      for (uint32_t X = 0; X < c.dw; ++X) {
        // Rounds down in 64 bits, so the product cannot overflow. From 3 pixels to 7 the indices
        // are 0 0 0 1 1 2 2; from 7 to 3 they are 0 2 4. As X < dw, the result stays below the
        // source's extent.
        const uint32_t i = uint32_t(X * across / c.dw), j = uint32_t(Y * down / c.dh);  // in the rotated frame
        uint32_t x, y;  // back to the source
        // Undoes the turn. With rot 1 the top left destination pixel has i = j = 0 and comes from
        // x = 0, y = sh - 1, the bottom left of the source.
        switch (c.rot) {
          case 0: x = i, y = j; break;
          case 1: x = j, y = c.sh - 1 - i; break;
          case 2: x = c.sw - 1 - i, y = c.sh - 1 - j; break;
          default: x = c.sw - 1 - j, y = i; break;
        }
        ASSERT_EQ(dst.get(X, Y), refConvert(1093, 2082, src.get(x, y)))
            << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " at " << X << "," << Y;
      }
  }
}

// The fast paths give exactly the generic converter's pixels, at every width up to 33
// and across the edges of the blocks the quarter turns work in (eight by eight tiles,
// 32 columns, 128 rows).
TEST(CopyupFast, MatchesTheGenericConverter) {
  std::vector<uint32_t> widths = {41, 63, 64, 67, 130};
  for (uint32_t w = 1; w <= 33; ++w) widths.push_back(w);
  for (uint32_t to : {1093u, 2117u})
    for (uint32_t rot = 0; rot < 4; ++rot)
      for (uint32_t w : widths)
        for (uint32_t h : {1u, 2u, 7u, 16u, 17u, 65u, 130u, 137u}) {
          const bool quarter = rot & 1;
          const uint32_t dw = quarter ? h : w, dh = quarter ? w : h;
          // Odd widths pad the source rows by one 2-byte pixel and odd heights the destination
          // rows by one 4-byte pixel, so both packed and padded rows are covered while pixels stay
          // aligned.
          TestSurface src(w, h, 1058, (w & 1) * 2), fast(dw, dh, to, (h & 1) * 4), slow(dw, dh, to, (h & 1) * 4);
          src.randomise(w * 100 + h);
          // Random pixels may miss the value with every field at its maximum, so one is placed by
          // hand.
          src.set(0, 0, 0xFFFF);
          // The answer must be 0: a call that declined would leave nothing to compare.
          ASSERT_EQ(qmoDoCopyup_platform(src.info(), fast.info(), rot), 0) << to << " " << rot << " " << w << "x" << h;
          qmoDoCopyupGeneric(src.info(), slow.info(), rot);
          // The whole buffers are compared, so a write into the row padding fails here too.
          ASSERT_EQ(fast.bytes(), slow.bytes()) << to << " rot " << rot << " " << w << "x" << h;
        }
}

// A frame larger than the caches is written with streaming stores where the CPU has
// them: the same pixels, with and without a partial run of eight at the row's end.
TEST(CopyupFast, ALargeFrameMatchesTheGenericConverter) {
  // 1024 is 128 runs of eight; 1028 leaves four pixels over. At 4 bytes a pixel the destination
  // takes about 4 MB.
  for (uint32_t w : {1024u, 1028u}) {
    TestSurface src(w, 1024, 1058), fast(w, 1024, 1093), slow(w, 1024, 1093);
    src.randomise(w);
    ASSERT_EQ(qmoDoCopyup_platform(src.info(), fast.info(), 0), 0);
    qmoDoCopyupGeneric(src.info(), slow.info(), 0);
    ASSERT_EQ(fast.bytes(), slow.bytes()) << w;
  }
}

TEST(CopyupFast, WhiteBecomesTheSameValueOnBothPaths) {
  TestSurface src(1, 1, 1058), fast(1, 1, 1093), slow(1, 1, 1093);
  src.set(0, 0, 0xFFFF);
  ASSERT_EQ(qmoDoCopyup_platform(src.info(), fast.info(), 0), 0);
  qmoDoCopyupGeneric(src.info(), slow.info(), 0);
  EXPECT_EQ(fast.get(0, 0), 0xFFF8FCF8u);
  EXPECT_EQ(slow.get(0, 0), 0xFFF8FCF8u);
}

TEST(CopyupFast, DeclinesWhatItDoesNotCover) {
  struct Case {
    uint32_t from, to, sw, sh, dw, dh, rot;
    int32_t result;
  };
  // A result of 1 means declined, 0 means done. A 4x2 source turned by rot 1 needs a 2x4
  // destination, so 4x2 is declined, as is 2x4 without a turn. Rotation 4 is declined rather than
  // wrapped to 0. Surfaces with a side of 0 count as done.
  const Case cases[] = {
      {1059, 1093, 4, 4, 4, 4, 0, 1}, {1058, 1092, 4, 4, 4, 4, 0, 1}, {1058, 1093, 4, 2, 4, 2, 1, 1},
      {1058, 1093, 4, 2, 2, 4, 0, 1}, {1058, 1093, 4, 4, 4, 4, 4, 1}, {1058, 2117, 4, 2, 2, 4, 3, 0},
      {1058, 1093, 4, 0, 4, 0, 0, 0}, {1058, 1093, 0, 3, 0, 3, 2, 0},
  };
  for (const Case& c : cases) {
    TestSurface src(c.sw, c.sh, c.from), dst(c.dw, c.dh, c.to);
    const std::string before = dst.bytes();
    EXPECT_EQ(qmoDoCopyup_platform(src.info(), dst.info(), c.rot), c.result) << c.from << "->" << c.to << " " << c.rot;
    // A declined call must not have begun to write.
    if (c.result == 1) {
      EXPECT_EQ(dst.bytes(), before);
    }
  }
}

struct RectCase {
  int32_t x, y, w, h;
};

// Checks every destination pixel: those the rectangle (clipped to the source) carries
// there hold the converted source pixel, all others the fill.
void expectRect(TestSurface& src, TestSurface& dst, uint32_t rot, RectCase r, bool inverted, const char* what) {
  const qmoSurfaceInfo& s = *src.info();
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      // Widened to 64 bits so that a negative corner compares as negative: against the unsigned x,
      // -3 would turn into a huge number. The sum with the width cannot overflow either.
      const bool inside = int64_t(x) >= r.x && int64_t(x) < int64_t(r.x) + r.w && int64_t(y) >= r.y &&
                          int64_t(y) < int64_t(r.y) + r.h;
      uint32_t X, Y;
      refMap(rot, s.width, s.height, x, y, X, Y);
      // The walk is over source pixels, so those carried outside a smaller destination are
      // skipped. A destination larger than the turned source would have pixels that are not looked
      // at.
      if (X >= dst.info()->width || Y >= dst.info()->height) continue;
      // The flag swaps the two roles: when inverted, pixels inside the rectangle must keep the
      // fill and those outside must be copied.
      const uint32_t want = inside != inverted ? refConvert(s.pixelType, dst.info()->pixelType, src.get(x, y))
                                               : dst.fillValue();
      // A failed ASSERT_EQ leaves only this function; the caller's loops go on to their next case.
      ASSERT_EQ(dst.get(X, Y), want) << what << " rot " << rot << " rect " << r.x << "," << r.y << "," << r.w << ","
                                     << r.h << " at " << x << "," << y;
    }
}

TEST(CopyupRect, CopiesOnlyTheRectangleWhereTheRotationCarriesIt) {
  // Covers rectangles that clip or vanish: {95, 10, 20, 3} keeps columns 95 to 99, {-3, -4, 8, 9}
  // keeps columns 0 to 4 and rows 0 to 4, and the one at 200, the zero width and the negative
  // height copy nothing.
  const RectCase rects[] = {{10, 20, 5, 5}, {0, 0, 1, 1},     {99, 59, 1, 1},  {95, 10, 20, 3},
                            {-3, -4, 8, 9}, {200, 0, 5, 5},   {3, 3, 0, 5},    {3, 3, 5, -2},
                            {0, 0, 100, 60}};
  for (uint32_t from : {1058u, 1077u})
    for (uint32_t rot = 0; rot < 4; ++rot)
      for (const RectCase& r : rects) {
        TestSurface src(100, 60, from);
        src.randomise(rot + 1);
        TestSurface dst(rot & 1 ? 60 : 100, rot & 1 ? 100 : 60, 1093);
        qmoDoCopyupSubRect(src.info(), dst.info(), rot, r.x, r.y, r.w, r.h);
        expectRect(src, dst, rot, r, false, "subrect");
      }
}

TEST(CopyupRect, LandsWhereTheExamplesSay) {
  TestSurface src(100, 100, 1058);
  src.randomise(9);
  for (uint32_t rot : {0u, 2u}) {
    TestSurface dst(100, 100, 1093);
    qmoDoCopyupSubRect(src.info(), dst.info(), rot, 10, 20, 5, 5);
    // A half turn carries the near corner to the far side: 100 - 10 - 5 = 85 and 100 - 20 - 5 =
    // 75.
    const uint32_t x0 = rot == 0 ? 10 : 85, y0 = rot == 0 ? 20 : 75;
    for (uint32_t y = 0; y < 100; ++y)
      for (uint32_t x = 0; x < 100; ++x) {
        const bool inside = x >= x0 && x < x0 + 5 && y >= y0 && y < y0 + 5;
        // Tells a copied pixel by its differing from the fill, which works because pixels packed
        // as 1093 have 0xFF in their top byte.
        ASSERT_EQ(dst.get(x, y) != dst.fillValue(), inside) << rot << " " << x << "," << y;
      }
  }
}

TEST(CopyupRect, MinusOneCopiesTheWholeSurface) {
  TestSurface src(9, 5, 1058), dst(5, 9, 2117);
  src.randomise(2);
  // An x of -1 is enough to ask for the whole surface: y = 7 lies below the 5 rows and the size is
  // 0 by 0, so as a plain rectangle this would copy nothing. Other negative corners, such as -3
  // above, are clipped.
  qmoDoCopyupSubRect(src.info(), dst.info(), 3, -1, 7, 0, 0);
  expectRect(src, dst, 3, {0, 0, 9, 5}, false, "whole");
}

TEST(CopyupRect, ClipsToASmallerDestination) {
  for (uint32_t rot = 0; rot < 4; ++rot) {
    // 17x13 is smaller than the source both upright (40x30) and turned (30x40), so each rotation
    // has to clip on both sides.
    TestSurface src(40, 30, 1058), dst(17, 13, 1093);
    src.randomise(rot);
    qmoDoCopyupSubRect(src.info(), dst.info(), rot, 2, 3, 30, 25);
    expectRect(src, dst, rot, {2, 3, 30, 25}, false, "clipped");
    // A fresh destination, since the first copy has overwritten part of the fill that the check
    // relies on.
    TestSurface dst2(17, 13, 1093);
    qmoDoCopyupSubRectInvert(src.info(), dst2.info(), rot, 5, 5, 4, 4);
    expectRect(src, dst2, rot, {5, 5, 4, 4}, true, "clipped invert");
  }
}

TEST(CopyupRect, InvertCopiesEverythingOutsideTheRectangle) {
  // The full-size rectangle leaves nothing to copy, the 3x60 strip leaves a single block to its
  // right, and the last two are clipped to 10x5 at the far corner and 5x5 at the near one.
  const RectCase rects[] = {{10, 20, 5, 5}, {0, 0, 100, 60}, {0, 0, 3, 60}, {90, 55, 30, 30}, {-5, -5, 10, 10}};
  for (uint32_t rot = 0; rot < 4; ++rot)
    for (const RectCase& r : rects) {
      // The fast path declines 1059 to 1093, as DeclinesWhatItDoesNotCover shows, so these copies
      // cannot rest on it.
      TestSurface src(100, 60, 1059);
      src.randomise(rot + 11);
      TestSurface dst(rot & 1 ? 60 : 100, rot & 1 ? 100 : 60, 1093);
      qmoDoCopyupSubRectInvert(src.info(), dst.info(), rot, r.x, r.y, r.w, r.h);
      expectRect(src, dst, rot, r, true, "invert");
    }
}

}  // namespace
}  // namespace quillon::test
