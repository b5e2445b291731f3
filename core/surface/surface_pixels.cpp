// Packing and unpacking of colours in the pixel types.
#include "core/surface/surface.h"

namespace {

struct Field {
  uint8_t shift;
  uint8_t width;
};

struct Layout {
  Field red;
  Field green;
  Field blue;
  uint32_t fixedSet;  // bits always set when packing; every other bit is zero
};

// Channel fields in RGB order, by layout number 1-7.
constexpr Layout kLayouts[8] = {
    {},
    {{8, 4}, {4, 4}, {0, 4}, 0},                // 4-4-4
    {{11, 5}, {5, 6}, {0, 5}, 0},               // 5-6-5
    {{10, 5}, {5, 5}, {0, 5}, 0x8000u},         // 5-5-5
    {{12, 6}, {6, 6}, {0, 6}, 0xFF000000u},     // 6-6-6
    {{16, 8}, {8, 8}, {0, 8}, 0xFF000000u},     // 8-8-8
    {{11, 5}, {6, 5}, {1, 5}, 0},               // 5-5-5-1
    {{24, 8}, {16, 8}, {8, 8}, 0x000000FFu},    // 8-8-8-8
};

// The layout of a type with blue and red exchanged for BGR order; false when the type
// has no order bit or an unknown layout.
bool layoutOf(qmoSurfacePixelType type, Layout& out) noexcept {
  const uint32_t number = type & 0xF;
  if (number == 0 || number > 7 || (type & (QMO_SURFACE_RGB | QMO_SURFACE_BGR)) == 0) return false;
  out = kLayouts[number];
  if ((type & QMO_SURFACE_RGB) == 0) {
    const Field red = out.red;
    out.red = out.blue;
    out.blue = red;
  }
  return true;
}

uint32_t pack(Field f, uint8_t component) noexcept { return uint32_t(component >> (8 - f.width)) << f.shift; }

uint8_t unpack(Field f, uint32_t value) noexcept {
  return uint8_t(((value >> f.shift) & ((1u << f.width) - 1)) << (8 - f.width));
}

}  // namespace

extern "C" {

uint32_t qmoCopyupConvertRGB(qmoSurfacePixelType type, uint8_t red, uint8_t green, uint8_t blue) noexcept {
  Layout l;
  if (!layoutOf(type, l)) return 0;
  return l.fixedSet | pack(l.red, red) | pack(l.green, green) | pack(l.blue, blue);
}

void qmoCopyupGetRGB(qmoSurfacePixelType type, uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) noexcept {
  Layout l;
  if (!layoutOf(type, l)) return;
  if (red != nullptr) *red = unpack(l.red, value);
  if (green != nullptr) *green = unpack(l.green, value);
  if (blue != nullptr) *blue = unpack(l.blue, value);
}

}  // extern "C"
