// JPEG bytes to RGBA pixels and back, through libjpeg-turbo. libjpeg reports errors
// through a callback that must not return: it jumps back to the setjmp of the function
// that started the work. Those functions hold nothing with a destructor, and what the
// recovery path reads after the jump is volatile.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/image/image_codec.h"

namespace quillon::platform::image_codec {
namespace {

// Converts between JPEG bytes and packed RGBA rows. The public functions deal in vectors and leave
// the libjpeg work to decodeRaw and encodeRaw, which deal only in malloc'd blocks, because a
// longjmp past a destructor is undefined. Each raw function installs the error callbacks, then
// calls setjmp, and only then starts libjpeg, so that an error lands in its clean-up branch and
// comes out as null. The caller copies the returned block into a vector and frees it.
struct ErrorManager {
  // Must stay the first member: the callbacks get a pointer to it and cast that to the whole
  // ErrorManager to reach jump.
  jpeg_error_mgr base;
  jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// A warning (corrupt or truncated data) ends the work too: no partial pictures.
void onMessage(j_common_ptr info, int level) {
  // libjpeg gives warnings level -1 and trace messages 0 or more; the latter are ignored.
  if (level < 0) std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void onOutput(j_common_ptr) {}

void setUp(jpeg_error_mgr* base) noexcept {
  // Fills in the defaults first, as it would overwrite the three callbacks set below. The default
  // error_exit ends the process.
  jpeg_std_error(base);
  base->error_exit = onError;
  base->emit_message = onMessage;
  base->output_message = onOutput;
}

// RGB rows into a malloc'd RGBA block; null on failure.
uint8_t* decodeRaw(const void* data, size_t size, uint32_t* width, uint32_t* height) noexcept {
  jpeg_decompress_struct info;
  ErrorManager errors;
  // Both start as null so that the recovery branch can free them even when the error comes before
  // their allocation.
  uint8_t* volatile out = nullptr;
  uint8_t* volatile row = nullptr;
  info.err = &errors.base;
  setUp(&errors.base);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::free(row);
    std::free(out);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Checked between header and decompression, so an oversized picture costs no pixel memory. 16384
  // x 4096 is just kMaxPixels and passes; 16384 x 4097 is refused.
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxSide || info.image_height > kMaxSide ||
      uint64_t(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Asks for three bytes per pixel whatever the file stores, which the row size and the copy loop
  // rely on; a conversion libjpeg lacks ends in onError.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const uint32_t w = info.output_width;
  const uint32_t h = info.output_height;
  out = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 4));
  row = static_cast<uint8_t*>(std::malloc(size_t(w) * 3));
  // Takes the same way out as a libjpeg error, so whichever block was allocated is freed.
  if (out == nullptr || row == nullptr) longjmp(errors.jump, 1);
  while (info.output_scanline < h) {
    // Read before the call below, which advances output_scanline.
    const uint32_t y = info.output_scanline;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* to = out + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x) {
      to[x * 4] = row[x * 3];
      to[x * 4 + 1] = row[x * 3 + 1];
      to[x * 4 + 2] = row[x * 3 + 2];
      // JPEG has no alpha, so each pixel is made opaque.
      to[x * 4 + 3] = 0xFF;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::free(row);
  *width = w;
  *height = h;
  return out;
}

// A malloc'd JPEG block of *bytes bytes; null on failure.
unsigned char* encodeRaw(uint32_t width, uint32_t height, const uint8_t* rgba, int quality,
                         unsigned long* bytes) noexcept {
  jpeg_compress_struct info;
  ErrorManager errors;
  unsigned char* out = nullptr;
  unsigned char* volatile row = nullptr;
  info.err = &errors.base;
  setUp(&errors.base);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(row);
    return nullptr;
  }
  jpeg_create_compress(&info);
  *bytes = 0;
  // With a null buffer and size 0, libjpeg allocates the block itself and enlarges it as needed.
  jpeg_mem_dest(&info, &out, bytes);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space set before it, and resets the quality, which is therefore set after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  row = static_cast<unsigned char*>(std::malloc(size_t(width) * 3));
  if (row == nullptr) longjmp(errors.jump, 1);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    const uint8_t* from = rgba + size_t(info.next_scanline) * width * 4;
    // Alpha is dropped, not blended: a transparent pixel keeps its stored colour.
    for (uint32_t x = 0; x < width; ++x) std::memcpy(row + x * 3, from + x * 4, 3);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Writes out what is still buffered; out and *bytes are final only after this.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::free(row);
  return out;
}

}  // namespace

bool isJPEG(const void* data, size_t size) noexcept {
  const auto* b = static_cast<const uint8_t*>(data);
  return data != nullptr && size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

Decoded decodeJPEG(const void* data, size_t size) {
  Decoded d;
  uint32_t w = 0, h = 0;
  uint8_t* raw = decodeRaw(data, size, &w, &h);
  if (raw == nullptr) {
    d.why = "not a readable JPEG";
    return d;
  }
  d.rgba.assign(raw, raw + size_t(w) * h * 4);
  std::free(raw);
  d.width = w;
  d.height = h;
  return d;
}

std::vector<uint8_t> encodeJPEG(uint32_t width, uint32_t height, const uint8_t* rgba, int quality) {
  if (width == 0 || height == 0 || rgba == nullptr) return {};
  unsigned long bytes = 0;
  unsigned char* raw = encodeRaw(width, height, rgba, quality, &bytes);
  if (raw == nullptr) return {};
  std::vector<uint8_t> out(raw, raw + bytes);
  std::free(raw);
  return out;
}

}  // namespace quillon::platform::image_codec
