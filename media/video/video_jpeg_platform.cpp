// JPEG decoding with libjpeg-turbo. libjpeg reports errors through a callback that
// must not return: it jumps back to the setjmp in the function that started the
// decode. Nothing with a destructor lives in those functions, and every variable that
// the recovery path reads after the jump is volatile.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "media/video/video.h"
#include "media/video/video_platform.h"

namespace {

// Bigger images are refused before libjpeg allocates for them.
constexpr uint64_t kMaxPixels = uint64_t(1) << 24;

// base has to stay the first member: libjpeg hands back only the jpeg_error_mgr pointer, and the
// callbacks cast it to the whole struct to reach jump.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// A warning (corrupt or truncated data) ends the decode too: no partial pictures.
void onMessage(j_common_ptr info, int level) {
  // Levels from 0 up are trace messages and are dropped.
  if (level < 0) std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Replaces the standard handler, which would print to stderr.
void onOutput(j_common_ptr) {}

// Has to run before jpeg_create_decompress(), which can already report errors through info->err.
// jpeg_std_error() fills in all handlers, so the replacements come after it.
void setUp(jpeg_decompress_struct* info, ErrorManager* errors) noexcept {
  info->err = jpeg_std_error(&errors->base);
  errors->base.error_exit = onError;
  errors->base.emit_message = onMessage;
  errors->base.output_message = onOutput;
}

// Bilinear scaling of RGBA rows.
void scale(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw, uint32_t dh) noexcept {
  for (uint32_t y = 0; y < dh; ++y) {
    // Puts the first and last output rows on the first and last source rows. From 4 rows to 7, y =
    // 3 gives 3 * 3 / 6 = 1.5, an even mix of rows 1 and 2. A single output row takes source row
    // 0, which avoids a division by 0.
    const double fy = dh > 1 ? double(y) * double(sh - 1) / double(dh - 1) : 0.0;
    const uint32_t y0 = uint32_t(fy);
    // The last source row has no successor and is mixed with itself.
    const uint32_t y1 = y0 + 1 < sh ? y0 + 1 : y0;
    const double wy = fy - double(y0);
    for (uint32_t x = 0; x < dw; ++x) {
      const double fx = dw > 1 ? double(x) * double(sw - 1) / double(dw - 1) : 0.0;
      const uint32_t x0 = uint32_t(fx);
      const uint32_t x1 = x0 + 1 < sw ? x0 + 1 : x0;
      const double wx = fx - double(x0);
      uint8_t* out = dst + (uint64_t(y) * dw + x) * 4;
      for (uint32_t c = 0; c < 3; ++c) {
        const double a = src[(uint64_t(y0) * sw + x0) * 4 + c];
        const double b = src[(uint64_t(y0) * sw + x1) * 4 + c];
        const double d = src[(uint64_t(y1) * sw + x0) * 4 + c];
        const double e = src[(uint64_t(y1) * sw + x1) * 4 + c];
        const double top = a + (b - a) * wx;
        const double bottom = d + (e - d) * wx;
        // The cast truncates, so 0.5 is added to round to the nearest value. The weights stay
        // between 0 and 1, so the sum cannot pass 255.
        out[c] = uint8_t(top + (bottom - top) * wy + 0.5);
      }
      out[3] = 255;
    }
  }
}

}  // namespace

namespace quillon::video {

bool jpegReadSize(const void* data, size_t size, uint32_t* width, uint32_t* height) noexcept {
  // The upper limit keeps the size intact where unsigned long has 32 bits.
  if (data == nullptr || size == 0 || size > 0xFFFFFFFFu) return false;
  jpeg_decompress_struct info;
  ErrorManager errors;
  setUp(&info, &errors);
  // setjmp gives 0 on the direct pass and 1 after a jump from onError() or onMessage(), so an
  // error in the calls below ends up in this branch.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  // With TRUE a stream holding only tables and no image is an error, so the result needs no check.
  jpeg_read_header(&info, TRUE);
  *width = info.image_width;
  *height = info.image_height;
  jpeg_destroy_decompress(&info);
  return *width != 0 && *height != 0;
}

bool jpegDecodeRGBA(const void* data, size_t size, uint32_t width, uint32_t height, uint8_t* out) noexcept {
  if (data == nullptr || size == 0 || size > 0xFFFFFFFFu || out == nullptr || width == 0 || height == 0) return false;
  jpeg_decompress_struct info;
  ErrorManager errors;
  // Stays null until the malloc below, so that an error before it makes the recovery branch free
  // nothing.
  uint8_t* volatile pixels = nullptr;
  setUp(&info, &errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::free(pixels);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Checked before jpeg_start_decompress(), which allocates the working buffers. 4096 by 4096 is
  // exactly the limit and passes, so pixels never needs more than 64 MiB.
  if (uint64_t(info.image_width) * info.image_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Has to stand between jpeg_read_header(), which sets the defaults, and jpeg_start_decompress(),
  // which acts on them.
  info.out_color_space = JCS_EXT_RGBA;
  info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&info);
  const uint32_t sw = info.output_width;
  const uint32_t sh = info.output_height;
  pixels = static_cast<uint8_t*>(std::malloc(size_t(sw) * sh * 4));
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // jpeg_read_scanlines() advances output_scanline itself, which both picks the next row and ends
  // the loop.
  while (info.output_scanline < sh) {
    JSAMPROW row = pixels + uint64_t(info.output_scanline) * sw * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // out must have room for width * height * 4 bytes.
  scale(pixels, sw, sh, out, width, height);
  std::free(pixels);
  return true;
}

}  // namespace quillon::video
