// The video module's platform half: the codecs it plays and the JPEG still shown in the surface
// (movies: video_movie_platform.cpp).
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "media/video/video.h"
#include "media/video/video_platform.h"

namespace {

// The largest bitmap a still image is drawn into.
constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 28;

}  // namespace

extern "C" {

// Relies on the numeric order of the codec constants: a value placed inside either range counts as
// supported without a change here.
uint8_t qmoVideoIsCodecSupported_platform(int32_t codec) noexcept {
  return (codec >= QMO_VIDEO_CODEC_MP4 && codec <= QMO_VIDEO_CODEC_AVC) ||
                 (codec >= QMO_VIDEO_CODEC_AAC && codec <= QMO_VIDEO_CODEC_MP4_AAC)
             ? 1
             : 0;
}

// Only JPEG data can be played from memory, and the repeat count has no meaning for a still image.
qmoResult qmoVideoPlayFromBuffer_platform(const void* data, uint32_t size, int32_t, int32_t x, int32_t y,
                                          int32_t width, int32_t height, int32_t container) noexcept {
  if (container != QMO_VIDEO_CODEC_JPEG) {
    qmoErrorSet_internal(QMO_DEVICE_VIDEO, QMO_ERR_UNSUPPORTED, 1);
    return QMO_FAILURE;
  }
  return qmoVideoPlay_ImageFileFromBuffer(data, size, x, y, width, height);
}

qmoResult qmoVideoPlay_ImageFileFromBuffer(const void* data, uint32_t size, int32_t x, int32_t y, int32_t width,
                                           int32_t height) noexcept {
  uint32_t imageWidth = 0, imageHeight = 0;
  if (!quillon::video::jpegReadSize(data, size, &imageWidth, &imageHeight)) return QMO_FAILURE;
  // Each side falls back on its own: a width of 100 with a height of 0 keeps the image's full
  // height, not its proportions.
  const uint32_t w = width > 0 ? uint32_t(width) : imageWidth;
  const uint32_t h = height > 0 ? uint32_t(height) : imageHeight;
  // Two 32-bit sides times 4 fit in 64 bits here, as a positive int32_t stays below 2^31. 8192 by
  // 8192 gives exactly 2^28 bytes and is still accepted.
  const uint64_t bytes = uint64_t(w) * h * 4;
  if (bytes > kMaxBitmapBytes) return QMO_FAILURE;
  auto* bitmap = static_cast<uint8_t*>(qmoMallocOS(size_t(bytes), 0));
  if (bitmap == nullptr) return QMO_FAILURE;
  if (!quillon::video::jpegDecodeRGBA(data, size, w, h, bitmap)) {
    qmoFreeOS(bitmap);
    return QMO_FAILURE;
  }

  const qmoSurfaceInfo app = qmoSurfaceGetAppInfo();
  const uint32_t bpp = qmoSurfaceBytesPerPixel(app.pixelType);
  // Clips the image to the surface. At x = -10, an image 100 wide on a surface 80 wide gives left
  // 0 and right min(90, 80) = 80, and skipX below becomes 10.
  const int64_t left = x > 0 ? x : 0;
  const int64_t top = y > 0 ? y : 0;
  const int64_t right = int64_t(x) + w < int64_t(app.width) ? int64_t(x) + w : int64_t(app.width);
  const int64_t bottom = int64_t(y) + h < int64_t(app.height) ? int64_t(y) + h : int64_t(app.height);
  // An image wholly outside the surface, or a surface without pixels, skips the copy. The surface
  // is still shown and the call succeeds.
  if (app.pixels != nullptr && bpp != 0 && right > x && bottom > y && right > left && bottom > top) {
    // The destination starts at (left, top), counted in the surface's own pixel size.
    qmoSurfaceInfo destination = app;
    destination.pixels = static_cast<uint8_t*>(app.pixels) + top * app.pitch + left * bpp;
    destination.width = uint32_t(int64_t(app.width) - left);
    destination.height = uint32_t(int64_t(app.height) - top);
    const int64_t skipX = left - x;
    const int64_t skipY = top - y;
    // The width shrinks by the skipped columns, but the row pitch stays that of the whole bitmap,
    // w * 4. The pixel pointer moves to the first visible pixel.
    qmoSurfaceInfo source = {uint32_t(w - skipX), uint32_t(h - skipY), w * 4, QMO_SURFACE_PIXEL_NATIVE_BGR,
                             bitmap + skipY * int64_t(w) * 4 + skipX * 4};
    qmoDoCopyupSubRect(&source, &destination, 0, 0, 0, int32_t(right - left), int32_t(bottom - top));
  }
  qmoFreeOS(bitmap);
  qmoSurfaceShow_platform();
  // A still image has no playing time, so it counts as stopped as soon as it is shown.
  qmoVideoDidStop();
  return QMO_SUCCESS;
}

// Either output may be null. On failure the others are set to 0 rather than left as they were.
int32_t qmoVideoGetSizeFromBuffer_iphone(const void* data, uint32_t size, uint32_t* width,
                                         uint32_t* height) noexcept {
  uint32_t w = 0, h = 0;
  const bool ok = quillon::video::jpegReadSize(data, size, &w, &h);
  if (width != nullptr) *width = ok ? w : 0;
  if (height != nullptr) *height = ok ? h : 0;
  return ok ? 1 : 0;
}

}  // extern "C"
