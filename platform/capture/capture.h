// The capture device: the cameras the device has, and a capture session that hands
// 32-bit BGRA frames to its delegate on a serial "camera queue" thread, at most one
// every 50 ms of the clock (20 a second). Tests step frames themselves instead
// (captureSetSteppedFrames), change the frame size and row padding between frames,
// take cameras away and make starts or buffer locks fail.
// A frame's pixel at (x, y) of frame number n (counted from 0 per session) is
// captureTestPixel(n, x, y); the bytes of a row's padding are 0xEE.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon::platform {

enum AVCaptureDevicePosition : int32_t {
  AVCaptureDevicePositionUnspecified = 0,
  AVCaptureDevicePositionBack = 1,
  AVCaptureDevicePositionFront = 2,
};
enum AVCaptureFocusMode : int32_t {
  AVCaptureFocusModeLocked = 0,
  AVCaptureFocusModeAutoFocus = 1,
  AVCaptureFocusModeContinuousAutoFocus = 2,
};
inline constexpr uint32_t kCVPixelFormatType_32BGRA = 0x42475241;  // 'BGRA'

class AVCaptureDevice {
 public:
  // The video devices in the system's order: the rear camera, then the front one.
  static std::vector<AVCaptureDevice*> devicesWithMediaTypeVideo();
  int32_t position() const noexcept { return position_; }
  bool isFocusModeSupported(int32_t mode) const noexcept;
  bool lockForConfiguration() noexcept { return true; }
  void unlockForConfiguration() noexcept {}
  int32_t focusMode() const noexcept { return focusMode_.load(); }
  void setFocusMode(int32_t mode) noexcept { focusMode_.store(mode); }

  explicit AVCaptureDevice(int32_t position) : position_(position) {}

 private:
  int32_t position_;
  std::atomic<int32_t> focusMode_{AVCaptureFocusModeContinuousAutoFocus};
};

// A frame as the session hands it over: valid during the delegate call only.
class CVPixelBuffer {
 public:
  bool lockBaseAddress() noexcept;  // false when the device refuses
  void unlockBaseAddress() noexcept { locked_ = false; }
  const uint8_t* baseAddress() const noexcept { return locked_ ? bytes_.data() : nullptr; }
  uint32_t bytesPerRow() const noexcept { return bytesPerRow_; }
  uint32_t width() const noexcept { return width_; }
  uint32_t height() const noexcept { return height_; }
  uint32_t pixelFormatType() const noexcept { return kCVPixelFormatType_32BGRA; }

 private:
  friend class AVCaptureSession;
  std::vector<uint8_t> bytes_;
  uint32_t bytesPerRow_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool locked_ = false;
};

class AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
  // On the camera queue.
  virtual void captureOutputDidOutputSampleBuffer(CVPixelBuffer& buffer) = 0;
  // The session's notifications, on the thread that started or stopped it.
  virtual void onVideoStart() {}
  virtual void onVideoStop() {}
};

class AVCaptureSession {
 public:
  AVCaptureSession() = default;
  ~AVCaptureSession();  // stops running first
  AVCaptureSession(const AVCaptureSession&) = delete;
  AVCaptureSession& operator=(const AVCaptureSession&) = delete;

  std::string sessionPreset;
  bool addInput(AVCaptureDevice* device) noexcept;
  AVCaptureDevice* input() const noexcept { return input_; }
  // The delegate (not owned) receives the frames on a queue of this name.
  void setSampleBufferDelegate(AVCaptureVideoDataOutputSampleBufferDelegate* delegate, const std::string& queue);
  // False when the device failed to start (captureFailNextStart).
  bool startRunning();
  // Waits for the frame in hand, then ends the queue; the delegate hears onVideoStop.
  void stopRunning();
  bool isRunning() const noexcept { return running_.load(); }

  // The camera queue's own loop.
  void queueBody() noexcept;

 private:
  AVCaptureDevice* input_ = nullptr;
  AVCaptureVideoDataOutputSampleBufferDelegate* delegate_ = nullptr;
  std::atomic<bool> running_{false};
  pthread_t queue_{};
};

// The device's settings, any thread; frame settings apply from the next frame on.
void captureSetCameras(bool back, bool front) noexcept;          // default: rear only
void captureSetAutoFocusSupported(bool supported) noexcept;     // default: yes
void captureSetFrameSize(uint32_t width, uint32_t height) noexcept;  // default 192 x 144
void captureSetRowPadding(uint32_t bytes) noexcept;             // default 0
void captureFailNextStart() noexcept;
void captureSetLockFails(bool fails) noexcept;
// Stepped: frames come only from captureStepFrames (off: one every 50 ms of the clock).
void captureSetSteppedFrames(bool stepped) noexcept;
// Resets every setting above to its default.
void captureResetSettings() noexcept;
bool captureHasCamera() noexcept;

// Stepped frames: the running session delivers `count` frames; returns once its
// delegate has had them all, false when no session runs.
bool captureStepFrames(uint32_t count) noexcept;
// Frames delivered since the process started.
uint64_t captureFramesDelivered() noexcept;
// The preset the running session was asked for; "" when none runs.
std::string captureRunningPreset();

// The BGRA pixel (blue in the low byte) of frame n at (x, y).
uint32_t captureTestPixel(uint64_t frame, uint32_t x, uint32_t y) noexcept;

}  // namespace quillon::platform
