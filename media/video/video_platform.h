// The video module's platform half: the entries its core calls, the still-image play
// into the application surface and the JPEG decoding behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error/error.h"
#include "base/types/types.h"

extern "C" {

qmoResult qmoVideoInit_platform() noexcept;
void qmoVideoTerminate_platform() noexcept;
int32_t qmoVideoGetInt_platform(int32_t property) noexcept;
qmoResult qmoVideoSetInt_platform(int32_t property, int32_t value) noexcept;
qmoResult qmoVideoPlay_platform(const char* path, int32_t repeat, int32_t x, int32_t y, int32_t width, int32_t height,
                                int32_t container) noexcept;
qmoResult qmoVideoPause_platform() noexcept;
qmoResult qmoVideoResume_platform() noexcept;
// Any thread: stops the movie, raises the stop event (IOSSoundResetOnVideoStop: the
// sound output is reset too).
void qmoVideoStop_platform() noexcept;
int32_t qmoVideoGetSystemVolume() noexcept;

// The movie layer: the one player, created, driven and torn down on the UI thread.
void qmoMovieInit() noexcept;
void qmoMovieTerminate() noexcept;
qmoResult qmoMovieNew(const char* path, int32_t repeat) noexcept;
void qmoMoviePause() noexcept;
void qmoMovieResume() noexcept;
uint8_t qmoMovieIsPaused() noexcept;
uint64_t qmoMovieGetPosition() noexcept;

uint8_t qmoVideoIsCodecSupported_platform(int32_t codec) noexcept;
qmoResult qmoVideoPlayFromBuffer_platform(const void* data, uint32_t size, int32_t repeat, int32_t x, int32_t y,
                                          int32_t width, int32_t height, int32_t container) noexcept;
// Decodes a JPEG held in memory, scales it to width by height (0 by 0: its own size),
// copies it to the application surface at (x, y), shows it and raises the stop event.
qmoResult qmoVideoPlay_ImageFileFromBuffer(const void* data, uint32_t size, int32_t x, int32_t y, int32_t width,
                                           int32_t height) noexcept;

}  // extern "C"

// JPEG decoding behind the platform half. Both answer false for data that is not a
// whole, well-formed JPEG image (no partial results).
namespace quillon::video {
// Records a failure of the module at the usual priority.
inline void fail(int32_t code) noexcept { qmoErrorSet_internal(QMO_DEVICE_VIDEO, code, 1); }
bool jpegReadSize(const void* data, size_t size, uint32_t* width, uint32_t* height) noexcept;
// Decodes and scales to width by height into RGBA (width * 4 bytes per row), alpha 255.
bool jpegDecodeRGBA(const void* data, size_t size, uint32_t width, uint32_t height, uint8_t* out) noexcept;
}  // namespace quillon::video
