// The generic copy-up: any pair of pixel types, quarter-turn rotations and
// nearest-neighbour scaling; and the rectangle copies built on it.
#include <algorithm>
#include <cstring>

#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"

namespace {

// Copies one pixel surface into another while converting the pixel type, turning by quarter turns
// and scaling to the nearest pixel. The entry points offer the work to qmoDoCopyup_platform first,
// and a non-zero answer sends it to qmoDoCopyupGeneric. Rectangle copies pass through copyRect,
// which clips and then describes the part as a smaller surface over the same memory, so the
// converter needs no offsets. The converter walks the destination in order and steps through the
// source by signed byte distances. Surfaces without pixels are skipped and the result is still 0.
uint32_t readPixel(const uint8_t* p, uint32_t bytes) noexcept {
  switch (bytes) {
    case 1:
      return p[0];
    case 2: {
      uint16_t v;
      // Copied rather than read through a wider pointer, because nothing here guarantees that a
      // pixel address is aligned.
      std::memcpy(&v, p, 2);
      return v;
    }
    case 3:  // exactly three bytes: a 4-byte load would run past the last pixel
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

void writePixel(uint8_t* p, uint32_t bytes, uint32_t value) noexcept {
  switch (bytes) {
    case 1:
      p[0] = uint8_t(value);
      break;
    case 2: {
      const uint16_t v = uint16_t(value);
      std::memcpy(p, &v, 2);
      break;
    }
    case 3:
      // A 4-byte store would spill into the next pixel, and at the right edge of a rectangle that
      // pixel is not part of the copy.
      p[0] = uint8_t(value);
      p[1] = uint8_t(value >> 8);
      p[2] = uint8_t(value >> 16);
      break;
    case 4:
      std::memcpy(p, &value, 4);
      break;
    default:
      break;
  }
}

// Source index of each destination index for an extent scaled to a destination
// length: floor(i * extent / length), stepped exactly with no division per pixel.
struct ScaleStep {
  // Scaling 3 source pixels to 5 gives whole 0 and fraction 3. The remainder runs 0, 3, 1, 4, 2
  // and the index 0, 0, 1, 1, 2.
  uint64_t whole;
  uint64_t fraction;
  uint64_t length;
  // destLength must not be 0; the converter returns early for an empty destination.
  ScaleStep(uint64_t extent, uint64_t destLength) noexcept
      : whole(extent / destLength), fraction(extent % destLength), length(destLength) {}
  void advance(uint64_t& index, uint64_t& remainder) const noexcept {
    index += whole;
    remainder += fraction;
    // Both remainder and fraction are below length here, so one subtraction brings the remainder
    // back in range.
    if (remainder >= length) {
      remainder -= length;
      ++index;
    }
  }
};

// Both surfaces must have the same size and type, and their memory must not overlap.
void sameFormatCopy(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d) noexcept {
  const size_t rowBytes = size_t(s.width) * qmoSurfaceBytesPerPixel(s.pixelType);
  if (rowBytes == 0 || s.height == 0) return;
  // One block copy is right just when neither side has padding. A rectangle keeps the full
  // surface's pitch, and the bytes between its rows belong to pixels outside it.
  if (s.pitch == d.pitch && s.pitch == rowBytes) {
    std::memcpy(d.pixels, s.pixels, size_t(s.pitch) * s.height);
    return;
  }
  const auto* from = static_cast<const uint8_t*>(s.pixels);
  auto* to = static_cast<uint8_t*>(d.pixels);
  for (uint32_t row = 0; row < s.height; ++row)
    std::memcpy(to + size_t(row) * d.pitch, from + size_t(row) * s.pitch, rowBytes);
}

bool hasPixels(const qmoSurfaceInfo* s) noexcept { return s != nullptr && s->pixels != nullptr; }

// One rectangle of the source, already free of the whole-surface convention.
void copyRect(const qmoSurfaceInfo& s, const qmoSurfaceInfo& d, uint32_t rotation, int64_t x, int64_t y, int64_t w,
              int64_t h) noexcept {
  rotation &= 3;
  if (w <= 0 || h <= 0) return;
  const int64_t sw = s.width, sh = s.height;
  // Clip to the source.
  const int64_t sx0 = std::max<int64_t>(x, 0), sy0 = std::max<int64_t>(y, 0);
  // Sums are 64-bit, so a rectangle reaching past the 32-bit range clips correctly.
  const int64_t sx1 = std::min(x + w, sw), sy1 = std::min(y + h, sh);
  if (sx1 <= sx0 || sy1 <= sy0) return;
  const int64_t cw = sx1 - sx0, ch = sy1 - sy0;

  // Where the rotation carries the rectangle's two corners.
  const int64_t w1 = sw - 1, h1 = sh - 1;
  // (a, b) is where the first source pixel lands, and (c, dd) lies one step past the last in the
  // direction of travel. In a 4 by 3 source turned once, the rectangle at (1,0) of 2 by 1 gives
  // a=2, b=1, c=1, dd=3: column 2, rows 1 and 2.
  int64_t a, b, c, dd;
  switch (rotation) {
    case 0:
      a = sx0, b = sy0, c = sx0 + cw, dd = sy0 + ch;
      break;
    case 1:
      a = h1 - sy0, b = sx0, c = h1 - sy0 - ch, dd = sx0 + cw;
      break;
    case 2:
      a = w1 - sx0, b = h1 - sy0, c = w1 - sx0 - cw, dd = h1 - sy0 - ch;
      break;
    default:
      a = sy0, b = w1 - sx0, c = sy0 + ch, dd = w1 - sx0 - cw;
      break;
  }
  // When an axis runs backwards the first pixel is the high end, so both bounds move up by one to
  // form a range that excludes its end.
  const int64_t left = c < a ? c + 1 : a;
  const int64_t right = c < a ? a + 1 : c;
  const int64_t top = dd < b ? dd + 1 : b;
  const int64_t bottom = dd < b ? b + 1 : dd;

  // Clip to the destination, then take back the source pixels that still land there.
  const int64_t X0 = std::max<int64_t>(left, 0), X1 = std::min<int64_t>(right, d.width);
  const int64_t Y0 = std::max<int64_t>(top, 0), Y1 = std::min<int64_t>(bottom, d.height);
  if (X1 <= X0 || Y1 <= Y0) return;
  // The inverse of the mapping above, on ranges that exclude their end. In the same example column
  // 2 gives ry0=0, ry1=1 and rows 1 to 2 give rx0=1, rx1=3. A destination of 2 rows would leave
  // rx1=2, dropping the second pixel.
  int64_t rx0, rx1, ry0, ry1;
  switch (rotation) {
    case 0:
      rx0 = X0, rx1 = X1, ry0 = Y0, ry1 = Y1;
      break;
    case 1:
      rx0 = Y0, rx1 = Y1, ry0 = h1 - X1 + 1, ry1 = h1 - X0 + 1;
      break;
    case 2:
      rx0 = w1 - X1 + 1, rx1 = w1 - X0 + 1, ry0 = h1 - Y1 + 1, ry1 = h1 - Y0 + 1;
      break;
    default:
      rx0 = w1 - Y1 + 1, rx1 = w1 - Y0 + 1, ry0 = X0, ry1 = X1;
      break;
  }

  // Only size and start change; the pitch stays that of the whole surface. The two sizes match,
  // with sides swapped on quarter turns, so a rectangle is copied without scaling.
  qmoSurfaceInfo from = s;
  from.width = uint32_t(rx1 - rx0);
  from.height = uint32_t(ry1 - ry0);
  from.pixels = static_cast<uint8_t*>(s.pixels) + size_t(ry0) * s.pitch + size_t(rx0) * qmoSurfaceBytesPerPixel(s.pixelType);
  qmoSurfaceInfo to = d;
  to.width = uint32_t(X1 - X0);
  to.height = uint32_t(Y1 - Y0);
  to.pixels = static_cast<uint8_t*>(d.pixels) + size_t(Y0) * d.pitch + size_t(X0) * qmoSurfaceBytesPerPixel(d.pixelType);
  if (qmoDoCopyup_platform(&from, &to, rotation) != 0) qmoDoCopyupGeneric(&from, &to, rotation);
}

}  // namespace

extern "C" {

int32_t qmoDoCopyupGeneric(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination, uint32_t rotation) noexcept {
  if (!hasPixels(source) || !hasPixels(destination)) return 0;
  const qmoSurfaceInfo& s = *source;
  const qmoSurfaceInfo& d = *destination;
  rotation &= 3;
  if (rotation == 0 && s.pixelType == d.pixelType && s.width == d.width && s.height == d.height) {
    sameFormatCopy(s, d);
    return 0;
  }
  const uint32_t bs = qmoSurfaceBytesPerPixel(s.pixelType);
  const uint32_t bd = qmoSurfaceBytesPerPixel(d.pixelType);
  const bool quarter = (rotation & 1) != 0;
  const uint64_t across = quarter ? s.height : s.width;
  const uint64_t down = quarter ? s.width : s.height;
  // Must come before the ScaleStep divisions and before height - 1 and width - 1, which would wrap
  // at 0.
  if (d.width == 0 || d.height == 0 || across == 0 || down == 0 || bd == 0) return 0;

  // The walk through the source: first pixel, next destination pixel, next destination row.
  const int64_t p = s.pitch, b = bs;
  const int64_t lastRow = int64_t(s.height - 1) * p, lastPixel = int64_t(s.width - 1) * b;
  int64_t start, pixelStep, rowStep;
  switch (rotation) {
    case 0:
      start = 0, pixelStep = b, rowStep = p;
      break;
    case 1:
      // Clockwise: the first destination row climbs the source's left column. With 4 by 3 pixels
      // of 4 bytes and a pitch of 16 it reads offsets 32, 16, 0, and the next row 36, 20, 4.
      start = lastRow, pixelStep = -p, rowStep = b;
      break;
    case 2:
      start = lastRow + lastPixel, pixelStep = -b, rowStep = -p;
      break;
    default:
      // The opposite turn: it starts at the end of the first row, runs down that column and moves
      // left for each new row.
      start = lastPixel, pixelStep = p, rowStep = -b;
      break;
  }

  const auto* base = static_cast<const uint8_t*>(s.pixels);
  auto* out = static_cast<uint8_t*>(d.pixels);
  // Extents are those of the turned source, so a quarter turn scales the source height across the
  // destination width.
  const ScaleStep acrossStep(across, d.width), downStep(down, d.height);
  uint64_t row = 0, rowRemainder = 0;
  for (uint32_t j = 0; j < d.height; ++j) {
    uint8_t* to = out + size_t(j) * d.pitch;
    // Worked out afresh from row, because scaling may repeat or skip source rows.
    const int64_t rowStart = start + int64_t(row) * rowStep;
    uint64_t column = 0, columnRemainder = 0;
    for (uint32_t i = 0; i < d.width; ++i) {
      const uint32_t value = readPixel(base + (rowStart + int64_t(column) * pixelStep), bs);
      // qmoCopyupGetRGB may leave these unwritten for some types, and the pixel then counts as
      // black.
      uint8_t red = 0, green = 0, blue = 0;
      qmoCopyupGetRGB(s.pixelType, value, &red, &green, &blue);
      writePixel(to, bd, qmoCopyupConvertRGB(d.pixelType, red, green, blue));
      to += bd;
      acrossStep.advance(column, columnRemainder);
    }
    downStep.advance(row, rowRemainder);
  }
  return 0;
}

int32_t qmoDoCopyup(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination, uint32_t rotation) noexcept {
  if (!hasPixels(source) || !hasPixels(destination)) return 0;
  if (qmoDoCopyup_platform(source, destination, rotation) != 0) qmoDoCopyupGeneric(source, destination, rotation);
  return 0;
}

int32_t qmoDoCopyupSubRect(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination, uint32_t rotation,
                           int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
  // -1 is also the "no rectangle" value of dirtyX0. This path scales to the destination, unlike
  // the rectangle path.
  if (x == -1) return qmoDoCopyup(source, destination, rotation);
  if (!hasPixels(source) || !hasPixels(destination)) return 0;
  copyRect(*source, *destination, rotation, x, y, width, height);
  return 0;
}

int32_t qmoDoCopyupSubRectInvert(const qmoSurfaceInfo* source, const qmoSurfaceInfo* destination,
                                 uint32_t rotation, int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
  if (!hasPixels(source) || !hasPixels(destination)) return 0;
  const int64_t sw = source->width, sh = source->height;
  const int64_t x0 = x, y0 = y, w = width, h = height;
  // Left and right strips take the full height, and the other two fill in above and below between
  // them, so no pixel is copied twice. Around (3,2) of 4 by 3 in a 10 by 8 source they cover 24,
  // 24, 8 and 12 pixels: 80 less the 12 inside. An all-zero rectangle makes the right strip the
  // whole surface, and copyRect drops the empty ones.
  copyRect(*source, *destination, rotation, 0, 0, x0, sh);
  copyRect(*source, *destination, rotation, x0 + w, 0, sw - x0 - w, sh);
  copyRect(*source, *destination, rotation, x0, 0, w, y0);
  copyRect(*source, *destination, rotation, x0, y0 + h, w, sh - y0 - h);
  return 0;
}

}  // extern "C"
