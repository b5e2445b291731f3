// The logo: white letters "VK" on a rounded blue square, drawn at the asked scale.
#include "extensions/vkontakte/source/iphone/vkontakte_logo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/image.h"

namespace {

// The letters on a 9 by 7 grid of cells.
constexpr const char* kGlyphs[7] = {
    "X...X.X..X",
    "X...X.X.X.",
    "X...X.XX..",
    ".X.X..X...",
    ".X.X..XX..",
    "..X...X.X.",
    "..X...X..X",
};

}  // namespace

std::string zelVKLogoPNG(int scale) {
  // Every length is a multiple of the scale, so both images show the same picture: scale 1 gives a
  // side of 28, cells of 2 and a radius of 6.
  const uint32_t side = 28u * uint32_t(scale), cell = 2u * uint32_t(scale), radius = 6u * uint32_t(scale);
  // Centres the ten columns and seven rows of cells: at scale 1 the margins are (28 - 20) / 2 = 4
  // and (28 - 14) / 2 = 7.
  const uint32_t left = (side - 10 * cell) / 2, top = (side - 7 * cell) / 2;
  std::vector<uint8_t> rgba(size_t(side) * side * 4, 0);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      // Outside the rounded corners stays transparent.
      const int64_t cx = x < radius ? radius - x : x >= side - radius ? x - (side - radius - 1) : 0;
      const int64_t cy = y < radius ? radius - y : y >= side - radius ? y - (side - radius - 1) : 0;
      // Both distances are nonzero only in a corner. At scale 1, pixel (1,1) has 25 + 25 = 50,
      // above 36, and is skipped; pixel (2,2) has 16 + 16 = 32 and is painted.
      if (cx * cx + cy * cy > int64_t(radius) * radius) continue;
      bool letter = false;
      if (x >= left && y >= top && x < left + 10 * cell && y < top + 7 * cell)
        letter = kGlyphs[(y - top) / cell][(x - left) / cell] == 'X';
      uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
      p[0] = letter ? 255 : 0x4A;
      p[1] = letter ? 255 : 0x76;
      p[2] = letter ? 255 : 0xA8;
      p[3] = 255;
    }
  }
  namespace pf = quillon::platform;
  const std::shared_ptr<pf::UIImage> image = pf::UIImage::imageWithRGBA(side, side, std::move(rgba));
  // Without an image the result is an empty string.
  const std::vector<uint8_t> png = image ? pf::UIImagePNGRepresentation(*image) : std::vector<uint8_t>{};
  return std::string(png.begin(), png.end());
}
