// Images of the bundle: PNG files decoded with libpng into 32-bit RGBA pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::platform {

class UIImage {
 public:
  // "<name>@<scale>x.png" for the screen's scale, then "<name>.png" (or the name as
  // given when it ends in ".png"), from the bundle. Null when none decodes.
  static std::shared_ptr<UIImage> imageNamed(const std::string& name);
  // Any PNG file; null (with a log line) when it cannot be read or is too large.
  static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);

  uint32_t width() const noexcept { return width_; }    // pixels
  uint32_t height() const noexcept { return height_; }
  double scale() const noexcept { return scale_; }      // pixels per point
  const std::vector<uint8_t>& rgba() const noexcept { return pixels_; }  // rows top down, no padding

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  double scale_ = 1.0;
  std::vector<uint8_t> pixels_;
};

// A PNG file's bytes of 32-bit RGBA pixels (rows top down, no padding); empty when
// the pixels do not fit the size or the encoder fails.
std::string encodePNG(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

}  // namespace quillon::platform
