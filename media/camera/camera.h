// The "qmoCamera" extension (live frames from the device camera, optionally converted
// to 16-bit 5-6-5, through the callback queue) and the "qmoCameraCapture" extension (one
// picture or movie taken with the system camera interface, the image picker's routine
// with the camera as source).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/callbacks/callbacks.h"
#include "base/types/types.h"
#include "quillon/camera_numbers.h"

// Pixel types, callback ids, statuses, error codes and the frame record are the SDK's.
inline constexpr int32_t QMO_CAMERA_CALLBACK_COUNT = 4;

// The extension's globals block. The status is read and written as an atomic; the
// frame record describes the last frame written.
struct qmoCameraGlobals {
  void* scratch;
  qmoCameraFrameData frame;
  int32_t status;
  int32_t cameraChoice;  // 0 rear, 1 front
  int32_t qualityHint;
  uint8_t convert;
  int32_t sourceType;
  void* delegate;
};
static_assert(offsetof(qmoCameraGlobals, frame) == 8 && offsetof(qmoCameraGlobals, status) == 40 &&
              offsetof(qmoCameraGlobals, qualityHint) == 48 && offsetof(qmoCameraGlobals, convert) == 52 &&
              offsetof(qmoCameraGlobals, sourceType) == 56 && offsetof(qmoCameraGlobals, delegate) == 64 &&
              sizeof(qmoCameraGlobals) == 72);

struct qmoCameraCaptureGlobals {
  uint8_t inInterface;  // read and written only as an atomic
  qmoCameraCaptureResult* last;
};
static_assert(offsetof(qmoCameraCaptureGlobals, last) == 8 && sizeof(qmoCameraCaptureGlobals) == 16);

extern "C" {

void qmoCameraRegisterExt() noexcept;
qmoResult qmoCameraInit() noexcept;
void qmoCameraTerminate() noexcept;
qmoResult qmoCameraRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoCameraUnRegister(int32_t callbackId, qmoCallback fn) noexcept;
const char* qmoCameraGetErrorString() noexcept;
int32_t qmoCameraGetError() noexcept;
int32_t qmoCameraGetInt(int32_t property) noexcept;
qmoResult qmoCameraSetInt(int32_t property, int32_t value) noexcept;
int32_t qmoCameraIsFormatSupported(int32_t pixelType) noexcept;
qmoResult qmoCameraStart(int32_t sizeHint, int32_t pixelType, int32_t qualityHint) noexcept;
qmoResult qmoCameraStop() noexcept;
int32_t qmoCameraTakePictureToFile(int32_t) noexcept;
int32_t qmoCameraTakePictureToBuffer(int32_t) noexcept;

void qmoCameraCaptureRegisterExt() noexcept;
qmoResult qmoCameraCaptureInit() noexcept;
void qmoCameraCaptureTerminate() noexcept;
const char* qmoCameraCaptureGetErrorString() noexcept;
int32_t qmoCameraCaptureGetError() noexcept;
int32_t qmoCameraCaptureIsFormatSupported(int32_t format) noexcept;
qmoResult qmoCameraCaptureToFile(char* path, int32_t length, int32_t format) noexcept;
qmoCameraCaptureResult* qmoCameraCaptureToBuffer(int32_t format) noexcept;
qmoResult qmoCameraCaptureRelease(qmoCameraCaptureResult* result) noexcept;

}  // extern "C"

// 32-bit BGRA rows (bytesPerRow apart, padding included) to 5-6-5 rows of width x 2 bytes.
void qmoCameraConvertTo565(const uint8_t* source, uint32_t bytesPerRow, uint32_t width, uint32_t height,
                           uint16_t* out) noexcept;
