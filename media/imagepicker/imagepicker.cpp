// The image picker's core: argument checks, the results array, the pick and its
// selection event, and the checks of a save to the album.
#include "media/imagepicker/imagepicker.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/edk/edk.h"
#include "core/thread/thread.h"
#include "media/imagepicker/imagepicker_platform.h"
#include "platform/clock/clock.h"

namespace {

// Lets the user pick media from the library, keeps the picks in a growing array and saves results
// back to the album. A pick shows the picker on the UI thread and blocks its caller until the
// shown flag is cleared; meanwhile onMemory or onFile adds a copy of the media to the array. The
// outcome is then returned and also queued as a selection event, whose completion removes the
// callback. The wait and the picture naming at the end are not tied to this extension's globals.
const char kName[] = QMO_IMAGEPICKER_EXT_NAME;
constexpr uint32_t kId = QMO_IMAGEPICKER_EXT_HASH;
constexpr uint32_t kSleepStepMs = 100;

// Written by the UI thread while the picker is up, read by the caller once it is gone.
int32_t gResult = -1;
// The callback of the current pick. Whoever exchanges it for null takes on unregistering it.
std::atomic<qmoCallback> gSelection{nullptr};

qmoImagePickerGlobals* G() noexcept { return qmoEdkGlobals<qmoImagePickerGlobals>(kId); }

// For the functions that return a pick's outcome, where -1 stands for failure; those returning a
// qmoResult record their code directly.
int32_t fail(int32_t code) noexcept {
  qmoEdkErrorSet(kId, code, 1);
  return -1;
}

int32_t formatOf(const char* uniformType) noexcept {
  if (std::strcmp(uniformType, qmoUTTypeJPEG) == 0) return QMO_IMAGEPICKER_JPEG;
  if (std::strcmp(uniformType, qmoUTTypePNG) == 0) return QMO_IMAGEPICKER_PNG;
  return QMO_IMAGEPICKER_MOVIE;
}

// Appends a copy of the data, which the array owns until Reset. A failure leaves the count and the
// existing entries as they were.
qmoResult addResult(int32_t format, const void* data, uint32_t size, uint8_t isFile) noexcept {
  qmoImagePickerGlobals* g = G();
  if (g == nullptr) return QMO_FAILURE;
  if (g->count >= g->capacity) {
    // The array grows by one entry at a time and may move, so a pointer from GetIndex must not be
    // kept across another pick.
    auto* grown = static_cast<qmoImagePickerResult*>(
        qmoEdkReallocOS(g->results, sizeof(qmoImagePickerResult) * size_t(g->capacity + 1), 0));
    if (grown == nullptr) return qmoEdkErrorSet(kId, QMO_ERR_NO_MEMORY, 1), QMO_FAILURE;
    g->results = grown;
    // Raised as soon as the array has grown. If the copy below fails, the spare entry is used by
    // the next add.
    ++g->capacity;
  }
  void* copy = qmoEdkMallocOS(size, 0);
  if (copy == nullptr) return qmoEdkErrorSet(kId, QMO_ERR_NO_MEMORY, 1), QMO_FAILURE;
  std::memcpy(copy, data, size);
  g->results[g->count++] = {format, copy, size, isFile};
  return QMO_SUCCESS;
}

qmoResult onMemory(const void* data, uint32_t bytes, const char* uniformType) noexcept {
  return addResult(formatOf(uniformType), data, bytes, 0);
}

qmoResult onFile(char* path, const char* uniformType) noexcept {
  // The stored size includes the terminator, so "a.jpg" counts as 6 and the copy is a complete
  // string.
  const qmoResult r = addResult(formatOf(uniformType), path, uint32_t(std::strlen(path) + 1), 1);
  // This function takes over the path and frees it whether or not the add succeeded; the result
  // holds its own copy.
  qmoEdkFreeOS(path);
  return r;
}

// Runs as the completion of the selection event, so each pick's callback is registered for that
// one event. A pick without a callback finds null and skips the removal.
void forgetSelection(uint32_t, int32_t, void*, void*, int32_t, void*) noexcept {
  if (qmoCallback cb = gSelection.exchange(nullptr); cb != nullptr)
    qmoEdkCallbacksUnRegister(kId, QMO_IMAGEPICKER_CALLBACK_COUNT, QMO_IMAGEPICKER_CALLBACK_SELECTION, cb, nullptr);
}

const char* const kImageAndMovie[] = {qmoUTTypeImage, qmoUTTypeMovie, nullptr};
const char* const kMovie[] = {qmoUTTypeMovie, nullptr};
const char* const kImage[] = {qmoUTTypeImage, nullptr};

int32_t pickItself(int32_t format, bool toFile) noexcept {
  qmoImagePickerGlobals* g = G();
  if (g == nullptr) return fail(QMO_ERR_PARAM);
  std::atomic_ref<uint8_t> inInterface(g->inInterface);
  // The flag stays set while a picker is up, so a second pick is refused instead of sharing
  // gResult with the first.
  if (inInterface.load() != 0) return fail(QMO_IMAGEPICKER_ERR_BUSY);
  const char* const* types = format == QMO_IMAGEPICKER_ANY     ? kImageAndMovie
                             : format == QMO_IMAGEPICKER_MOVIE ? kMovie
                                                               : kImage;
  // Formats other than PNG, including "any" and movies, pass JPEG as the output type for pictures.
  const char* output = format == QMO_IMAGEPICKER_PNG ? qmoUTTypePNG : qmoUTTypeJPEG;
  // The result is reset and the flag raised before the picker starts. Raising it afterwards could
  // undo the picker's clearing and leave the wait with nothing to end it.
  std::atomic_ref<int32_t>(gResult).store(-1);
  inInterface.store(1);
  // The path and its length are 0 because the picker does not write to a caller's buffer here. The
  // file handler is passed only on the file route.
  qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&qmoIOSImagePickerOnOS), 12, uint64_t(QMO_PICKER_SOURCE_LIBRARY),
                      uint64_t(kId), uint64_t(0), uint64_t(types), uint64_t(output), uint64_t(toFile ? 1 : 0),
                      uint64_t(&g->inInterface), uint64_t(&gResult), uint64_t(0), uint64_t(0), uint64_t(&onMemory),
                      uint64_t(toFile ? &onFile : nullptr));
  if (!qmoImagePickerWaitWhileShown(&g->inInterface)) return -1;
  qmoImagePickerApplySelectedMedia();
  return std::atomic_ref<int32_t>(gResult).load();
}

int32_t pick(bool toFile, int32_t format, int32_t count, int32_t x, int32_t y, int32_t width, int32_t height,
             qmoCallback selection) noexcept {
  qmoImagePickerGlobals* g = G();
  if (g == nullptr) return fail(QMO_ERR_PARAM);
  g->popoverX = x;
  g->popoverY = y;
  g->popoverWidth = width;
  g->popoverHeight = height;
  // Refused arguments return before a callback is registered, so they produce no selection event.
  if (format == QMO_IMAGEPICKER_NOT_ALLOWED || count < 0) return fail(QMO_ERR_PARAM);
  if (selection != nullptr) {
    gSelection.store(selection);
    qmoEdkCallbacksRegister(kId, QMO_IMAGEPICKER_CALLBACK_COUNT, QMO_IMAGEPICKER_CALLBACK_SELECTION, selection,
                            nullptr, 0);
  }
  int32_t result = pickItself(format, toFile);
  // Queued for failed or abandoned picks too, carrying the same value the caller gets, such as -1.
  qmoEdkCallbacksEnqueue(kId, QMO_IMAGEPICKER_CALLBACK_SELECTION, &result, sizeof result, nullptr, 0,
                         &forgetSelection, nullptr);
  return result;
}

void* const kTable[] = {
    reinterpret_cast<void*>(&qmoImagePickerGetErrorString), reinterpret_cast<void*>(&qmoImagePickerGetError),
    reinterpret_cast<void*>(&qmoImagePickerToFilePath),     reinterpret_cast<void*>(&qmoImagePickerToBuffer),
    reinterpret_cast<void*>(&qmoImagePickerGetCount),       reinterpret_cast<void*>(&qmoImagePickerGetIndex),
    reinterpret_cast<void*>(&qmoImagePickerReset),          reinterpret_cast<void*>(&qmoImagePickerSaveToGallery),
};
const uint32_t kFlags[std::size(kTable)] = {};

}  // namespace

extern "C" {

void qmoImagePickerRegisterExt() noexcept {
  qmoEdkRegister(kName, kTable, int32_t(sizeof kTable), kFlags, &qmoImagePickerInit, &qmoImagePickerTerminate,
                 int32_t(sizeof(qmoImagePickerGlobals)));
}

qmoResult qmoImagePickerInit() noexcept {
  // Starts from an empty array, so picks cannot add to entries left from before.
  qmoImagePickerReset();
  // Either media kind is enough; Init fails only when the library source offers neither.
  if (qmoIOSImagePickerIsObjCTypeSupported(qmoUTTypeImage, QMO_PICKER_SOURCE_LIBRARY) == 0 &&
      qmoIOSImagePickerIsObjCTypeSupported(qmoUTTypeMovie, QMO_PICKER_SOURCE_LIBRARY) == 0) {
    qmoEdkErrorSet(kId, QMO_ERR_UNSUPPORTED, 1);
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

void qmoImagePickerTerminate() noexcept { qmoImagePickerReset(); }

const char* qmoImagePickerGetErrorString() noexcept { return nullptr; }

int32_t qmoImagePickerGetError() noexcept {
  const int32_t code = qmoEdkErrorGet(kId);
  qmoEdkErrorSet(kId, 0, 0);
  return code;
}

int32_t qmoImagePickerToFilePath(int32_t format, int32_t count, int32_t x, int32_t y, int32_t width, int32_t height,
                                 qmoCallback selection) noexcept {
  return pick(true, format, count, x, y, width, height, selection);
}

int32_t qmoImagePickerToBuffer(int32_t format, int32_t count, int32_t x, int32_t y, int32_t width, int32_t height,
                               qmoCallback selection) noexcept {
  return pick(false, format, count, x, y, width, height, selection);
}

int32_t qmoImagePickerGetCount() noexcept {
  const qmoImagePickerGlobals* g = G();
  return g != nullptr ? g->count : 0;
}

// Valid indexes run from 0 to count - 1. The pointer leads into the array itself and ends with the
// next Reset.
qmoImagePickerResult* qmoImagePickerGetIndex(int32_t index) noexcept {
  qmoImagePickerGlobals* g = G();
  if (g == nullptr || index < 0 || index >= g->count) {
    qmoEdkErrorSet(kId, QMO_ERR_PARAM, 1);
    return nullptr;
  }
  return &g->results[index];
}

// Frees each entry's data before the array that holds the pointers. Pointer and counts go back to
// empty, so a second call has no entries to free; without globals there is nothing to do and it
// succeeds.
qmoResult qmoImagePickerReset() noexcept {
  qmoImagePickerGlobals* g = G();
  if (g == nullptr) return QMO_SUCCESS;
  for (int32_t i = 0; i < g->count; ++i) qmoEdkFreeOS(g->results[i].data);
  qmoEdkFreeOS(g->results);
  g->results = nullptr;
  g->count = g->capacity = 0;
  return QMO_SUCCESS;
}

qmoResult qmoImagePickerSaveToGallery(qmoImagePickerResult* result, qmoCallback callback) noexcept {
  // A file result holds its path as data, so an empty path is refused as well. The two format
  // values excluded here are requests rather than the kind of a stored item.
  if (result == nullptr || result->data == nullptr || result->size < 1 ||
      (result->isFile != 0 && static_cast<const char*>(result->data)[0] == '\0') ||
      result->format == QMO_IMAGEPICKER_ANY || result->format == QMO_IMAGEPICKER_NOT_ALLOWED) {
    qmoEdkErrorSet(kId, QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  // Registered for this one result, and before the save starts, so the callback is in place
  // however soon the save finishes.
  if (callback != nullptr)
    qmoEdkCallbacksRegisterSpecific(kId, QMO_IMAGEPICKER_CALLBACK_COUNT, QMO_IMAGEPICKER_CALLBACK_SAVED, callback,
                                    nullptr, 0, result);
  const auto r = qmoResult(qmoEdkThreadRunOnOS(
      reinterpret_cast<void*>(&qmoImagePickerSaveToGallery_platform), 6,
      uint64_t(result->format == QMO_IMAGEPICKER_MOVIE ? 1 : 0), uint64_t(result->isFile), uint64_t(result->data),
      uint64_t(result->size), uint64_t(result), uint64_t(kId)));
  // A save that could not start takes its callback back, using the same result pointer it was
  // registered with.
  if (r != QMO_SUCCESS && callback != nullptr)
    qmoEdkCallbacksUnRegister(kId, QMO_IMAGEPICKER_CALLBACK_COUNT, QMO_IMAGEPICKER_CALLBACK_SAVED, callback, result);
  return r;
}

}  // extern "C"

// Polls the flag every 100 ms, so it returns up to about that long after the picker has gone. True
// means the flag was cleared from outside; false means the wait gave up because the application or
// this thread is ending.
bool qmoImagePickerWaitWhileShown(uint8_t* inInterface) noexcept {
  std::atomic_ref<uint8_t> flag(*inInterface);
  while (flag.load() != 0) {
    // A wait that outlived the application would hold its loader thread forever.
    const _qmoThread* self = qmoThreadGetCurrent_internal();
    if (qmoDeviceShellTerminating_platform() || qmoDeviceCheckQuitRequest() != 0 ||
        (self != nullptr && self->cancelRequested.load() != 0)) {
      qmoImagePickerAbandon(inInterface);
      flag.store(0);  // nothing else clears it now
      return false;
    }
    qmoDeviceSleep(kSleepStepMs);
  }
  return true;
}

// Writes the local time as day, month, year, hour, minute and second in two digits each. That
// makes 8 + 12 characters, so the buffer needs at least 21 bytes with the terminator; the
// extension is not added here. Two calls within the same second give the same name.
void qmoImagePickerPictureName(char* out, size_t size) noexcept {
  const time_t seconds = time_t(quillon::platform::clockUtcMs() / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  std::strftime(out, size, "camimage%d%m%y%H%M%S", &local);
}
