// Surfaces on exact-size buffers and an independent per-pixel model of the copy-up,
// for the copy-up tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "core/surface/surface.h"
#include "tests/support/edge_buffer.h"

namespace quillon::test {

// Channel fields in RGB order by layout: red, green, blue (shift, bits), fixed bits set.
struct RefLayout {
  uint32_t rs, rb, gs, gb, bs, bb, fixed;
};
inline constexpr RefLayout kRefLayouts[8] = {
    {0, 0, 0, 0, 0, 0, 0},        {8, 4, 4, 4, 0, 4, 0},          {11, 5, 5, 6, 0, 5, 0},
    {10, 5, 5, 5, 0, 5, 0x8000},  {12, 6, 6, 6, 0, 6, 0xFF000000}, {16, 8, 8, 8, 0, 8, 0xFF000000},
    {11, 5, 6, 5, 1, 5, 0},       {24, 8, 16, 8, 8, 8, 0xFF},
};

struct Rgb {
  uint8_t r, g, b;
};

inline uint32_t refBytes(uint32_t type) {
  const uint32_t f = (type >> 4) & 7;
  return f >= 1 && f <= 4 ? f : 0;
}

inline RefLayout refLayout(uint32_t type) {
  RefLayout l = kRefLayouts[type & 7];
  if (type & 0x800 && !(type & 0x400)) {
    std::swap(l.rs, l.bs);
    std::swap(l.rb, l.bb);
  }
  return l;
}

inline uint32_t refPack(uint32_t type, Rgb c) {
  const RefLayout l = refLayout(type);
  return l.fixed | uint32_t(c.r >> (8 - l.rb)) << l.rs | uint32_t(c.g >> (8 - l.gb)) << l.gs |
         uint32_t(c.b >> (8 - l.bb)) << l.bs;
}

inline Rgb refUnpack(uint32_t type, uint32_t v) {
  const RefLayout l = refLayout(type);
  auto f = [v](uint32_t s, uint32_t b) { return uint8_t(((v >> s) & ((1u << b) - 1)) << (8 - b)); };
  return {f(l.rs, l.rb), f(l.gs, l.gb), f(l.bs, l.bb)};
}

// Where a source pixel lands for a rotation (destination of the rotated size).
inline void refMap(uint32_t rotation, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t& X, uint32_t& Y) {
  switch (rotation) {
    case 0: X = x, Y = y; break;
    case 1: X = h - 1 - y, Y = x; break;
    case 2: X = w - 1 - x, Y = h - 1 - y; break;
    default: X = y, Y = w - 1 - x; break;
  }
}

// A surface whose last pixel ends at an inaccessible page; the padding of each row
// and untouched pixels keep the fill byte.
class TestSurface {
 public:
  TestSurface(uint32_t w, uint32_t h, uint32_t type, uint32_t pad = 0, unsigned char fill = 0xA5)
      : buffer_(std::make_unique<EdgeBuffer>(exactSize(w, h, type, pad), fill)) {
    info_ = {w, h, w * refBytes(type) + pad, type, buffer_->data()};
  }
  static size_t exactSize(uint32_t w, uint32_t h, uint32_t type, uint32_t pad) {
    if (w == 0 || h == 0) return 0;
    return size_t(w * refBytes(type) + pad) * (h - 1) + size_t(w) * refBytes(type);
  }
  qmoSurfaceInfo* info() { return &info_; }
  uint8_t* at(uint32_t x, uint32_t y) {
    return reinterpret_cast<uint8_t*>(buffer_->data()) + size_t(y) * info_.pitch + size_t(x) * refBytes(info_.pixelType);
  }
  uint32_t get(uint32_t x, uint32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, at(x, y), refBytes(info_.pixelType));  // little-endian
    return v;
  }
  void set(uint32_t x, uint32_t y, uint32_t v) { std::memcpy(at(x, y), &v, refBytes(info_.pixelType)); }
  // The raw bytes of one pixel as a value, to compare with an untouched fill.
  uint32_t fillValue(unsigned char fill = 0xA5) const {
    uint32_t v = 0;
    std::memset(&v, fill, refBytes(info_.pixelType));
    return v;
  }
  // Fills every pixel with a packed random colour.
  void randomise(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < info_.height; ++y)
      for (uint32_t x = 0; x < info_.width; ++x)
        set(x, y, refPack(info_.pixelType, {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}));
  }
  std::string bytes() const { return buffer_->contents(); }

 private:
  std::unique_ptr<EdgeBuffer> buffer_;
  qmoSurfaceInfo info_{};
};

// The value the copy-up must give for a source pixel value.
inline uint32_t refConvert(uint32_t from, uint32_t to, uint32_t v) {
  const uint32_t packed = refPack(to, refUnpack(from, v));
  const uint32_t bytes = refBytes(to);
  return bytes == 4 ? packed : packed & ((1u << (8 * bytes)) - 1);
}

}  // namespace quillon::test
