// The camera's capture session and its frames. Frames reach the program through a small
// ring of buffers: the camera queue writes only a free one, the frame event carries it,
// and the event's completion frees it again; with no buffer free the frame is dropped.
// So the program never reads a buffer the camera is writing, and a size change resizes
// only free buffers.
#include <atomic>
#include <cstring>
#include <memory>

#include "core/edk/edk.h"
#include "media/camera/camera.h"
#include "media/camera/camera_internal.h"
#include "media/camera/camera_platform.h"
#include "platform/app/app.h"
#include "platform/capture/capture.h"
#include "platform/runloop/runloop.h"

namespace pf = quillon::platform;

namespace {

// Runs the capture session and turns its pixel buffers into frame events. Start creates the ring
// if needed, then has the UI thread build a delegate and session; from there the camera queue
// calls the delegate, which claims a slot, fills it and queues an event. The event's completion
// frees the slot and drops its reference to the ring. Session set-up, stop and focus run on the UI
// thread, while slot states, the status and the reference count are atomics because several
// threads touch them.
constexpr uint32_t kId = QMO_CAMERA_EXT_HASH;
constexpr int kRingSlots = 3;

// A slot goes from free to writing to queued and back to free. When its buffer cannot be grown it
// returns from writing straight to free.
enum SlotState : int { kFree = 0, kWriting = 1, kQueued = 2 };

struct FrameRing;
struct FrameSlot {
  qmoCameraFrameData record{};
  // Bytes allocated behind record.pixels; it grows with larger frames and never shrinks.
  size_t capacity = 0;
  std::atomic<int> state{kFree};
  // Lets the event's completion, which is given only the slot, find the ring whose reference it
  // must drop.
  FrameRing* ring = nullptr;
};

// Shared by the camera (one reference while the extension lives) and by each queued
// frame event; the last reference frees the buffers.
struct FrameRing {
  FrameSlot slots[kRingSlots];
  std::atomic<int> references{1};
};

std::atomic<FrameRing*> gRing{nullptr};

// fetch_sub returns the count before the decrement, so 1 means this was the last reference. With
// two events queued at termination the count is 3: the camera's release leaves 2, and the second
// completion sees 1 and frees the buffers.
void release(FrameRing* ring) noexcept {
  if (ring == nullptr || ring->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  for (FrameSlot& s : ring->slots) qmoEdkFreeOS(s.record.pixels);
  delete ring;
}

void frameDelivered(uint32_t, int32_t, void*, void*, int32_t, void* completionData) noexcept {
  auto* slot = static_cast<FrameSlot*>(completionData);
  // The ring is read first and released last, because the release may delete the slot along with
  // it. The slot is freed in between with release order, paired with the acquire in takeFreeSlot,
  // so the program's reads are over before the camera writes there again.
  FrameRing* ring = slot->ring;
  slot->state.store(kFree, std::memory_order_release);
  release(ring);
}

FrameSlot* takeFreeSlot(FrameRing* ring) noexcept {
  for (FrameSlot& s : ring->slots) {
    // Set anew for each slot, since a failed exchange overwrites it with the state it found.
    int expected = kFree;
    if (s.state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) return &s;
  }
  return nullptr;
}

int32_t rotationNow() noexcept {
  switch (pf::UIApplication::sharedApplication().statusBarOrientation()) {
    case pf::kOrientationPortrait: return 3;
    case pf::kOrientationPortraitUpsideDown: return 1;
    case pf::kOrientationLandscapeLeft: return 2;
    default: return 0;
  }
}

using quillon::camera::globals;

// Declared ahead because the delegate calls it, while its body needs gDelegate and so the complete
// class.
void stopSessionLater() noexcept;

class CameraDelegate : public pf::AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  explicit CameraDelegate(qmoCameraGlobals* g) : g_(g) {}

  bool setupCaptureSession(int32_t sizeHint, int32_t cameraChoice) {
    session_ = std::make_unique<pf::AVCaptureSession>();
    terminating_.store(false);
    // Hints up to 1 give the low preset and higher ones the medium preset.
    session_->sessionPreset = sizeHint <= 1 ? "AVCaptureSessionPresetLow" : "AVCaptureSessionPresetMedium";
    const int32_t position = cameraChoice == 1 ? pf::AVCaptureDevicePositionFront : pf::AVCaptureDevicePositionBack;
    pf::AVCaptureDevice* device = nullptr;
    for (pf::AVCaptureDevice* d : pf::AVCaptureDevice::devicesWithMediaTypeVideo())
      if (d->position() == position) {
        device = d;
        break;
      }
    // If no device is at the chosen position the set-up fails; it does not fall back to the other
    // camera.
    if (device == nullptr || !session_->addInput(device)) return false;
    // The delegate is attached before the session runs, so the first frame already has a receiver.
    session_->setSampleBufferDelegate(this, "qmoCameraQueue");
    return session_->startRunning();
  }

  void stopCaptureSession() {
    // Set before the session is stopped, so a buffer that arrives during the stop is dropped at
    // the top of the frame handler.
    terminating_.store(true);
    if (session_) session_->stopRunning();
  }

  pf::AVCaptureDevice* device() const noexcept { return session_ ? session_->input() : nullptr; }

  void captureOutputDidOutputSampleBuffer(pf::CVPixelBuffer& buffer) override {
    if (terminating_.load()) return;
    std::atomic_ref<int32_t>(g_->status).store(QMO_CAMERA_RUNNING);
    if (!buffer.lockBaseAddress()) return failFrame();
    FrameRing* ring = gRing.load(std::memory_order_acquire);
    FrameSlot* slot = ring != nullptr ? takeFreeSlot(ring) : nullptr;
    if (slot == nullptr) return buffer.unlockBaseAddress();  // every buffer is with the program: dropped
    const bool convert = g_->convert != 0;
    const uint32_t width = buffer.width(), height = buffer.height(), bytesPerRow = buffer.bytesPerRow();
    // Converted rows are packed at two bytes per pixel: 640 x 480 gives a pitch of 1280 and 614400
    // bytes. Unconverted rows keep the source's spacing, padding included, which lets one memcpy
    // take the whole image.
    const size_t pitch = convert ? size_t(width) * 2 : bytesPerRow;
    const size_t need = pitch * height;
    // The slot is in the writing state, so no event refers to its buffer and it may move.
    if (need > slot->capacity) {
      void* grown = qmoEdkReallocOS(slot->record.pixels, need, 0);
      if (grown == nullptr) {
        // The slot has to be handed back here, or the ring would be one buffer short from then on.
        // Its record and capacity are left as they were.
        slot->state.store(kFree, std::memory_order_release);
        buffer.unlockBaseAddress();
        return failFrame();
      }
      slot->record.pixels = grown;
      slot->capacity = need;
    }
    if (convert)
      qmoCameraConvertTo565(buffer.baseAddress(), bytesPerRow, width, height, static_cast<uint16_t*>(slot->record.pixels));
    else
      std::memcpy(slot->record.pixels, buffer.baseAddress(), need);
    slot->record.width = int32_t(width);
    slot->record.height = int32_t(height);
    slot->record.pitch = int32_t(pitch);
    // The record names the type delivered: converted frames carry the best-available constant, the
    // others BGRA8888.
    slot->record.pixelType = convert ? QMO_CAMERA_PIXEL_BEST : QMO_CAMERA_PIXEL_BGRA8888;
    slot->record.rotation = rotationNow();
    // Copies the description only; the pixels pointer still refers to the slot's buffer.
    g_->frame = slot->record;
    // State and reference are both settled before the event is queued, because its completion may
    // run at once on another thread. A later store would turn a freed slot back into a queued one
    // for good, and a late reference could come after the ring was deleted.
    slot->state.store(kQueued, std::memory_order_release);
    ring->references.fetch_add(1, std::memory_order_relaxed);
    qmoEdkCallbacksEnqueue(kId, QMO_CAMERA_CALLBACK_FRAME, &slot->record, 0, nullptr, 0, &frameDelivered, slot);
    buffer.unlockBaseAddress();
  }

 private:
  // A frame that could not be taken stops the camera: the session stops on the UI loop.
  void failFrame() {
    // Set at once rather than in the posted stop, so frames arriving in the meantime do not fail
    // again and queue further stopped events.
    terminating_.store(true);
    stopSessionLater();
    std::atomic_ref<int32_t>(g_->status).store(QMO_CAMERA_FAILED);
    qmoEdkCallbacksEnqueue(kId, QMO_CAMERA_CALLBACK_STOPPED, nullptr, 0, nullptr, 0, nullptr, nullptr);
  }

  qmoCameraGlobals* g_;
  std::unique_ptr<pf::AVCaptureSession> session_;
  std::atomic<bool> terminating_{false};
};

// UI thread: the delegate of the running session.
std::shared_ptr<CameraDelegate> gDelegate;

void stopSessionLater() noexcept {
  pf::RunLoop::main().post([] {
    if (gDelegate) gDelegate->stopCaptureSession();
  });
}

// Takes the twelve 64-bit arguments of a UI-thread routine but uses only the size hint; the camera
// choice comes from the globals.
uint64_t startOnOS(uint64_t sizeHint, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                   uint64_t, uint64_t, uint64_t) noexcept {
  qmoCameraGlobals* g = globals();
  if (g == nullptr) return QMO_FAILURE;
  try {
    // The previous session is stopped before the new one is set up. gDelegate is replaced only
    // once the new set-up has succeeded.
    if (gDelegate) gDelegate->stopCaptureSession();
    auto d = std::make_shared<CameraDelegate>(g);
    if (!d->setupCaptureSession(int32_t(sizeHint), g->cameraChoice)) return QMO_FAILURE;
    gDelegate = std::move(d);
    g->delegate = gDelegate.get();
    return QMO_SUCCESS;
  } catch (...) {
    return QMO_FAILURE;
  }
}

uint64_t stopOnOS(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                  uint64_t, uint64_t) noexcept {
  if (gDelegate) gDelegate->stopCaptureSession();
  gDelegate.reset();
  if (qmoCameraGlobals* g = globals(); g != nullptr) g->delegate = nullptr;
  return 0;
}

// With set at 0 it answers 1 or 0 for on or off; otherwise it applies the switch and answers 0. In
// both cases -1 means failure, which includes having no session, as the device is reached through
// the delegate.
uint64_t autoFocusOnOS(uint64_t set, uint64_t on, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                       uint64_t, uint64_t, uint64_t, uint64_t) noexcept {
  pf::AVCaptureDevice* device = gDelegate ? gDelegate->device() : nullptr;
  if (device == nullptr || !device->isFocusModeSupported(pf::AVCaptureFocusModeContinuousAutoFocus))
    return uint64_t(int64_t(-1));
  if (set == 0) return device->focusMode() == pf::AVCaptureFocusModeContinuousAutoFocus ? 1 : 0;
  // AVFoundation requires the configuration lock around a change of focus mode. Switching off
  // locks the focus where it is.
  if (!device->lockForConfiguration()) return uint64_t(int64_t(-1));
  device->setFocusMode(on != 0 ? pf::AVCaptureFocusModeContinuousAutoFocus : pf::AVCaptureFocusModeLocked);
  device->unlockForConfiguration();
  return 0;
}

}  // namespace

extern "C" {

bool qmoCameraHasDevice_platform() noexcept { return !pf::AVCaptureDevice::devicesWithMediaTypeVideo().empty(); }

qmoResult qmoCameraStart_platform(int32_t sizeHint, int32_t pixelType, int32_t qualityHint) noexcept {
  qmoCameraGlobals* g = globals();
  if (g == nullptr) return QMO_FAILURE;
  g->qualityHint = qualityHint;
  // A later start reuses the ring while it exists, with its grown buffers. The back pointers are
  // filled in before the release store makes the ring visible to the camera queue.
  if (gRing.load() == nullptr) {
    auto* ring = new (std::nothrow) FrameRing;
    if (ring == nullptr) return qmoEdkErrorSet(kId, QMO_ERR_NO_MEMORY, 1), QMO_FAILURE;
    for (FrameSlot& s : ring->slots) s.ring = ring;
    gRing.store(ring, std::memory_order_release);
  }
  const auto r = qmoResult(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&startOnOS), 3, uint64_t(sizeHint),
                                               uint64_t(pixelType), uint64_t(qualityHint)));
  if (r != QMO_SUCCESS) {
    qmoEdkErrorSet(kId, QMO_ERR_SYSTEM, 1);
    std::atomic_ref<int32_t>(g->status).store(QMO_CAMERA_FAILED);
    return QMO_FAILURE;
  }
  std::atomic_ref<int32_t>(g->status).store(QMO_CAMERA_RUNNING);
  return QMO_SUCCESS;
}

void qmoCameraStop_platform() noexcept { qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&stopOnOS), 0); }

int32_t qmoCameraGetAutoFocus_platform() noexcept {
  return int32_t(int64_t(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&autoFocusOnOS), 2, uint64_t(0), uint64_t(0))));
}

qmoResult qmoCameraSetAutoFocus_platform(int32_t on) noexcept {
  const auto r = int64_t(qmoEdkThreadRunOnOS(reinterpret_cast<void*>(&autoFocusOnOS), 2, uint64_t(1), uint64_t(on)));
  return r == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

// The exchange takes the pointer out, so a repeated call finds null and does nothing, and the next
// start makes a new ring.
void qmoCameraReleaseFrames_platform() noexcept { release(gRing.exchange(nullptr)); }

}  // extern "C"
