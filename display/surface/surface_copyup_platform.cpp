// The unrolled copy-up of the 16-bit 5-6-5 surface into the 32-bit native surface in
// each of the four rotations. Every pixel comes out exactly as the generic converter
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
  static constexpr uint32_t field(uint32_t p, uint32_t shift, uint32_t bits, uint32_t toShift, uint32_t toBits) {
    const uint32_t top = ((p >> shift) & ((1u << bits) - 1)) << (8 - bits);
    return (top >> (8 - toBits)) << toShift;
  }
  static constexpr uint32_t convert(uint32_t p) {
    return 0xFF000000u | field(p, SrcRedShift, SrcRedBits, DstRedShift, DstRedBits) |
           field(p, SrcGreenShift, SrcGreenBits, DstGreenShift, DstGreenBits) |
           field(p, SrcBlueShift, SrcBlueBits, DstBlueShift, DstBlueBits);
  }

  // Converts one row of n pixels, writing them step bytes apart. Sixteen pixels a
  // turn; a length that is no multiple of 16 enters the body part-way.
  static void convertRow(const uint8_t* from, uintptr_t to, intptr_t step, uint32_t n) noexcept {
    if (n == 0) return;
    uint32_t turns = (n + 15) / 16;
#define QMO_FAST_PIXEL                          \
  do {                                          \
    uint16_t p;                                 \
    std::memcpy(&p, from, 2);                   \
    const uint32_t v = convert(p);              \
    std::memcpy(reinterpret_cast<void*>(to), &v, 4); \
    from += 2;                                  \
    to += uintptr_t(step);                      \
  } while (0)
    switch (n % 16) {
      case 0:
        do {
          QMO_FAST_PIXEL;
          [[fallthrough]];
          case 15: QMO_FAST_PIXEL; [[fallthrough]];
          case 14: QMO_FAST_PIXEL; [[fallthrough]];
          case 13: QMO_FAST_PIXEL; [[fallthrough]];
          case 12: QMO_FAST_PIXEL; [[fallthrough]];
          case 11: QMO_FAST_PIXEL; [[fallthrough]];
          case 10: QMO_FAST_PIXEL; [[fallthrough]];
          case 9: QMO_FAST_PIXEL; [[fallthrough]];
          case 8: QMO_FAST_PIXEL; [[fallthrough]];
          case 7: QMO_FAST_PIXEL; [[fallthrough]];
          case 6: QMO_FAST_PIXEL; [[fallthrough]];
          case 5: QMO_FAST_PIXEL; [[fallthrough]];
          case 4: QMO_FAST_PIXEL; [[fallthrough]];
          case 3: QMO_FAST_PIXEL; [[fallthrough]];
          case 2: QMO_FAST_PIXEL; [[fallthrough]];
          case 1: QMO_FAST_PIXEL;
        } while (--turns > 0);
    }
#undef QMO_FAST_PIXEL
  }

  static const uint8_t* sourceRow(const qmoSurfaceInfo& s, uint32_t row) noexcept {
    return static_cast<const uint8_t*>(s.pixels) + size_t(row) * s.pitch;
  }
  static uintptr_t at(const qmoSurfaceInfo& d, uint32_t x, uint32_t y) noexcept {
    return reinterpret_cast<uintptr_t>(d.pixels) + size_t(y) * d.pitch + size_t(x) * 4;
  }

  static void copyRows(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    for (uint32_t j = 0; j < s.height; ++j) convertRow(sourceRow(s, j), at(d, 0, j), 4, s.width);
  }
  // Each source row runs down one destination column, from the rightmost column
  // leftward. Rows are taken in bands of 64 and columns in stretches of 16 so that
  // the destination lines a band writes stay in the cache.
  static void qmoCopyupCopyAndRotate90(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    for (uint32_t band = 0; band < s.height; band += kBand)
      for (uint32_t x = 0; x < s.width; x += kStretch)
        for (uint32_t j = band; j < s.height && j < band + kBand; ++j)
          convertRow(sourceRow(s, j) + size_t(x) * 2, at(d, d.width - 1 - j, x), intptr_t(d.pitch), stretch(s, x));
  }
  // Each source row runs right to left along one destination row, from the last row upward.
  static void qmoCopyupCopyAndRotate180(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    for (uint32_t j = 0; j < s.height; ++j)
      convertRow(sourceRow(s, j), at(d, d.width - 1, d.height - 1 - j), -4, s.width);
  }
  // Each source row runs up one destination column, from the leftmost column
  // rightward, in the same bands and stretches.
  static void qmoCopyupCopyAndRotate270(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
    for (uint32_t band = 0; band < s.height; band += kBand)
      for (uint32_t x = 0; x < s.width; x += kStretch)
        for (uint32_t j = band; j < s.height && j < band + kBand; ++j)
          convertRow(sourceRow(s, j) + size_t(x) * 2, at(d, j, d.height - 1 - x), -intptr_t(d.pitch), stretch(s, x));
  }
  static constexpr uint32_t kBand = 64;
  static constexpr uint32_t kStretch = 16;
  static uint32_t stretch(const qmoSurfaceInfo& s, uint32_t x) noexcept {
    return s.width - x < kStretch ? s.width - x : kStretch;
  }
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
