// PNG bytes to RGBA pixels and back, through libpng's simplified interface.
#include <png.h>

#include <cstring>

#include "platform/image/image_codec.h"

namespace quillon::platform::image_codec {

// Decodes PNG bytes into packed 8-bit RGBA and encodes them back. Decoding reads the header first,
// checks the dimensions against the shared limits, and only then allocates and reads the pixels; a
// failure sets why and leaves width and height at 0. Encoding answers a failure with an empty
// vector.
Decoded decodePNG(const void* data, size_t size) {
  Decoded d;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    d.why = "not a readable PNG";
    return d;
  }
  // Freed on every way out, the pixels' allocation failing among them (freeing again
  // after a finished read does nothing).
  struct Reader {
    png_image& image;
    ~Reader() { png_image_free(&image); }
  } reader{image};
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      uint64_t(image.width) * image.height > kMaxPixels) {
    d.why = "picture too large";
    return d;
  }
  image.format = PNG_FORMAT_RGBA;
  // The size macro depends on the format, so that is set first: 3 x 2 pixels in RGBA take 24
  // bytes.
  d.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding.
  if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) {
    d.rgba.clear();
    d.why = "PNG data is damaged";
    return d;
  }
  d.width = image.width;
  d.height = image.height;
  return d;
}

std::vector<uint8_t> encodePNG(uint32_t width, uint32_t height, const uint8_t* rgba) {
  if (width == 0 || height == 0 || rgba == nullptr) return {};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t bytes = 0;
  // Given no buffer, this call only works out the size needed; the second one writes, and bytes
  // then holds the length used.
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba, 0, nullptr)) return {};
  std::vector<uint8_t> out(bytes);
  if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, rgba, 0, nullptr)) return {};
  out.resize(bytes);
  return out;
}

}  // namespace quillon::platform::image_codec
