// Small JPEG images made at test time: a 2 by 2 pattern of solid quadrants, encoded
// without chroma subsampling so that every quadrant decodes close to its colour.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

#include "core/surface/surface.h"

namespace quillon::test {

struct Rgb {
  uint8_t r, g, b;
};

// The colour at (x, y) of surface pixels in the application surface's current layout.
inline void surfaceColourAt(const uint8_t* pixels, uint32_t x, uint32_t y, uint8_t* r, uint8_t* g, uint8_t* b) {
  const qmoSurfacePixelType type = uint32_t(qmoSurfaceGetInt(3));
  const uint32_t bytes = qmoSurfaceBytesPerPixel(type);
  const uint8_t* p = pixels + size_t(y) * uint32_t(qmoSurfaceGetInt(2)) + size_t(x) * bytes;
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value |= uint32_t(p[i]) << (8 * i);
  qmoCopyupGetRGB(type, value, r, g, b);
}

// Top left, top right, bottom left, bottom right.
inline constexpr Rgb kQuadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

inline Rgb quadrantColour(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

// A JFIF file of width by height pixels with the quadrant pattern.
inline std::vector<uint8_t> makeQuadrantJpeg(uint32_t width, uint32_t height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  while (info.next_scanline < height) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = quadrantColour(x, info.next_scanline, width, height);
      row[x * 3] = c.r;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.b;
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

}  // namespace quillon::test
