// The fast copy-up of the 16-bit 5-6-5 surface into the 32-bit native surface in each
// of the four rotations, four pixels at a time in vector registers (SSE2, NEON). Every pixel comes out exactly as the generic converter
// makes it.
#include <cstring>

#include "display/surface/surface.h"
#include "display/surface/surface_platform.h"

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

  static void copyRows(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    for (uint32_t j = 0; j < s.height; ++j) convertRow<false>(sourceRow(s, j), at(d, 0, j), s.width);
  }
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
  // Four source rows by four columns, converted, transposed and written as four runs
  // of four destination pixels. The clockwise turn takes the rows bottom first, so
  // that each run lands left to right.
  template <bool Clockwise>
  static void turnTile(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d, uint32_t x, uint32_t j) noexcept {
    Pixels4 r[4];
    for (uint32_t i = 0; i < 4; ++i) r[i] = convert4(sourceRow(s, Clockwise ? j + 3 - i : j + i) + size_t(x) * 2);
    const Pixels4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    const Pixels4 t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const Pixels4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const Pixels4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    const Pixels4 column[4] = {
        __builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t0, t2, 2, 3, 6, 7),
        __builtin_shufflevector(t1, t3, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
    for (uint32_t k = 0; k < 4; ++k) store(turned<Clockwise>(d, x + k, Clockwise ? j + 3 : j), column[k]);
  }
  // The quarter turns, in bands of kBand source rows swept left to right in blocks of
  // four by four: the band's rows are read as a few sequential streams, and the
  // destination lines a band writes are completed by the next band while still cached.
  // Single pixels cover a band's right edge and the rows below the last whole band.
  template <bool Clockwise>
  static void turn(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    const uint32_t wholeRows = s.height & ~3u, wholeColumns = s.width & ~3u;
    for (uint32_t band = 0; band < wholeRows; band += kBand) {
      const uint32_t bandEnd = wholeRows - band < kBand ? wholeRows : band + kBand;
      for (uint32_t x = 0; x < wholeColumns; x += 4)
        for (uint32_t j = band; j < bandEnd; j += 4) turnTile<Clockwise>(s, d, x, j);
      for (uint32_t j = band; j < bandEnd; ++j)
        for (uint32_t x = wholeColumns; x < s.width; ++x) put(sourceRow(s, j) + size_t(x) * 2, turned<Clockwise>(d, x, j));
    }
    for (uint32_t j = wholeRows; j < s.height; ++j)
      for (uint32_t x = 0; x < s.width; ++x) put(sourceRow(s, j) + size_t(x) * 2, turned<Clockwise>(d, x, j));
  }
  static void qmoCopyupCopyAndRotate90(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept { turn<true>(s, d); }
  static void qmoCopyupCopyAndRotate270(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    turn<false>(s, d);
  }
  static constexpr uint32_t kBand = 16;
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
