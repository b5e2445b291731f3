// The cameras of the device and the settings that tests change.
#include <atomic>

#include "platform/capture/capture.h"
#include "platform/capture/capture_settings.h"

namespace quillon::platform {

// Keeps one process-wide block of atomic settings, built on first use, which setters write and the
// device queries and the camera queue read without a lock. Each setting is atomic on its own, so a
// reader may see one change before another. Stepping is the exception: its flag belongs to the
// camera queue's state and changes under that mutex.
CaptureSettings& captureSettings() noexcept {
  static CaptureSettings settings;
  return settings;
}

std::vector<AVCaptureDevice*> AVCaptureDevice::devicesWithMediaTypeVideo() {
  // Both devices are static, so their pointers and focus modes outlast a camera being switched
  // off.
  static AVCaptureDevice back(AVCaptureDevicePositionBack), front(AVCaptureDevicePositionFront);
  std::vector<AVCaptureDevice*> devices;
  if (captureSettings().back.load()) devices.push_back(&back);
  if (captureSettings().front.load()) devices.push_back(&front);
  return devices;
}

bool AVCaptureDevice::isFocusModeSupported(int32_t mode) const noexcept {
  return mode != AVCaptureFocusModeContinuousAutoFocus || captureSettings().autoFocus.load();
}

bool CVPixelBuffer::lockBaseAddress() noexcept {
  if (captureSettings().lockFails.load()) return false;
  locked_ = true;
  return true;
}

void captureSetCameras(bool back, bool front) noexcept {
  captureSettings().back.store(back);
  captureSettings().front.store(front);
}
void captureSetAutoFocusSupported(bool supported) noexcept { captureSettings().autoFocus.store(supported); }
void captureSetFrameSize(uint32_t width, uint32_t height) noexcept {
  // Width and height share one atomic word so that a reader never pairs a new width with an old
  // height. The cast must come before the shift, as a 32-bit value cannot be shifted by 32.
  captureSettings().size.store(uint64_t(width) << 32 | height);
}
void captureSetRowPadding(uint32_t bytes) noexcept { captureSettings().padding.store(bytes); }
void captureFailNextStart() noexcept { captureSettings().failNextStart.store(true); }
void captureSetLockFails(bool fails) noexcept { captureSettings().lockFails.store(fails); }
void captureResetSettings() noexcept {
  captureSetCameras(true, false);
  captureSetAutoFocusSupported(true);
  captureSetFrameSize(192, 144);
  captureSetRowPadding(0);
  captureSettings().failNextStart.store(false);
  captureSetLockFails(false);
  captureSetSteppedFrames(false);
}
bool captureHasCamera() noexcept { return captureSettings().back.load() || captureSettings().front.load(); }

uint32_t captureTestPixel(uint64_t frame, uint32_t x, uint32_t y) noexcept {
  // Only the low 8 bits of each channel are kept, so cutting the frame number to 32 bits changes
  // no pixel. Frame 1 at (2, 3) gives blue 15, green 18, red 22, that is 0xFF16120F.
  const uint32_t n = uint32_t(frame);
  const uint32_t blue = (x * 7 + n) & 0xFF;
  const uint32_t green = (y * 5 + n * 3) & 0xFF;
  const uint32_t red = (x + y * 3 + n * 11) & 0xFF;
  return blue | green << 8 | red << 16 | 0xFFu << 24;
}

}  // namespace quillon::platform
