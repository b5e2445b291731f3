// The video module's core: start and stop, the stop event, the codec query and the play from memory.
#include "media/video/video.h"

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "display/surface/surface.h"
#include "media/video/video_platform.h"
#include "services/file/file.h"

qmoVideoGlobals g_qmoVideoGlobals;

namespace {

constexpr int32_t kPriority = 1;

void fail(int32_t code) noexcept { qmoErrorSet_internal(QMO_DEVICE_VIDEO, code, kPriority); }

bool started() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_VIDEO); }

bool supported(int32_t codec) noexcept { return qmoVideoIsCodecSupported_platform(codec) != 0; }

// Recognises data held in memory: the container, or 0 when it is not recognised or
// not supported.
int32_t recogniseBuffer(const void* data, uint32_t size) noexcept {
  int32_t container = 0, video = 0, audio = 0;
  qmoInternalCallBegin();
  qmoFile* file = qmoFileOpenFromMemory(const_cast<void*>(data), int64_t(size));
  const int32_t recognised = file != nullptr ? qmoVideoGetFileFormat(file, &container, &video, &audio) : 0;
  if (file != nullptr) qmoFileClose(file);
  qmoInternalCallEnd();
  if (recognised == 0 || !supported(container) || !supported(video) || (audio != 0 && !supported(audio))) return 0;
  return container;
}

qmoResult playFromBuffer(const void* data, uint32_t size, int32_t repeat, int32_t x, int32_t y, int32_t width,
                         int32_t height) noexcept {
  if (data == nullptr || size == 0 || width < 0 || height < 0) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  qmoVideoGlobals& g = g_qmoVideoGlobals;
  if (height == 0) {
    g.fullScreen = width == 0 ? 1 : 0;
    height = qmoSurfaceGetInt(1);
  } else {
    g.fullScreen = 0;
  }
  if (width == 0) width = qmoSurfaceGetInt(0);
  // A rectangle wholly off the surface shows nothing, and that is a finished play.
  if (x > qmoSurfaceGetInt(0) || y > qmoSurfaceGetInt(1) || int64_t(x) + width < 0 || int64_t(y) + height < 0) {
    qmoVideoDidStop();
    return QMO_SUCCESS;
  }
  const int32_t container = recogniseBuffer(data, size);
  if (container == 0) {
    fail(QMO_VIDEO_ERR_FORMAT);
    return QMO_FAILURE;
  }
  // Only JPEG stills are supported in this build: no audio channel or movie to stop.
  g.x = x;
  g.y = y;
  g.width = width;
  g.height = height;
  return qmoVideoPlayFromBuffer_platform(data, size, repeat, x, y, width, height, container);
}

}  // namespace

extern "C" {

qmoResult qmoVideoInit() noexcept {
  qmoInitGlobals(QMO_GLOBALS_VIDEO, &g_qmoVideoGlobals, sizeof g_qmoVideoGlobals);
  qmoVideoGlobals& g = g_qmoVideoGlobals;
  g.defaultVolume = qmoConfigGet("VideoVolDefault", 256);
  g.scaledVolume = g.requestedVolume = g.defaultVolume;
  g.volumeScale = qmoConfigGet("VideoVolScale", 100);
  // Movies use an audio session of their own unless told to share the application's.
  if (qmoConfigGetBool("AudioAllowBackground", 0) == 0)
    g.ownAudioSession = qmoConfigGetBool("iPhoneVideoShareAudioSession", 0) == 0 ? 1 : 0;
  return QMO_SUCCESS;
}

void qmoVideoTerminate() noexcept { qmoFreeGlobals(QMO_GLOBALS_VIDEO, &g_qmoVideoGlobals, sizeof g_qmoVideoGlobals); }

void qmoVideoTick() noexcept {}

void qmoVideoDidStop() noexcept {
  qmoDeviceTLS* tls = qmoDeviceGetTLS();
  if (tls != nullptr && tls->inMediaCall != 0) {
    int32_t result = 0;
    qmoCallbacksNotifyNow(QMO_DEVICE_VIDEO, QMO_VIDEO_CALLBACK_STOPPED, nullptr, &result);
  } else {
    qmoCallbacksEnqueue(QMO_DEVICE_VIDEO, QMO_VIDEO_CALLBACK_STOPPED, nullptr, 0, nullptr, 0, nullptr, nullptr);
  }
}

uint8_t qmoVideoIsCodecSupported(int32_t codec) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return 0;
  }
  return qmoVideoIsCodecSupported_platform(codec);
}

qmoResult qmoVideoPlayFromBuffer(const void* data, uint32_t size, int32_t repeat, int32_t x, int32_t y,
                                 int32_t width, int32_t height) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return QMO_FAILURE;
  }
  if (g_qmoVideoGlobals.playing.exchange(1, std::memory_order_acq_rel) != 0) {
    fail(QMO_VIDEO_ERR_STATE);
    return QMO_FAILURE;
  }
  qmoDeviceTLS* tls = qmoDeviceGetTLS();
  const uint8_t wasInCall = tls != nullptr ? tls->inMediaCall : 0;
  if (tls != nullptr) tls->inMediaCall = 1;
  const qmoResult result = playFromBuffer(data, size, repeat, x, y, width, height);
  if (tls != nullptr) tls->inMediaCall = wasInCall;
  g_qmoVideoGlobals.playing.store(0, std::memory_order_release);
  return result;
}

}  // extern "C"
