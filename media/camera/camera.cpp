// The camera extension's core: start with its pixel types, stop, properties and the
// frame callbacks' registrations.
#include "media/camera/camera.h"

#include <atomic>
#include <iterator>

#include "core/device/device.h"
#include "core/edk/edk.h"
#include "media/camera/camera_internal.h"
#include "media/camera/camera_platform.h"

namespace {

// Registers the camera extension and keeps its status, properties and callbacks, leaving the
// session itself to the platform calls. Start picks a pixel type, sets the convert flag and hands
// over to the platform half, which sets the status and queues the frames. Stop tears the session
// down, marks the block stopped and queues the stopped event; Terminate does the same if needed
// before it lets go of the frame buffers. Failures are recorded under the extension's id and read
// back once through GetError.
const char kName[] = QMO_CAMERA_EXT_NAME;
constexpr uint32_t kId = QMO_CAMERA_EXT_HASH;

using quillon::camera::globals;

// The const_cast is there because atomic_ref needs a non-const object; the value is only loaded.
int32_t status(const qmoCameraGlobals& g) noexcept { return std::atomic_ref<int32_t>(const_cast<int32_t&>(g.status)).load(); }

// Records the code and returns the failure value, so a caller can report and leave in one
// statement. Callers with another return type discard it with a comma expression.
qmoResult fail(int32_t code) noexcept {
  qmoEdkErrorSet(kId, code, 1);
  return QMO_FAILURE;
}

// The source types tried for the best-available type, in order; only 4099 is delivered here.
constexpr int32_t kBestOrder[] = {QMO_CAMERA_PIXEL_BGRA8888, QMO_CAMERA_PIXEL_RGB888, QMO_CAMERA_PIXEL_NV21,
                                  QMO_CAMERA_PIXEL_YV12, QMO_CAMERA_PIXEL_YUY2};

void* const kTable[] = {
    reinterpret_cast<void*>(&qmoCameraRegister),          reinterpret_cast<void*>(&qmoCameraUnRegister),
    reinterpret_cast<void*>(&qmoCameraGetErrorString),    reinterpret_cast<void*>(&qmoCameraGetError),
    reinterpret_cast<void*>(&qmoCameraGetInt),            reinterpret_cast<void*>(&qmoCameraSetInt),
    reinterpret_cast<void*>(&qmoCameraIsFormatSupported), reinterpret_cast<void*>(&qmoCameraStart),
    reinterpret_cast<void*>(&qmoCameraStop),              reinterpret_cast<void*>(&qmoCameraTakePictureToFile),
    reinterpret_cast<void*>(&qmoCameraTakePictureToBuffer),
};
// Sized from kTable, so the two arrays keep the same length when an entry is added.
const uint32_t kFlags[std::size(kTable)] = {};

}  // namespace

qmoCameraGlobals* quillon::camera::globals() noexcept { return qmoEdkGlobals<qmoCameraGlobals>(kId); }

extern "C" {

// The table's size goes over in bytes, not entries: eleven pointers of 8 bytes give 88.
void qmoCameraRegisterExt() noexcept {
  qmoEdkRegister(kName, kTable, int32_t(sizeof kTable), kFlags, &qmoCameraInit, &qmoCameraTerminate,
                 int32_t(sizeof(qmoCameraGlobals)));
}

// The defaults are written before the support check, so they are in place even when Init reports
// failure.
qmoResult qmoCameraInit() noexcept {
  qmoCameraGlobals* g = globals();
  if (g == nullptr) return QMO_FAILURE;
  g->cameraChoice = 0;
  g->qualityHint = 1;
  g->sourceType = QMO_CAMERA_PIXEL_YV12;
  if (qmoEdkIPhoneGetVerMaj() <= 3 || !qmoCameraHasDevice_platform()) return fail(QMO_ERR_UNSUPPORTED);
  return QMO_SUCCESS;
}

void qmoCameraTerminate() noexcept {
  qmoCameraGlobals* g = globals();
  if (g == nullptr) return;
  if (status(*g) != QMO_CAMERA_STOPPED)
    qmoCameraStop();
  else
    qmoEdkErrorSet(kId, QMO_CAMERA_ERR_BUSY, 1);
  // This comes after the stop, so no session is still filling buffers when the camera's reference
  // to the ring goes. Frame events still queued hold their own references.
  qmoCameraReleaseFrames_platform();
  qmoEdkFreeOS(g->scratch);
  g->scratch = nullptr;
}

qmoResult qmoCameraRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept {
  return qmoEdkCallbacksRegister(kId, QMO_CAMERA_CALLBACK_COUNT, callbackId, fn, userData, 0);
}

qmoResult qmoCameraUnRegister(int32_t callbackId, qmoCallback fn) noexcept {
  return qmoEdkCallbacksUnRegister(kId, QMO_CAMERA_CALLBACK_COUNT, callbackId, fn, nullptr);
}

const char* qmoCameraGetErrorString() noexcept { return nullptr; }

// Reads the code and resets it to 0, so the same failure is not reported by a second call.
int32_t qmoCameraGetError() noexcept {
  const int32_t code = qmoEdkErrorGet(kId);
  qmoEdkErrorSet(kId, 0, 0);
  return code;
}

int32_t qmoCameraGetInt(int32_t property) noexcept {
  const qmoCameraGlobals* g = globals();
  if (g == nullptr) return fail(QMO_ERR_PARAM), -1;
  switch (property) {
    case 0: return 1;
    case 1: return status(*g);
    // These report 0 together with an error code, so a caller has to read the error to tell this 0
    // from a real value.
    case 2:
    case 4:
    case 5: return fail(QMO_ERR_UNSUPPORTED), 0;
    case 3: {
      const int32_t on = qmoCameraGetAutoFocus_platform();
      // The platform's -1 for "not supported" becomes 0 plus an error code here; 0 without an
      // error means auto-focus is off.
      if (on < 0) return fail(QMO_ERR_UNSUPPORTED), 0;
      return on;
    }
    case 6: return g->qualityHint;
    case 7: return g->cameraChoice;
    default: return fail(QMO_ERR_PARAM), -1;
  }
}

qmoResult qmoCameraSetInt(int32_t property, int32_t value) noexcept {
  qmoCameraGlobals* g = globals();
  if (g == nullptr) return fail(QMO_ERR_PARAM);
  switch (property) {
    case 4:
    case 5: return fail(QMO_ERR_UNSUPPORTED);
    case 3:
      if (qmoCameraSetAutoFocus_platform(value) != QMO_SUCCESS) return fail(QMO_ERR_UNSUPPORTED);
      return QMO_SUCCESS;
    // Only stores the choice. The platform half reads it while setting up a session, so a running
    // camera keeps its device until the next start.
    case 7:
      if (value < 0 || value > 1) return QMO_FAILURE;
      g->cameraChoice = value;
      return QMO_SUCCESS;
    default: return fail(QMO_ERR_PARAM);
  }
}

int32_t qmoCameraIsFormatSupported(int32_t pixelType) noexcept {
  return pixelType == QMO_CAMERA_PIXEL_BEST || pixelType == QMO_CAMERA_PIXEL_BGRA8888 ? 1 : 0;
}

qmoResult qmoCameraStart(int32_t sizeHint, int32_t pixelType, int32_t qualityHint) noexcept {
  qmoCameraGlobals* g = globals();
  if (g == nullptr) return fail(QMO_ERR_PARAM);
  const int32_t now = status(*g);
  if (now == QMO_CAMERA_RUNNING || now == 3 || now == 4) return fail(QMO_CAMERA_ERR_BUSY);
  // The flag is settled before the platform start because the delegate reads it for each frame,
  // and the first frame may arrive before this call returns.
  g->convert = 0;
  if (pixelType != QMO_CAMERA_PIXEL_BEST) return qmoCameraStart_platform(sizeHint, pixelType, qualityHint);
  g->convert = 1;
  // Only the first entry, BGRA8888, passes the format check, so it is the source type that gets
  // started; the other four are skipped.
  for (const int32_t type : kBestOrder) {
    if (qmoCameraIsFormatSupported(type) == 0) continue;
    g->sourceType = type;
    if (qmoCameraStart_platform(sizeHint, type, qualityHint) == QMO_SUCCESS) return QMO_SUCCESS;
    // Reading the code clears it: any other code than "try the next type" is put back.
    if (const int32_t code = qmoEdkErrorGet(kId); code != 1001) return fail(code);
    qmoDeviceYield(0);
  }
  return qmoCameraStart_platform(sizeHint, QMO_CAMERA_PIXEL_BEST, qualityHint);
}

qmoResult qmoCameraStop() noexcept {
  qmoCameraGlobals* g = globals();
  if (g == nullptr || status(*g) == QMO_CAMERA_STOPPED) return fail(QMO_CAMERA_ERR_BUSY);
  // The session goes down before the status changes, because a frame still being handled stores
  // the running status and would overwrite the stopped one. The stopped event is queued last,
  // behind the frames already queued.
  qmoCameraStop_platform();
  std::atomic_ref<int32_t>(g->status).store(QMO_CAMERA_STOPPED);
  qmoEdkCallbacksEnqueue(kId, QMO_CAMERA_CALLBACK_STOPPED, nullptr, 0, nullptr, 0, nullptr, nullptr);
  return QMO_SUCCESS;
}

int32_t qmoCameraTakePictureToFile(int32_t) noexcept { return 1; }
int32_t qmoCameraTakePictureToBuffer(int32_t) noexcept { return 1; }

}  // extern "C"
