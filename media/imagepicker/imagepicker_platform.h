// The image picker's platform half: the presentation routine run on the UI thread,
// the media-type test, the apply step run on the calling thread, and the album save.
#pragma once

#include <cstdint>

#include "base/types/types.h"
#include "media/imagepicker/imagepicker.h"

inline constexpr int32_t QMO_PICKER_SOURCE_LIBRARY = 0;
inline constexpr int32_t QMO_PICKER_SOURCE_CAMERA = 1;

// Uniform types; the media type lists are null-terminated arrays of them.
extern const char* const qmoUTTypeImage;
extern const char* const qmoUTTypeMovie;
extern const char* const qmoUTTypeJPEG;
extern const char* const qmoUTTypePNG;
extern const char* const qmoUTTypeBMP;

extern "C" {

// UI thread: shows the picker. The flag and the result value are the caller's; the
// UI thread writes them (as atomics) and clears the flag last.
void qmoIOSImagePicker_real(int32_t source, uint32_t extension, int32_t allowsEditing, const char* const* mediaTypes,
                            const char* imageOutputType, int32_t toFile, uint8_t* inInterface, int32_t* result,
                            char* outPath, int32_t outPathLength, qmoImagePickerMemoryHandler memoryHandler,
                            qmoImagePickerFileHandler fileHandler) noexcept;
// The same as a run-on-OS function of twelve words.
uint64_t qmoIOSImagePickerOnOS(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                               uint64_t, uint64_t, uint64_t, uint64_t) noexcept;
int32_t qmoIOSImagePickerIsObjCTypeSupported(const char* uniformType, int32_t source) noexcept;
// Calling thread, giving up its wait: the picker no longer writes to the caller's result
// or in-interface flag, and the UI thread takes it down (a pick shown meanwhile does so
// first), so that the caller may clear its flag for the next pick at once.
void qmoImagePickerAbandon(uint8_t* inInterface) noexcept;
// Calling thread, once the flag is clear: stores the chosen media.
void qmoImagePickerApplySelectedMedia() noexcept;
// Run-on-OS function of six words: is-movie, is-file, data, size, record, extension.
uint64_t qmoImagePickerSaveToGallery_platform(uint64_t isMovie, uint64_t isFile, uint64_t data, uint64_t size,
                                              uint64_t record, uint64_t extension, uint64_t, uint64_t, uint64_t,
                                              uint64_t, uint64_t, uint64_t) noexcept;

}  // extern "C"

// The popover's rectangle {x, y, width, height} for the requested one (-1 for x or y:
// the default) on an application surface and a native surface of these sizes.
extern "C" void qmoImagePickerPopoverRect(const int32_t requested[4], int32_t surfaceWidth, int32_t surfaceHeight,
                                          int32_t nativeWidth, int32_t nativeHeight, int32_t out[4]) noexcept;
