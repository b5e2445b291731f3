// Images read from PNG and JPEG files and bytes, at the screen's scale where the bundle
// has one.
#include "platform/image/image.h"

#include <algorithm>
#include <cmath>

#include "platform/image/image_codec.h"
#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"
#include "platform/view/view.h"

namespace quillon::platform {
namespace {

// Builds images out of bundle resources, files or bytes, and encodes them again. A name resolves
// to a path, the path to bytes, and the bytes go to the codec their signature calls for; the
// decoded pixels then pass through imageWithRGBA, which checks the size and fills the object. A
// failed decode is known by a non-null why, which is logged for files and dropped for plain bytes.
void logFailure(const std::string& path, const char* why) {
  logWrite(("image: " + logEscaped(path) + ": " + why).c_str());
}

image_codec::Decoded decode(const void* data, size_t size) {
  // Whatever lacks the JPEG signature goes to the PNG decoder, so unknown formats fail with its
  // reason.
  return image_codec::isJPEG(data, size) ? image_codec::decodeJPEG(data, size) : image_codec::decodePNG(data, size);
}

}  // namespace

std::shared_ptr<UIImage> UIImage::imageWithRGBA(uint32_t width, uint32_t height, std::vector<uint8_t> pixels) {
  // The buffer must match exactly: 2 x 3 pixels need 24 bytes. Widening to size_t first keeps the
  // product out of 32-bit arithmetic.
  if (width == 0 || height == 0 || pixels.size() != size_t(width) * height * 4) return nullptr;
  auto result = std::make_shared<UIImage>();
  result->width_ = width;
  result->height_ = height;
  result->pixels_ = std::move(pixels);
  return result;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const void* data, size_t size) {
  if (data == nullptr || size == 0) return nullptr;
  image_codec::Decoded d = decode(data, size);
  if (d.why != nullptr) return nullptr;
  return imageWithRGBA(d.width, d.height, std::move(d.rgba));
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    logFailure(path, "cannot be read");
    return nullptr;
  }
  image_codec::Decoded d = decode(bytes.data(), bytes.size());
  if (d.why != nullptr) {
    logFailure(path, d.why);
    return nullptr;
  }
  return imageWithRGBA(d.width, d.height, std::move(d.rgba));
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  const Bundle& bundle = Bundle::mainBundle();
  // "icon.png" is cut to "icon", so that at scale 2 the resource asked for is "icon@2x"; a bare
  // ".png" is too short to be cut.
  const bool hasExtension = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
  const std::string base = hasExtension ? name.substr(0, name.size() - 4) : name;
  const int scale = int(UIScreen::mainScreen().scale());
  if (scale > 1) {
    const std::string path = bundle.pathForResourceOfType(base + "@" + std::to_string(scale) + "x", "png");
    if (!path.empty()) {
      auto image = imageWithContentsOfFile(path);
      // Decoding leaves the scale at 1.0, so it is set here; the pixels are not resampled.
      if (image) image->scale_ = scale;
      return image;
    }
  }
  const std::string path = bundle.pathForResourceOfType(base, "png");
  return path.empty() ? nullptr : imageWithContentsOfFile(path);
}

std::vector<uint8_t> UIImagePNGRepresentation(const UIImage& image) {
  return image_codec::encodePNG(image.width(), image.height(), image.rgba().data());
}

std::vector<uint8_t> UIImageJPEGRepresentation(const UIImage& image, double quality) {
  // 0.854 becomes 85; values outside 0 to 1 are clamped first, and a result of 0 is raised to 1
  // below.
  const int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
  return image_codec::encodeJPEG(image.width(), image.height(), image.rgba().data(), std::max(q, 1));
}

}  // namespace quillon::platform
