// The "qmoImagePicker" extension: pictures and movies picked from the photo library,
// handed back as files in the temporary drive or as blocks of memory in a results
// array, and saved to the saved-photos album. Its presentation routine is shared with
// the camera capture, which runs it with the camera as source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/callbacks/callbacks.h"
#include "base/types/types.h"
#include "quillon/imagepicker_numbers.h"

// Formats, callback ids, error codes and the result record are the SDK's.
inline constexpr int32_t QMO_IMAGEPICKER_CALLBACK_COUNT = 2;

struct qmoImagePickerGlobals {
  qmoImagePickerResult* results;
  int32_t count;
  int32_t capacity;
  int32_t popoverX, popoverY, popoverWidth, popoverHeight;  // -1 for x or y: the default
  uint8_t inInterface;  // read and written only as an atomic
};
static_assert(offsetof(qmoImagePickerGlobals, count) == 8 && offsetof(qmoImagePickerGlobals, popoverX) == 16 &&
              offsetof(qmoImagePickerGlobals, inInterface) == 32 && sizeof(qmoImagePickerGlobals) == 40);

// The handlers of the presentation routine: chosen media as bytes, or as a runtime path
// (malloc'd with qmoEdkMallocOS; the handler frees it).
using qmoImagePickerMemoryHandler = qmoResult (*)(const void* data, uint32_t bytes, const char* uniformType) noexcept;
using qmoImagePickerFileHandler = qmoResult (*)(char* path, const char* uniformType) noexcept;

extern "C" {

void qmoImagePickerRegisterExt() noexcept;
qmoResult qmoImagePickerInit() noexcept;
void qmoImagePickerTerminate() noexcept;

const char* qmoImagePickerGetErrorString() noexcept;
int32_t qmoImagePickerGetError() noexcept;
int32_t qmoImagePickerToFilePath(int32_t format, int32_t count, int32_t x, int32_t y, int32_t width, int32_t height,
                                 qmoCallback selection) noexcept;
int32_t qmoImagePickerToBuffer(int32_t format, int32_t count, int32_t x, int32_t y, int32_t width, int32_t height,
                               qmoCallback selection) noexcept;
int32_t qmoImagePickerGetCount() noexcept;
qmoImagePickerResult* qmoImagePickerGetIndex(int32_t index) noexcept;
qmoResult qmoImagePickerReset() noexcept;
qmoResult qmoImagePickerSaveToGallery(qmoImagePickerResult* result, qmoCallback callback) noexcept;

}  // extern "C"

// The calling thread's wait while the interface is up: sleeps in 100 ms steps until
// the flag clears. False when the wait was given up: the application is terminating,
// quitting, or the thread is being cancelled; the interface is then taken down and the
// flag cleared, so that a later pick or capture is not refused as busy.
bool qmoImagePickerWaitWhileShown(uint8_t* inInterface) noexcept;
// The current time as the name of a captured picture: "camimage" + DDMMYYhhmmss.
void qmoImagePickerPictureName(char* out, size_t size) noexcept;
