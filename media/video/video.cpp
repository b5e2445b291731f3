// The video module's core: start and stop, properties, the plays from files and memory with
// their rectangle rules, pause, resume, stop, suspend and the stop event.
#include "media/video/video.h"

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/file/file.h"
#include "core/surface/surface.h"
#include "media/audio/audio.h"
#include "media/audio/audio_platform.h"
#include "media/video/video_platform.h"

qmoVideoGlobals g_qmoVideoGlobals;

namespace quillon::video {

MediaCall::MediaCall() noexcept : tls_(qmoDeviceGetTLS()) {
  if (tls_ != nullptr) {
    was_ = tls_->inMediaCall;
    tls_->inMediaCall = 1;
  }
}

MediaCall::~MediaCall() {
  if (tls_ != nullptr) tls_->inMediaCall = was_;
}

PlayScope::PlayScope() noexcept
    : entered_(g_qmoVideoGlobals.playing.exchange(1, std::memory_order_acq_rel) == 0) {
  if (!entered_) return;
  tls_ = qmoDeviceGetTLS();
  if (tls_ != nullptr) {
    was_ = tls_->inMediaCall;
    tls_->inMediaCall = 1;
  }
}

PlayScope::~PlayScope() {
  if (!entered_) return;
  if (tls_ != nullptr) tls_->inMediaCall = was_;
  g_qmoVideoGlobals.playing.store(0, std::memory_order_release);
}

}  // namespace quillon::video

namespace {

constexpr uint32_t kHostPathBytes = 256;
constexpr uint32_t kAccessRead = 9;


using quillon::video::fail;

bool started() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_VIDEO); }

// Started and in `state`; otherwise the reason is recorded.
bool startedIn(int32_t state) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return false;
  }
  if (qmoVideoGetInt_platform(1) != state) {
    fail(QMO_VIDEO_ERR_STATE);
    return false;
  }
  return true;
}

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

// Width and height 0 is full screen; a zero height alone takes the surface's. False
// when the rectangle lies wholly off the surface.
bool placeRectangle(int32_t x, int32_t y, int32_t* width, int32_t* height) noexcept {
  qmoVideoGlobals& g = g_qmoVideoGlobals;
  if (*height == 0) {
    g.fullScreen = *width == 0 ? 1 : 0;
    *height = qmoSurfaceGetInt(1);
  } else {
    g.fullScreen = 0;
  }
  if (*width == 0) *width = qmoSurfaceGetInt(0);
  return !(x > qmoSurfaceGetInt(0) || y > qmoSurfaceGetInt(1) || int64_t(x) + *width < 0 ||
           int64_t(y) + *height < 0);
}

// Recognises an open runtime file: the container when the play can go on, else 0.
int32_t recogniseFile(qmoFile* file) noexcept {
  int32_t container = 0, video = 0, audio = 0;
  if (qmoVideoGetFileFormat(file, &container, &video, &audio) == 0) return 0;
  if (!supported(container) || !supported(video) || (audio != 0 && !supported(audio))) return 0;
  return container;
}

qmoResult playFile(const char* path, int32_t repeat, int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
  if (path == nullptr || width < 0 || height < 0) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  qmoVideoGlobals& g = g_qmoVideoGlobals;
  const bool visible = placeRectangle(x, y, &width, &height);
  char host[kHostPathBytes];
  qmoInternalCallBegin();
  const bool hasHost =
      qmoFileGetSystemPath(host, path, kAccessRead, sizeof host, QMO_DEVICE_VIDEO) == QMO_SUCCESS && host[0] != '\0';
  // A host file that is no regular file is not opened: the open of a pipe would wait for
  // a writer. A drive's search refuses such files already; a raw:// path needs the look.
  const bool regular = !hasHost || qmoFileCheckExists(path) != 0;
  qmoFile* file = regular ? qmoFileOpen(path, "rb") : nullptr;
  qmoInternalCallEnd();
  // A file that does not open is not played, whatever DefaultVideoFormat says.
  if (file == nullptr) {
    fail(QMO_ERR_SYSTEM);
    return QMO_FAILURE;
  }
  if (!visible) {
    qmoFileClose(file);
    qmoVideoDidStop();
    return QMO_SUCCESS;
  }
  int32_t container = recogniseFile(file);
  qmoFileClose(file);
  if (container == 0) {
    fail(QMO_VIDEO_ERR_FORMAT);
    int32_t fallback = 0;
    if (qmoConfigGetIntQMO("DefaultVideoFormat", &fallback) != QMO_SUCCESS || fallback < 1) return QMO_FAILURE;
    container = fallback;
  }
  if (!hasHost) {
    // The player reads host files only.
    fail(QMO_ERR_UNSUPPORTED);
    return QMO_FAILURE;
  }
  if (container != QMO_VIDEO_CODEC_JPEG && qmoDeviceIsInitialised(QMO_MODULE_AUDIO)) qmoAudioStop();
  qmoVideoStop_platform();
  g.x = x;
  g.y = y;
  g.width = width;
  g.height = height;
  return qmoVideoPlay_platform(host, repeat, x, y, width, height, container);
}

qmoResult playFromBuffer(const void* data, uint32_t size, int32_t repeat, int32_t x, int32_t y, int32_t width,
                         int32_t height) noexcept {
  if (data == nullptr || size == 0 || width < 0 || height < 0) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  qmoVideoGlobals& g = g_qmoVideoGlobals;
  // A rectangle wholly off the surface shows nothing, and that is a finished play.
  if (!placeRectangle(x, y, &width, &height)) {
    qmoVideoDidStop();
    return QMO_SUCCESS;
  }
  const int32_t container = recogniseBuffer(data, size);
  if (container == 0) {
    fail(QMO_VIDEO_ERR_FORMAT);
    return QMO_FAILURE;
  }
  // A still image leaves the compressed-audio player alone but, like any play, ends the
  // movie before it.
  if (container != QMO_VIDEO_CODEC_JPEG && qmoDeviceIsInitialised(QMO_MODULE_AUDIO)) qmoAudioStop_platform();
  qmoVideoStop_platform();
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
  return qmoVideoInit_platform();
}

void qmoVideoTerminate() noexcept {
  qmoVideoTerminate_platform();
  qmoFreeGlobals(QMO_GLOBALS_VIDEO, &g_qmoVideoGlobals, sizeof g_qmoVideoGlobals);
}

int32_t qmoVideoGetError() noexcept { return qmoErrorGet(QMO_DEVICE_VIDEO); }
const char* qmoVideoGetErrorString() noexcept { return ""; }

int32_t qmoVideoGetInt(int32_t property) noexcept {
  if (property == 5) return started() ? 1 : 0;
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return 0;
  }
  switch (property) {
    case 0:
    case 1:
    case 2: return qmoVideoGetInt_platform(property);
    case 3: return g_qmoVideoGlobals.defaultVolume;
    default: fail(QMO_ERR_PARAM); return -1;
  }
}

qmoResult qmoVideoSetInt(int32_t property, int32_t value) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return QMO_FAILURE;
  }
  if (property != 0) {
    fail(QMO_ERR_PARAM);
    return QMO_FAILURE;
  }
  qmoVideoGlobals& g = g_qmoVideoGlobals;
  const int32_t v = value < 0 ? 0 : value > 256 ? 256 : value;
  g.requestedVolume = v;
  const int64_t scaled = int64_t(g.volumeScale) * v / 100;
  g.scaledVolume = int32_t(scaled < 0 ? 0 : scaled > 256 ? 256 : scaled);
  return qmoVideoSetInt_platform(property, v);
}

qmoResult qmoVideoPlay(const char* path, int32_t repeat, int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return QMO_FAILURE;
  }
  quillon::video::PlayScope scope;
  if (!scope.entered()) {
    fail(QMO_VIDEO_ERR_STATE);
    return QMO_FAILURE;
  }
  return playFile(path, repeat, x, y, width, height);
}

void qmoVideoStop() noexcept {
  if (!started()) return;
  quillon::video::MediaCall call;
  qmoVideoStop_platform();
}

qmoResult qmoVideoPause() noexcept {
  if (!startedIn(QMO_VIDEO_PLAYING)) return QMO_FAILURE;
  quillon::video::MediaCall call;
  return qmoVideoPause_platform();
}

// Unlike the pause, the resume does not look whether the module runs: a module that is
// off has no player, so nothing is paused (QMO_VIDEO_ERR_STATE).
qmoResult qmoVideoResume() noexcept {
  if (qmoVideoGetInt_platform(1) != QMO_VIDEO_PAUSED) {
    fail(QMO_VIDEO_ERR_STATE);
    return QMO_FAILURE;
  }
  quillon::video::MediaCall call;
  return qmoVideoResume_platform();
}

uint8_t qmoVideoIsPlaying() noexcept {
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return 0;
  }
  return qmoVideoGetInt_platform(1) == QMO_VIDEO_PLAYING ? 1 : 0;
}

void qmoVideoSuspend() noexcept {
  if (qmoConfigGetBool("VideoAllowBackground", 0) != 0) return;
  if (!started()) {
    fail(QMO_ERR_NOT_INITIALISED);
    return;
  }
  if (qmoVideoGetInt_platform(1) == QMO_VIDEO_PLAYING) {
    g_qmoVideoGlobals.suspendedByApp = 1;
    qmoVideoPause_platform();
  }
}

void qmoVideoDoResume() noexcept {
  if (!started() || g_qmoVideoGlobals.suspendedByApp == 0) return;
  g_qmoVideoGlobals.suspendedByApp = 0;
  qmoVideoResume_platform();
}

void qmoVideoTick() noexcept {}

void qmoVideoDidStop() noexcept {
  // At once inside an audio or video call of this thread when only this thread
  // registered for it; otherwise queued for every registered thread.
  qmoCallbacksEnqueue(QMO_DEVICE_VIDEO, QMO_VIDEO_CALLBACK_STOPPED, nullptr, 0, nullptr, 0, nullptr, nullptr);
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
  quillon::video::PlayScope scope;
  if (!scope.entered()) {
    fail(QMO_VIDEO_ERR_STATE);
    return QMO_FAILURE;
  }
  return playFromBuffer(data, size, repeat, x, y, width, height);
}

}  // extern "C"
