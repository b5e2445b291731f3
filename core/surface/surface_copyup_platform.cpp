// The fast copy-up of the 16-bit 5-6-5 surface into the 32-bit native surface in each
// of the four rotations, four or eight pixels at a time in vector registers (SSE2, NEON). Every pixel comes out exactly as the generic converter
// makes it.
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"

namespace {

template <uint32_t SrcType, uint32_t SrcBytes, uint32_t SrcRedShift, uint32_t SrcRedBits, uint32_t SrcGreenShift,
          uint32_t SrcGreenBits, uint32_t SrcBlueShift, uint32_t SrcBlueBits, uint32_t DstType, uint32_t DstBytes,
          uint32_t DstRedShift, uint32_t DstRedBits, uint32_t DstGreenShift, uint32_t DstGreenBits,
          uint32_t DstBlueShift, uint32_t DstBlueBits, uint32_t Rotation>
class CqmoFastCopyUp {
  static_assert(SrcBytes == 2 && DstBytes == 4 && Rotation < 4);
  static_assert((DstType & 0xF) == 5, "the destination is an 8-8-8 type with its top byte set");

 public:
  // 0 handled, 1 declined (the pixel types or the sizes do not fit this instance).
  static int32_t qmoCopyupFastCopyup(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    if (s.pixelType != SrcType || d.pixelType != DstType) return 1;
    const bool quarter = (Rotation & 1) != 0;
    const uint32_t needWidth = quarter ? s.height : s.width;
    const uint32_t needHeight = quarter ? s.width : s.height;
    if (d.width != needWidth || d.height != needHeight) return 1;
    if (s.width == 0 || s.height == 0) return 0;
    switch (Rotation) {
      case 0:
        copyRows(s, d);
        break;
      case 1:
        qmoCopyupCopyAndRotate90(s, d);
        break;
      case 2:
        qmoCopyupCopyAndRotate180(s, d);
        break;
      default:
        qmoCopyupCopyAndRotate270(s, d);
        break;
    }
    return 0;
  }

 private:
  static constexpr uint32_t convert(uint32_t p) {
    return 0xFF000000u | fieldOf<uint32_t>(p, SrcRedShift, SrcRedBits, DstRedShift, DstRedBits) |
           fieldOf<uint32_t>(p, SrcGreenShift, SrcGreenBits, DstGreenShift, DstGreenBits) |
           fieldOf<uint32_t>(p, SrcBlueShift, SrcBlueBits, DstBlueShift, DstBlueBits);
  }

  using Pixels4 = uint32_t __attribute__((vector_size(16)));
  using Source4 = uint16_t __attribute__((vector_size(8)));
  using Source8 = uint16_t __attribute__((vector_size(16)));
  using Pairs4 = uint32_t __attribute__((vector_size(16)));
  using Quads2 = uint64_t __attribute__((vector_size(16)));

  template <class T>
  static constexpr T fieldOf(T p, uint32_t shift, uint32_t bits, uint32_t toShift, uint32_t toBits) {
    return (((p >> shift) & ((1u << bits) - 1)) << (8 - bits) >> (8 - toBits)) << toShift;
  }
  // Four pixels at once, each exactly as convert() makes it.
  static Pixels4 convert4(const uint8_t* from) noexcept {
    Source4 raw;
    std::memcpy(&raw, from, sizeof raw);
    const Pixels4 p = __builtin_convertvector(raw, Pixels4);
    return 0xFF000000u | fieldOf(p, SrcRedShift, SrcRedBits, DstRedShift, DstRedBits) |
           fieldOf(p, SrcGreenShift, SrcGreenBits, DstGreenShift, DstGreenBits) |
           fieldOf(p, SrcBlueShift, SrcBlueBits, DstBlueShift, DstBlueBits);
  }
  // Eight pixels at once, each exactly as convert() makes it, stored from `to` on: the
  // three colour bytes are formed in 16-bit lanes, paired into the low and high halves
  // of each pixel and interleaved.
  template <bool Streamed = false>
  static void convert8(Source8 p, uintptr_t to) noexcept {
    const Source8 low = byteAt(p, 0) | byteAt(p, 8) << 8, high = byteAt(p, 16) | 0xFF00;
    const Source8 first = __builtin_shufflevector(low, high, 0, 8, 1, 9, 2, 10, 3, 11);
    const Source8 second = __builtin_shufflevector(low, high, 4, 12, 5, 13, 6, 14, 7, 15);
#if defined(__SSE2__)
    if constexpr (Streamed) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(to), std::bit_cast<__m128i>(first));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), std::bit_cast<__m128i>(second));
      return;
    }
#endif
    std::memcpy(reinterpret_cast<void*>(to), &first, sizeof first);
    std::memcpy(reinterpret_cast<void*>(to + 16), &second, sizeof second);
  }
  // The colour field that lands at bit `at` of the destination pixel, in 16-bit lanes.
  static Source8 byteAt(Source8 p, uint32_t at) noexcept {
    if (at == DstRedShift) return field8(p, SrcRedShift, SrcRedBits);
    if (at == DstGreenShift) return field8(p, SrcGreenShift, SrcGreenBits);
    return field8(p, SrcBlueShift, SrcBlueBits);
  }
  // fieldOf() into an 8-bit destination field at bit 0.
  static Source8 field8(Source8 p, uint32_t shift, uint32_t bits) noexcept {
    return (p >> shift & uint16_t((1u << bits) - 1)) << (8 - bits);
  }
  static_assert(DstRedBits == 8 && DstGreenBits == 8 && DstBlueBits == 8);
  static_assert((DstRedShift | DstGreenShift | DstBlueShift) == 24 && DstRedShift + DstGreenShift + DstBlueShift == 24);
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are paired from their low half up");

  static void store(uintptr_t to, Pixels4 v) noexcept { std::memcpy(reinterpret_cast<void*>(to), &v, sizeof v); }
  static void put(const uint8_t* from, uintptr_t to) noexcept {
    uint16_t p;
    std::memcpy(&p, from, 2);
    const uint32_t v = convert(p);
    std::memcpy(reinterpret_cast<void*>(to), &v, 4);
  }

  // Converts one row of n pixels into consecutive destination pixels, forward from `to`
  // or, reversed, backward from it.
  template <bool Reversed>
  static void convertRow(const uint8_t* from, uintptr_t to, uint32_t n) noexcept {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4, from += 8) {
      if constexpr (Reversed) {
        const Pixels4 v = convert4(from);
        store(to - 12, __builtin_shufflevector(v, v, 3, 2, 1, 0));
        to -= 16;
      } else {
        store(to, convert4(from));
        to += 16;
      }
    }
    for (; i < n; ++i, from += 2, to += Reversed ? uintptr_t(-4) : 4) put(from, to);
  }

  static const uint8_t* sourceRow(const qmoSurfaceInfo& s, uint32_t row) noexcept {
    return static_cast<const uint8_t*>(s.pixels) + size_t(row) * s.pitch;
  }
  static uintptr_t at(const qmoSurfaceInfo& d, uint32_t x, uint32_t y) noexcept {
    return reinterpret_cast<uintptr_t>(d.pixels) + size_t(y) * d.pitch + size_t(x) * 4;
  }

  // Eight pixels at a time. A destination larger than the caches is written with
  // streaming stores where the CPU has them: its lines are not read in first, and the
  // frame does not push everything else out of the cache on its way to the screen.
  static void copyRows(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    const bool aligned = (reinterpret_cast<uintptr_t>(d.pixels) | d.pitch) % 16 == 0;
    if (aligned && size_t(d.pitch) * d.height >= kStreamBytes)
      rows<true>(s, d);
    else
      rows<false>(s, d);
  }
  template <bool Streamed>
  static void rows(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    for (uint32_t j = 0; j < s.height; ++j) {
      const uint8_t* from = sourceRow(s, j);
      uintptr_t to = at(d, 0, j);
      uint32_t x = 0;
      for (; x + 8 <= s.width; x += 8, from += 16, to += 32) {
        Source8 p;
        std::memcpy(&p, from, sizeof p);
        convert8<Streamed>(p, to);
      }
      convertRow<false>(from, to, s.width - x);
    }
#if defined(__SSE2__)
    if constexpr (Streamed) _mm_sfence();  // the streamed lines are visible before the caller shows them
#endif
  }
  static constexpr size_t kStreamBytes = size_t(4) << 20;
  // Each source row runs right to left along one destination row, from the last row upward.
  static void qmoCopyupCopyAndRotate180(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    for (uint32_t j = 0; j < s.height; ++j) convertRow<true>(sourceRow(s, j), at(d, d.width - 1, d.height - 1 - j), s.width);
  }
  // Where source pixel (x, j) lands: a quarter turn clockwise puts it at
  // (width - 1 - j, x), a quarter turn anticlockwise at (j, height - 1 - x).
  template <bool Clockwise>
  static uintptr_t turned(const qmoSurfaceInfo& d, uint32_t x, uint32_t j) noexcept {
    return Clockwise ? at(d, d.width - 1 - j, x) : at(d, j, d.height - 1 - x);
  }
  // Eight staged rows by eight columns, transposed in 16-bit lanes (pairs, then pairs
  // of pairs, then halves) and written converted as eight runs of eight destination
  // pixels. The clockwise turn takes the rows bottom first, so that each run lands left
  // to right.
  template <bool Clockwise>
  static void turnTile(const uint16_t* stage, const qmoSurfaceInfo& d, uint32_t x, uint32_t j) noexcept {
    Source8 r[8];
    for (uint32_t i = 0; i < 8; ++i) std::memcpy(&r[i], stage + (Clockwise ? 7 - i : i) * kBlock, sizeof r[i]);
    Pairs4 b[8];
    for (uint32_t i = 0; i < 8; i += 4) {
      const auto a0 = std::bit_cast<Pairs4>(__builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 2, 10, 3, 11));
      const auto a1 = std::bit_cast<Pairs4>(__builtin_shufflevector(r[i], r[i + 1], 4, 12, 5, 13, 6, 14, 7, 15));
      const auto a2 = std::bit_cast<Pairs4>(__builtin_shufflevector(r[i + 2], r[i + 3], 0, 8, 1, 9, 2, 10, 3, 11));
      const auto a3 = std::bit_cast<Pairs4>(__builtin_shufflevector(r[i + 2], r[i + 3], 4, 12, 5, 13, 6, 14, 7, 15));
      b[i / 4 * 4 + 0] = __builtin_shufflevector(a0, a2, 0, 4, 1, 5);
      b[i / 4 * 4 + 1] = __builtin_shufflevector(a0, a2, 2, 6, 3, 7);
      b[i / 4 * 4 + 2] = __builtin_shufflevector(a1, a3, 0, 4, 1, 5);
      b[i / 4 * 4 + 3] = __builtin_shufflevector(a1, a3, 2, 6, 3, 7);
    }
    for (uint32_t m = 0; m < 4; ++m) {
      const auto top = std::bit_cast<Quads2>(b[m]), bottom = std::bit_cast<Quads2>(b[m + 4]);
      const uintptr_t to = turned<Clockwise>(d, x + 2 * m, Clockwise ? j + 7 : j);
      convert8(std::bit_cast<Source8>(__builtin_shufflevector(top, bottom, 0, 2)), to);
      convert8(std::bit_cast<Source8>(__builtin_shufflevector(top, bottom, 1, 3)), turned<Clockwise>(d, x + 2 * m + 1, Clockwise ? j + 7 : j));
    }
  }
  // The quarter turns, in blocks of kBand source rows by kBlock columns. A block's rows
  // are first copied into a small staging area, so that each source line is read once,
  // whole and in order: the rows' stride, often a power of two, would otherwise put a
  // band's rows in one cache set and evict them between the columns that need them.
  // The staging area is then turned eight by eight into destination runs of kBand
  // pixels, each destination line written whole before the next.
  // Single pixels cover the columns right of the last whole eight and the rows below
  // the last whole eight.
  template <bool Clockwise>
  static void turn(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    alignas(64) uint16_t stage[kBand * kBlock];
    const uint32_t wholeRows = s.height & ~7u, wholeColumns = s.width & ~7u;
    for (uint32_t band = 0; band < wholeRows; band += kBand) {
      const uint32_t rows = wholeRows - band < kBand ? wholeRows - band : kBand;
      for (uint32_t x0 = 0; x0 < wholeColumns; x0 += kBlock) {
        const uint32_t columns = wholeColumns - x0 < kBlock ? wholeColumns - x0 : kBlock;
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* from = sourceRow(s, band + r) + size_t(x0) * 2;
          if (columns == kBlock)
            std::memcpy(stage + r * kBlock, from, kBlock * 2);
          else
            std::memcpy(stage + r * kBlock, from, size_t(columns) * 2);
        }
        for (uint32_t k = 0; k < columns; k += 8)
          for (uint32_t i = 0; i < rows; i += 8) {
            const uint32_t r = Clockwise ? rows - 8 - i : i;  // each destination run forward
            turnTile<Clockwise>(stage + r * kBlock + k, d, x0 + k, band + r);
          }
      }
      for (uint32_t j = band; j < band + rows; ++j)
        for (uint32_t x = wholeColumns; x < s.width; ++x) put(sourceRow(s, j) + size_t(x) * 2, turned<Clockwise>(d, x, j));
    }
    for (uint32_t j = wholeRows; j < s.height; ++j)
      for (uint32_t x = 0; x < s.width; ++x) put(sourceRow(s, j) + size_t(x) * 2, turned<Clockwise>(d, x, j));
  }
  static void qmoCopyupCopyAndRotate90(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept { turn<true>(s, d); }
  static void qmoCopyupCopyAndRotate270(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    turn<false>(s, d);
  }
  static constexpr uint32_t kBand = 128, kBlock = 32;
};

template <uint32_t DstType, uint32_t RedShift, uint32_t BlueShift, uint32_t Rotation>
using From565 = CqmoFastCopyUp<1058, 2, 11, 5, 5, 6, 0, 5, DstType, 4, RedShift, 8, 8, 8, BlueShift, 8, Rotation>;

template <uint32_t Rotation>
int32_t into32(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
  if (d.pixelType == QMO_SURFACE_PIXEL_NATIVE) return From565<1093, 16, 0, Rotation>::qmoCopyupFastCopyup(s, d);
  if (d.pixelType == QMO_SURFACE_PIXEL_NATIVE_BGR) return From565<2117, 0, 16, Rotation>::qmoCopyupFastCopyup(s, d);
  return 1;
}

}  // namespace

extern "C" int32_t qmoDoCopyup_platform(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination,
                                        uint32_t rotation) noexcept {
  if (source == nullptr || destination == nullptr || source->pixelType != QMO_SURFACE_PIXEL_565) return 1;
  if (source->pixels == nullptr || destination->pixels == nullptr) return 1;
  switch (rotation) {
    case 0:
      return into32<0>(*source, *destination);
    case 1:
      return into32<1>(*source, *destination);
    case 2:
      return into32<2>(*source, *destination);
    case 3:
      return into32<3>(*source, *destination);
    default:
      return 1;
  }
}
