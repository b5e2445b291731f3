// The camera capture extension: one picture or movie from the system camera interface,
// as a file in the temporary drive or as a block of memory.
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <unordered_set>

#include "core/edk/edk.h"
#include "media/camera/camera.h"
#include "media/imagepicker/imagepicker.h"
#include "media/imagepicker/imagepicker_platform.h"

namespace {

// Shows the system camera interface, waits for it to close and delivers the outcome as a file or
// as a memory record. Both entry points go through capture, which marks the interface as up,
// starts the picker on the UI thread and blocks until the mark is cleared. In the memory case
// onMemory builds the record, and the globals' last field carries it back to ToBuffer. The program
// owns that record until it calls Release, which accepts only addresses still in the set of
// records.
const char kName[] = QMO_CAMERA_CAPTURE_EXT_NAME;
constexpr uint32_t kId = QMO_CAMERA_CAPTURE_EXT_HASH;
constexpr size_t kPictureNameRoom = 25;  // "camimage", twelve digits, extension, terminator

int32_t gResult = -1;  // written by the UI thread while the interface is up

// The records ToBuffer handed out and Release has not freed: only these are freed. They
// outlive a stop of the extension, as the program still owns them.
std::mutex gRecordsMutex;
std::unordered_set<const void*> gRecords;

qmoCameraCaptureGlobals* G() noexcept { return qmoEdkGlobals<qmoCameraCaptureGlobals>(kId); }

qmoResult fail(int32_t code) noexcept {
  qmoEdkErrorSet(kId, code, 1);
  return QMO_FAILURE;
}

// Formats other than the three pictures fall through to the movie type.
const char* uniformTypeOf(int32_t format) noexcept {
  switch (format) {
    case QMO_CAPTURE_JPEG: return qmoUTTypeJPEG;
    case QMO_CAPTURE_PNG: return qmoUTTypePNG;
    case QMO_CAPTURE_BMP: return qmoUTTypeBMP;
    default: return qmoUTTypeMovie;
  }
}

// Called by the picker with the taken media. It copies the bytes into a block of its own, so the
// record does not depend on the picker's memory afterwards.
qmoResult onMemory(const void* data, uint32_t bytes, const char* uniformType) noexcept {
  auto* record = static_cast<qmoCameraCaptureResult*>(qmoEdkMallocOS(sizeof(qmoCameraCaptureResult), 0));
  // Empty media still asks for one byte, so a null result can be read as a failed allocation.
  void* copy = qmoEdkMallocOS(bytes > 0 ? bytes : 1, 0);
  if (record == nullptr || copy == nullptr) {
    qmoEdkFreeOS(record);
    qmoEdkFreeOS(copy);
    return fail(QMO_ERR_NO_MEMORY);
  }
  // The insert is the one step that can throw, and an exception leaving this noexcept function
  // would end the process. It runs before the record is published, so on failure nobody else holds
  // either block.
  try {
    const std::lock_guard hold(gRecordsMutex);
    gRecords.insert(record);
  } catch (const std::bad_alloc&) {
    qmoEdkFreeOS(record);
    qmoEdkFreeOS(copy);
    return fail(QMO_ERR_NO_MEMORY);
  }
  std::memcpy(copy, data, bytes);
  // The record's format is 1 for JPEG, 2 for PNG and 4 for other types.
  record->format = std::strcmp(uniformType, qmoUTTypeJPEG) == 0  ? 1u
                   : std::strcmp(uniformType, qmoUTTypePNG) == 0 ? 2u
                                                                 : 4u;
  record->data = copy;
  record->size = bytes;
  if (qmoCameraCaptureGlobals* g = G(); g != nullptr) g->last = record;
  return QMO_SUCCESS;
}

// The type lists end with a null entry and have static storage, so they stay valid for as long as
// the picker is up.
const char* const kImage[] = {qmoUTTypeImage, nullptr};
const char* const kMovieList[] = {qmoUTTypeMovie, nullptr};
const char* const kBmpList[] = {qmoUTTypeBMP, nullptr};

// Runs one capture from start to end on the calling thread. A second call while the interface is
// up is refused with the busy code.
qmoResult capture(int32_t format, bool toFile, char* path, int32_t length) noexcept {
  qmoCameraCaptureGlobals* g = G();
  if (g == nullptr) return fail(QMO_ERR_PARAM);
  std::atomic_ref<uint8_t> inInterface(g->inInterface);
  if (inInterface.load() != 0) return fail(QMO_IMAGEPICKER_ERR_BUSY);
  // Reset first, or the result of an earlier capture could pass for success when the user cancels
  // this one.
  std::atomic_ref<int32_t>(gResult).store(-1);
  const char* const* types = format == QMO_CAPTURE_JPEG || format == QMO_CAPTURE_PNG ? kImage
                             : format == QMO_CAPTURE_BMP                            ? kBmpList
                                                                                    : kMovieList;
  // Set before the picker starts: a store after the call could overwrite the picker's own clearing
  // and keep the wait below going.
  inInterface.store(1);
  // The picker gets the addresses of the flag and the result, which it writes while this thread
  // waits. Path and length serve the file route, onMemory the memory route; the last argument, a
  // file handler, is not used here.
  qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&qmoIOSImagePickerOnOS), 12, uint64_t(QMO_PICKER_SOURCE_CAMERA),
                      uint64_t(kId), uint64_t(0), uint64_t(types), uint64_t(uniformTypeOf(format)),
                      uint64_t(toFile ? 1 : 0), uint64_t(&g->inInterface), uint64_t(&gResult), uint64_t(path),
                      uint64_t(length), uint64_t(&onMemory), uint64_t(0));
  if (!qmoImagePickerWaitWhileShown(&g->inInterface)) return QMO_FAILURE;
  qmoImagePickerApplySelectedMedia();
  // The result starts at -1, so success needs a value of 1 or more written by the picker.
  return std::atomic_ref<int32_t>(gResult).load() >= 1 ? QMO_SUCCESS : QMO_FAILURE;
}

void* const kTable[] = {
    reinterpret_cast<void*>(&qmoCameraCaptureGetErrorString),    reinterpret_cast<void*>(&qmoCameraCaptureGetError),
    reinterpret_cast<void*>(&qmoCameraCaptureIsFormatSupported), reinterpret_cast<void*>(&qmoCameraCaptureToFile),
    reinterpret_cast<void*>(&qmoCameraCaptureToBuffer),          reinterpret_cast<void*>(&qmoCameraCaptureRelease),
};
const uint32_t kFlags[std::size(kTable)] = {};

}  // namespace

extern "C" {

void qmoCameraCaptureRegisterExt() noexcept {
  qmoEdkRegister(kName, kTable, int32_t(sizeof kTable), kFlags, &qmoCameraCaptureInit, &qmoCameraCaptureTerminate,
                 int32_t(sizeof(qmoCameraCaptureGlobals)));
}

// One of the two media kinds is enough; Init fails only when the camera source offers neither
// images nor movies.
qmoResult qmoCameraCaptureInit() noexcept {
  if (qmoIOSImagePickerIsObjCTypeSupported(qmoUTTypeImage, QMO_PICKER_SOURCE_CAMERA) == 0 &&
      qmoIOSImagePickerIsObjCTypeSupported(qmoUTTypeMovie, QMO_PICKER_SOURCE_CAMERA) == 0)
    return fail(QMO_ERR_UNSUPPORTED);
  return QMO_SUCCESS;
}

void qmoCameraCaptureTerminate() noexcept {}

const char* qmoCameraCaptureGetErrorString() noexcept { return nullptr; }

int32_t qmoCameraCaptureGetError() noexcept {
  const int32_t code = qmoEdkErrorGet(kId);
  qmoEdkErrorSet(kId, 0, 0);
  return code;
}

// BMP is refused outright. JPEG and PNG both ask for the general image type, since the output type
// is chosen separately; the rest ask for movies.
int32_t qmoCameraCaptureIsFormatSupported(int32_t format) noexcept {
  if (format == QMO_CAPTURE_BMP) return 0;
  const char* type = format == QMO_CAPTURE_JPEG || format == QMO_CAPTURE_PNG ? qmoUTTypeImage : qmoUTTypeMovie;
  return qmoIOSImagePickerIsObjCTypeSupported(type, QMO_PICKER_SOURCE_CAMERA);
}

qmoResult qmoCameraCaptureToFile(char* path, int32_t length, int32_t format) noexcept {
  if (path == nullptr || length < 1 || qmoCameraCaptureIsFormatSupported(format) == 0) return fail(QMO_ERR_PARAM);
  const char* drive = qmoEdkIPhoneGetTempPathPrefix();
  if (drive == nullptr || drive[0] == '\0') return fail(QMO_ERR_SYSTEM);
  const size_t driveLength = std::strlen(drive);
  const bool movie = format != QMO_CAPTURE_JPEG && format != QMO_CAPTURE_PNG;
  // With a prefix of 10 characters a picture needs a length of at least 35: the prefix, 8 + 12 + 4
  // characters of name and the terminator. A movie is only checked for the prefix and a
  // terminator, here 11.
  if (movie ? size_t(length) <= driveLength : size_t(length) < driveLength + kPictureNameRoom)
    return fail(QMO_ERR_PARAM);
  return capture(format, true, path, length);
}

qmoCameraCaptureResult* qmoCameraCaptureToBuffer(int32_t format) noexcept {
  if (qmoCameraCaptureIsFormatSupported(format) == 0) return fail(QMO_ERR_PARAM), nullptr;
  qmoCameraCaptureGlobals* g = G();
  if (g == nullptr) return nullptr;
  // Cleared so that a record from an earlier capture cannot be returned again. That record stays
  // in the set and still needs its own Release.
  g->last = nullptr;
  if (capture(format, false, nullptr, 0) != QMO_SUCCESS) return nullptr;
  return g->last;
}

qmoResult qmoCameraCaptureRelease(qmoCameraCaptureResult* result) noexcept {
  {
    // Erasing is both the check and the claim: a second release of the same record, or a foreign
    // pointer, finds nothing and is refused before it is dereferenced. Of two threads releasing
    // one record, one gets through.
    const std::lock_guard hold(gRecordsMutex);
    if (result == nullptr || gRecords.erase(result) == 0) return fail(QMO_ERR_PARAM);
  }
  // The data pointer lives in the record, so the data has to go first.
  qmoEdkFreeOS(result->data);
  qmoEdkFreeOS(result);
  // Keeps the globals from pointing at the freed record.
  if (qmoCameraCaptureGlobals* g = G(); g != nullptr && g->last == result) g->last = nullptr;
  return QMO_SUCCESS;
}

}  // extern "C"
