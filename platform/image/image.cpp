// Images read from PNG files, at the screen's scale where the bundle has one.
#include "platform/image/image.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

// Larger pictures than any screen of the devices are refused before allocation.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

void logFailure(const std::string& path, const char* why) {
  logWrite(("image: " + path + ": " + why).c_str());
}

}  // namespace

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    logFailure(path, image.message);
    return nullptr;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      uint64_t(image.width) * image.height > kMaxPixels) {
    png_image_free(&image);
    logFailure(path, "picture too large");
    return nullptr;
  }
  image.format = PNG_FORMAT_RGBA;
  auto result = std::make_shared<UIImage>();
  result->width_ = image.width;
  result->height_ = image.height;
  result->pixels_.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result->pixels_.data(), 0, nullptr)) {
    logFailure(path, image.message);
    png_image_free(&image);
    return nullptr;
  }
  return result;
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  const Bundle& bundle = Bundle::mainBundle();
  const bool hasExtension = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
  const std::string base = hasExtension ? name.substr(0, name.size() - 4) : name;
  const int scale = int(UIScreen::mainScreen().scale());
  if (scale > 1) {
    const std::string path = bundle.pathForResourceOfType(base + "@" + std::to_string(scale) + "x", "png");
    if (!path.empty()) {
      auto image = imageWithContentsOfFile(path);
      if (image) image->scale_ = scale;
      return image;
    }
  }
  const std::string path = bundle.pathForResourceOfType(base, "png");
  return path.empty() ? nullptr : imageWithContentsOfFile(path);
}

std::string encodePNG(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  if (width == 0 || height == 0 || rgba.size() != size_t(width) * height * 4) return {};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace quillon::platform
