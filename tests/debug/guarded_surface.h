// The application surface of the running surface module, set up over pixels of the
// test's own with guard bytes around them and padding at the end of each row, and the
// pixels read back as text art.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/surface/surface.h"

namespace quillon::test {

inline constexpr uint32_t kPixel565 = QMO_SURFACE_PIXEL_565;        // 2 bytes per pixel
inline constexpr uint32_t kPixel8888 = QMO_SURFACE_PIXEL_NATIVE;    // 4 bytes per pixel, 0xFFRRGGBB
inline constexpr uint32_t kPixel888 = 1077;                         // 3 bytes per pixel

class GuardedSurface {
 public:
  static constexpr size_t kGuard = 32;
  static constexpr size_t kPad = 12;  // bytes after each row: whole pixels of every size
  static constexpr uint8_t kGuardByte = 0xA5;

  // The screen takes the size, then the program's pixels become the application surface.
  GuardedSurface(int32_t width, int32_t height, uint32_t type) : width_(width), height_(height) {
    bytes_ = qmoSurfaceBytesPerPixel(type);
    pitch_ = size_t(width) * bytes_ + kPad;
    memory_.assign(kGuard * 2 + pitch_ * size_t(height), kGuardByte);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) store(x, y, background());
    EXPECT_EQ(qmoSurfaceSetSize(1, uint32_t(width), uint32_t(height), 0), QMO_SUCCESS);
    EXPECT_EQ(qmoSurfaceSetup(type, uint32_t(pitch_), pixels(), 0), QMO_SUCCESS) << type;
    EXPECT_EQ(qmoSurfacePtr(), pixels());
    EXPECT_EQ(qmoSurfaceGetInt(0), width);
    EXPECT_EQ(qmoSurfaceGetInt(1), height);
  }
  ~GuardedSurface() {
    // The module lets go of the pixels before they go.
    if (qmoSurfacePtr() == pixels()) qmoSurfaceSetup(kPixel565, 0, nullptr, 0);
  }
  GuardedSurface(const GuardedSurface&) = delete;
  GuardedSurface& operator=(const GuardedSurface&) = delete;

  // Colours packed by hand for the two drawn types: 5-6-5 and 0xFFRRGGBB.
  uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) const {
    if (bytes_ == 2) return uint32_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  }
  uint32_t allOnes() const { return bytes_ == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
  uint32_t background() const { return bytes_ == 2 ? 0x1234u : bytes_ == 3 ? 0x223344u : 0x11223344u; }

  uint32_t load(int32_t x, int32_t y) const {
    uint32_t v = 0;
    std::memcpy(&v, pixels() + size_t(y) * pitch_ + size_t(x) * bytes_, bytes_);  // little-endian hosts
    return v;
  }

  // One character per pixel: '.' untouched, 'W' white (every bit set), 'K' black,
  // 'R' red, 'X' the background with every bit flipped, '?' anything else.
  std::string art() const { return art(0, 0, width_, height_); }
  std::string art(int32_t x0, int32_t y0, int32_t w, int32_t h) const {
    std::string out;
    for (int32_t y = y0; y < y0 + h; ++y) {
      for (int32_t x = x0; x < x0 + w; ++x) {
        const uint32_t v = load(x, y);
        out += v == background()                 ? '.'
               : v == allOnes()                  ? 'W'
               : v == rgb(0, 0, 0)               ? 'K'
               : v == rgb(255, 0, 0)             ? 'R'
               : v == (background() ^ allOnes()) ? 'X'
                                                 : '?';
      }
      out += '\n';
    }
    return out;
  }

  std::vector<uint8_t> memory() const { return memory_; }

  // The guard bytes before and after the pixels and every row's padding are intact.
  bool boundsIntact() const {
    auto guard = [&](size_t from, size_t n) {
      for (size_t i = 0; i < n; ++i)
        if (memory_[from + i] != kGuardByte) return false;
      return true;
    };
    if (!guard(0, kGuard) || !guard(kGuard + pitch_ * size_t(height_), kGuard)) return false;
    for (int32_t y = 0; y < height_; ++y)
      if (!guard(kGuard + size_t(y) * pitch_ + size_t(width_) * bytes_, kPad)) return false;
    return true;
  }

 private:
  uint8_t* pixels() { return memory_.data() + kGuard; }
  const uint8_t* pixels() const { return memory_.data() + kGuard; }
  void store(int32_t x, int32_t y, uint32_t v) {
    std::memcpy(pixels() + size_t(y) * pitch_ + size_t(x) * bytes_, &v, bytes_);
  }

  int32_t width_, height_;
  size_t bytes_ = 0, pitch_ = 0;
  std::vector<uint8_t> memory_;
};

}  // namespace quillon::test
