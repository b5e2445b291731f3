// Images: PNG (libpng) and JPEG (libjpeg-turbo) files and bytes decoded into 32-bit RGBA
// pixels, and encoded back into either.
#pragma once

#include <cstddef>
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
  // Any PNG or JPEG file; null (with a log line) when it cannot be read or is too large.
  static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
  // PNG or JPEG bytes, told apart by their signature; null when they do not decode.
  static std::shared_ptr<UIImage> imageWithData(const void* data, size_t size);
  // Pixels as given: width x height x 4 bytes, RGBA, rows top down.
  static std::shared_ptr<UIImage> imageWithRGBA(uint32_t width, uint32_t height, std::vector<uint8_t> pixels);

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

// The encoded image; empty when encoding failed. Quality runs from 0 to 1.
std::vector<uint8_t> UIImagePNGRepresentation(const UIImage& image);
std::vector<uint8_t> UIImageJPEGRepresentation(const UIImage& image, double quality);

}  // namespace quillon::platform
