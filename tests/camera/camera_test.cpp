// The camera: the capture device as the device has it (its one camera and the pace of
// its frames), properties, start and stop, frames converted to 5-6-5 or as delivered,
// the ring of frame buffers, size and padding changes mid-stream; and the camera capture
// to files and to memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/ny/ny.h"
#include "core/device/device.h"
#include "core/edk/edk.h"
#include "core/ext/ext.h"
#include "core/memory/memory.h"
#include "media/camera/camera.h"
#include "media/imagepicker/imagepicker.h"
#include "platform/app/app.h"
#include "platform/clock/clock.h"
#include "tests/imagepicker/media_fixture.h"
#include "tests/support/entry_answers.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_held.h"

namespace {

namespace pf = quillon::platform;
using quillon::test::expectRegistrationAnswers;
using quillon::test::expectRegistrationIdEdges;
using quillon::test::locked;

// Checks every delivered frame against the capture device's pattern while it is the
// program's, and counts them.
struct Frames {
  std::mutex mutex;
  int delivered = 0;
  int wrong = 0;
  int stopped = 0;
  std::vector<qmoCameraFrameData> seen;

  static bool sameAsDevice(const qmoCameraFrameData& f) {
    const auto* rows = static_cast<const uint8_t*>(f.pixels);
    if (f.pixelType == QMO_CAMERA_PIXEL_BGRA8888) {
      const uint64_t n = rows[0];  // the blue of pixel (0, 0) is the frame number
      for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
          uint32_t p;
          std::memcpy(&p, rows + size_t(y) * size_t(f.pitch) + size_t(x) * 4, 4);
          if (p != pf::captureTestPixel(n, uint32_t(x), uint32_t(y))) return false;
        }
      return true;
    }
    // 5-6-5: any frame number whose pattern converts to these pixels.
    for (uint64_t n = 0; n < 256; ++n) {
      bool all = true;
      for (int32_t y = 0; y < f.height && all; ++y)
        for (int32_t x = 0; x < f.width && all; ++x) {
          const uint32_t p = pf::captureTestPixel(n, uint32_t(x), uint32_t(y));
          const uint16_t want = uint16_t(((p >> 16) & 0xF8) << 8 | ((p >> 8) & 0xFC) << 3 | (p & 0xFF) >> 3);
          uint16_t got;
          std::memcpy(&got, rows + size_t(y) * size_t(f.pitch) + size_t(x) * 2, 2);
          all = got == want;
        }
      if (all) return true;
    }
    return false;
  }
  static int32_t onFrame(void* data, void* user) noexcept {
    auto* self = static_cast<Frames*>(user);
    const auto& f = *static_cast<const qmoCameraFrameData*>(data);
    std::lock_guard lock(self->mutex);
    ++self->delivered;
    if (!sameAsDevice(f)) ++self->wrong;
    self->seen.push_back(f);
    return 0;
  }
  static int32_t onStopped(void* data, void* user) noexcept {
    auto* self = static_cast<Frames*>(user);
    std::lock_guard lock(self->mutex);
    ++self->stopped;
    if (data != nullptr) ++self->wrong;  // the stop carries no data
    return 0;
  }
};

// Records what the capture session hands over: when on the clock, the size, and the
// pixel at (0, 0).
struct FrameLog : pf::AVCaptureVideoDataOutputSampleBufferDelegate {
  std::mutex mutex;
  std::vector<uint64_t> at;
  std::vector<uint32_t> widths, heights, corners;
  std::atomic<size_t> count{0};
  void captureOutputDidOutputSampleBuffer(pf::CVPixelBuffer& buffer) override {
    uint32_t corner = 0;
    if (buffer.lockBaseAddress()) {
      std::memcpy(&corner, buffer.baseAddress(), 4);
      buffer.unlockBaseAddress();
    }
    std::lock_guard lock(mutex);
    at.push_back(pf::clockNowMs());
    widths.push_back(buffer.width());
    heights.push_back(buffer.height());
    corners.push_back(corner);
    count.fetch_add(1);
  }
};

// Whether the camera queue, the one thread here that waits on the clock with a
// deadline, has begun two steps of its wait since this call: it has read the clock
// after the call, and a frame it found due then was handed over before the second.
bool queueLookedAtTheClock() {
  const uint64_t steps = pf::clockTimedWaitSteps();
  return quillon::test::eventually([&] { return pf::clockTimedWaitSteps() > steps + 1; });
}

// The device has a rear camera and no other. It gives 192 x 144 frames of a pattern
// that moves from frame to frame, one every 50 ms of the clock: none 49 ms after the
// last, one at 50.
TEST(CaptureDevice, TheRearCameraGivesA192By144FrameEvery50Ms) {
  quillon::test::VirtualTime time;
  pf::captureResetSettings();
  const std::vector<pf::AVCaptureDevice*> devices = pf::AVCaptureDevice::devicesWithMediaTypeVideo();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]->position(), pf::AVCaptureDevicePositionBack);

  FrameLog log;
  pf::AVCaptureSession session;
  ASSERT_TRUE(session.addInput(devices[0]));
  session.setSampleBufferDelegate(&log, "camera");
  const uint64_t start = pf::clockNowMs();
  ASSERT_TRUE(session.startRunning());
  ASSERT_TRUE(queueLookedAtTheClock()) << "the first frame's deadline is taken";
  constexpr size_t kFrames = 3;
  for (size_t frame = 1; frame <= kFrames; ++frame) {
    time.advance(49);
    ASSERT_TRUE(queueLookedAtTheClock());
    EXPECT_EQ(log.count.load(), frame - 1) << "49 ms after frame " << frame - 1;
    time.advance(1);
    ASSERT_TRUE(quillon::test::eventually([&] { return log.count.load() >= frame; })) << "frame " << frame;
    ASSERT_TRUE(queueLookedAtTheClock()) << "the next frame's deadline is taken";
  }
  session.stopRunning();

  std::lock_guard lock(log.mutex);
  ASSERT_EQ(log.at.size(), kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    EXPECT_EQ(log.at[i], start + 50 * (i + 1)) << "frame " << i;
    EXPECT_EQ(log.widths[i], 192u);
    EXPECT_EQ(log.heights[i], 144u);
    EXPECT_EQ(log.corners[i], pf::captureTestPixel(i, 0, 0)) << "frame " << i;
    if (i == 0) continue;
    EXPECT_NE(log.corners[i], log.corners[i - 1]) << "the pattern moves";
  }
}

class Camera : public quillon::test::MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(locked([] { return qmoExtGet("qmoCamera", nullptr, 0); }), QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoCameraRegister(QMO_CAMERA_CALLBACK_FRAME, &Frames::onFrame, &frames_); }),
              QMO_SUCCESS);
    ASSERT_EQ(locked([&] { return qmoCameraRegister(QMO_CAMERA_CALLBACK_STOPPED, &Frames::onStopped, &frames_); }),
              QMO_SUCCESS);
  }
  static qmoResult start(int32_t type) { return locked([&] { return qmoCameraStart(0, type, 1); }); }
  static qmoResult stop() { return locked([] { return qmoCameraStop(); }); }
  Frames frames_;
};

// What Register and UnRegister answer and the code GetError gives, as every registration
// of the callback service: a null fn, an id of 4 or more and a repeat refused, ids 2
// and 3 and a negative id taken as a valid one is, a removal failing when none matches
// but for id -1, which removes every one of this thread and answers 0 even when there
// was none.
TEST_F(Camera, TheRegistrationsAnswerAsTheCallbackServiceDoes) {
  expectRegistrationAnswers(&qmoCameraRegister, &qmoCameraUnRegister, QMO_CAMERA_CALLBACK_STOPPED, 4,
                            &qmoCameraGetError, nullptr, true);
  expectRegistrationIdEdges(&qmoCameraRegister, &qmoCameraUnRegister, 3, &qmoCameraGetError, false, true);
}

TEST_F(Camera, FormatsAndProperties) {
  // Every named format, their neighbours and the ends of the range.
  for (const int32_t type : {1058, 1093, 4097, 4098, 4099, 4100, 0xABCD, 0xABCC, 0xABCE, 0, -1, INT32_MIN, INT32_MAX})
    EXPECT_EQ(qmoCameraIsFormatSupported(type), type == 4099 || type == 0xABCD ? 1 : 0) << type;
  struct Get {
    int32_t property, value, code;
  };
  // Every property number, from below the first to beyond the last; this device has no
  // auto-focus.
  for (const Get g : {Get{-1, -1, 1}, Get{0, 1, 0}, Get{1, 0, 0}, Get{2, 0, 7}, Get{4, 0, 7}, Get{5, 0, 7},
                      Get{3, 0, 7}, Get{6, 1, 0}, Get{7, 0, 0}, Get{8, -1, 1}, Get{9, -1, 1}}) {
    EXPECT_EQ(locked([&] { return qmoCameraGetInt(g.property); }), g.value) << g.property;
    EXPECT_EQ(qmoCameraGetErrorString(), nullptr) << "no text, a code recorded or not";
    EXPECT_EQ(qmoCameraGetError(), g.code) << g.property;
  }
  struct Set {
    int32_t property, value;
    qmoResult result;
    int32_t code;
  };
  // Only 3 (where there is auto-focus) and 7 are set; 3 here, 4 and 5 are unsupported,
  // the rest refused; a camera choice outside 0-1 answers 1 with no code.
  for (const Set s : {Set{-1, 1, 1, 1}, Set{0, 1, 1, 1}, Set{1, 1, 1, 1}, Set{2, 1, 1, 1}, Set{3, 1, 1, 7},
                      Set{4, 1, 1, 7}, Set{5, 1, 1, 7}, Set{6, 1, 1, 1}, Set{7, 2, 1, 0}, Set{7, -1, 1, 0},
                      Set{7, INT32_MIN, 1, 0}, Set{7, INT32_MAX, 1, 0}, Set{8, 1, 1, 1}, Set{7, 1, 0, 0},
                      Set{9, 1, 1, 1}}) {
    EXPECT_EQ(locked([&] { return qmoCameraSetInt(s.property, s.value); }), s.result) << s.property;
    EXPECT_EQ(qmoCameraGetError(), s.code) << s.property;
  }
  // The front camera is chosen now, and the device has none.
  EXPECT_EQ(start(0xABCD), QMO_FAILURE);
  EXPECT_EQ(qmoCameraGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_FAILED);
  // A failed camera may be started again.
  ASSERT_EQ(locked([] { return qmoCameraSetInt(QMO_CAMERA_PROP_CAMERA, QMO_CAMERA_REAR); }), QMO_SUCCESS);
  ASSERT_EQ(start(0xABCD), QMO_SUCCESS);
  EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_RUNNING);
  ASSERT_EQ(stop(), QMO_SUCCESS);
  yield(0);
}

TEST_F(Camera, StartAndStopAndAutoFocus) {
  EXPECT_EQ(stop(), QMO_FAILURE);
  EXPECT_EQ(qmoCameraGetError(), QMO_CAMERA_ERR_BUSY);
  yield(0);
  EXPECT_EQ(frames_.stopped, 0) << "a refused stop queues no event";
  ASSERT_EQ(start(4099), QMO_SUCCESS);
  EXPECT_EQ(start(4099), QMO_FAILURE);
  EXPECT_EQ(qmoCameraGetError(), QMO_CAMERA_ERR_BUSY);
  EXPECT_EQ(locked([] { return qmoCameraGetInt(3); }), 1);
  EXPECT_EQ(locked([] { return qmoCameraSetInt(3, 0); }), QMO_SUCCESS);
  EXPECT_EQ(locked([] { return qmoCameraGetInt(3); }), 0);
  EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_RUNNING);
  ASSERT_EQ(stop(), QMO_SUCCESS);
  yield(0);
  EXPECT_EQ(frames_.stopped, 1);
  EXPECT_EQ(frames_.wrong, 0) << "the stop carries no data";
  EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_STOPPED);
  EXPECT_EQ(stop(), QMO_FAILURE) << "stopped already";
  EXPECT_EQ(qmoCameraGetError(), QMO_CAMERA_ERR_BUSY);
  yield(0);
  EXPECT_EQ(frames_.stopped, 1) << "a refused stop queues no event";
}

// A thread the runtime did not start starts the session itself, with no wait for the UI
// thread.
TEST_F(Camera, AThreadTheRuntimeDidNotStartStartsTheSessionItselfWithoutWaiting) {
  quillon::test::offTheRuntimesThreadsWhileUIHeld([] { EXPECT_EQ(start(4099), QMO_SUCCESS); });
  EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_RUNNING);
  ASSERT_EQ(stop(), QMO_SUCCESS);
  yield(0);
}

// A start fails with QMO_ERR_SYSTEM, the status then failed, when there is no camera at
// the chosen side and when the chosen camera's session does not start, for either kind
// of pixel; the camera may be started again. Stopping a camera whose start failed is no
// stop of a stopped camera: it answers 0 with no code and queues the stopped event.
TEST_F(Camera, AStartWithoutACameraOrWhoseSessionFailsIsASystemError) {
  const struct {
    const char* what;
    int32_t camera;
    bool sessionFails;
  } cases[] = {{"no front camera", QMO_CAMERA_FRONT, false}, {"the session does not start", QMO_CAMERA_REAR, true}};
  for (const auto& c : cases)
    for (const int32_t type : {QMO_CAMERA_PIXEL_BGRA8888, QMO_CAMERA_PIXEL_BEST}) {
      SCOPED_TRACE(std::string(c.what) + ", pixel type " + std::to_string(type));
      ASSERT_EQ(locked([&] { return qmoCameraSetInt(QMO_CAMERA_PROP_CAMERA, c.camera); }), QMO_SUCCESS);
      if (c.sessionFails) pf::captureFailNextStart();
      EXPECT_EQ(start(type), QMO_FAILURE);
      EXPECT_EQ(qmoCameraGetError(), QMO_ERR_SYSTEM);
      EXPECT_EQ(locked([] { return qmoCameraGetInt(QMO_CAMERA_PROP_STATUS); }), QMO_CAMERA_FAILED);
      const auto stopped = frames_.stopped;
      EXPECT_EQ(stop(), QMO_SUCCESS);
      EXPECT_EQ(qmoCameraGetError(), 0);
      yield(0);
      EXPECT_EQ(frames_.stopped, stopped + 1);
      EXPECT_EQ(locked([] { return qmoCameraGetInt(QMO_CAMERA_PROP_STATUS); }), QMO_CAMERA_STOPPED);
      ASSERT_EQ(locked([] { return qmoCameraSetInt(QMO_CAMERA_PROP_CAMERA, QMO_CAMERA_REAR); }), QMO_SUCCESS);
      ASSERT_EQ(start(type), QMO_SUCCESS) << "started again";
      ASSERT_EQ(stop(), QMO_SUCCESS);
      yield(0);
    }
}

// Auto-focus is the running camera's: while stopped, or running on a camera without
// it, the property reads 0 and neither reading nor setting it takes, with
// QMO_ERR_UNSUPPORTED.
TEST_F(Camera, AutoFocusOnlyWhileACameraWithItRuns) {
  for (const bool supported : {true, false})
    for (const bool running : {false, true}) {
      SCOPED_TRACE(std::string(supported ? "with" : "without") + " auto-focus, " + (running ? "running" : "stopped"));
      pf::captureSetAutoFocusSupported(supported);
      if (running) {
        ASSERT_EQ(start(4099), QMO_SUCCESS);
      }
      const bool available = supported && running;
      EXPECT_EQ(locked([] { return qmoCameraSetInt(QMO_CAMERA_PROP_AUTO_FOCUS, 1); }),
                available ? QMO_SUCCESS : QMO_FAILURE);
      EXPECT_EQ(qmoCameraGetError(), available ? 0 : QMO_ERR_UNSUPPORTED);
      EXPECT_EQ(locked([] { return qmoCameraGetInt(QMO_CAMERA_PROP_AUTO_FOCUS); }), available ? 1 : 0);
      EXPECT_EQ(qmoCameraGetError(), available ? 0 : QMO_ERR_UNSUPPORTED);
      if (running) {
        ASSERT_EQ(stop(), QMO_SUCCESS);
      }
    }
  yield(0);
}

// The quality property reads the hint the last start was given, also once stopped; 1
// before the extension's first start (FormatsAndProperties reads it so too).
TEST_F(Camera, TheQualityIsTheHintOfTheLastStart) {
  for (const int32_t quality : {0, 2, 1, -5, 100}) {
    ASSERT_EQ(locked([&] { return qmoCameraStart(0, 4099, quality); }), QMO_SUCCESS) << quality;
    EXPECT_EQ(locked([] { return qmoCameraGetInt(QMO_CAMERA_PROP_QUALITY); }), quality);
    ASSERT_EQ(stop(), QMO_SUCCESS);
    EXPECT_EQ(locked([] { return qmoCameraGetInt(QMO_CAMERA_PROP_QUALITY); }), quality) << "stopped";
    EXPECT_EQ(qmoCameraGetError(), 0);
  }
  yield(0);
  // Once the extension has stopped and started again, no start has been: 1.
  ASSERT_EQ(locked([] {
              qmoExtTerminate();
              qmoExtInit();
              return qmoExtGet("qmoCamera", nullptr, 0);
            }),
            QMO_SUCCESS);
  EXPECT_EQ(locked([] { return qmoCameraGetInt(QMO_CAMERA_PROP_QUALITY); }), 1);
}

// Rows with padding: the conversion steps by the real bytes per row.
TEST_F(Camera, PaddedFramesConvertedAndAsDelivered) {
  pf::captureSetFrameSize(21, 7);
  pf::captureSetRowPadding(12);
  for (const int32_t type : {0xABCD, 4099}) {
    frames_.seen.clear();
    ASSERT_EQ(start(type), QMO_SUCCESS);
    ASSERT_TRUE(pf::captureStepFrames(2));
    yield(0);
    ASSERT_EQ(stop(), QMO_SUCCESS);
    ASSERT_EQ(frames_.seen.size(), 2u) << type;
    const qmoCameraFrameData& f = frames_.seen.back();
    EXPECT_EQ(f.width, 21);
    EXPECT_EQ(f.height, 7);
    EXPECT_EQ(f.pixelType, type);
    EXPECT_EQ(f.pitch, type == 0xABCD ? 42 : 21 * 4 + 12);
    EXPECT_EQ(f.rotation, 3) << "portrait";
  }
  EXPECT_EQ(frames_.wrong, 0);
}

// Every pixel type and size hint a start may be given: BEST gives 5-6-5 frames, any
// other type the camera's own BGRA ones; the hint asks the camera for a preset, and
// this camera gives 192 x 144 frames for each.
TEST_F(Camera, EveryPixelTypeAndSizeHintGivesTheCamerasFrames) {
  for (const int32_t type : {1058, 1093, 4097, 4098, 4099, 4100, 0xABCD, 0, -1, 0xABCC})
    for (const int32_t hint : {0, 1, 2, 100}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", size hint " + std::to_string(hint));
      frames_.seen.clear();
      ASSERT_EQ(locked([&] { return qmoCameraStart(hint, type, 1); }), QMO_SUCCESS);
      EXPECT_EQ(pf::captureRunningPreset(), hint <= 1 ? "AVCaptureSessionPresetLow" : "AVCaptureSessionPresetMedium");
      ASSERT_TRUE(pf::captureStepFrames(1));
      yield(0);
      ASSERT_EQ(stop(), QMO_SUCCESS);
      ASSERT_EQ(frames_.seen.size(), 1u);
      const qmoCameraFrameData& f = frames_.seen.back();
      const bool converted = type == QMO_CAMERA_PIXEL_BEST;
      EXPECT_EQ(f.pixelType, converted ? QMO_CAMERA_PIXEL_BEST : QMO_CAMERA_PIXEL_BGRA8888);
      EXPECT_EQ(f.pitch, converted ? 192 * 2 : 192 * 4);
      EXPECT_EQ(f.width, 192);
      EXPECT_EQ(f.height, 144);
    }
  EXPECT_EQ(frames_.wrong, 0);
}

// Each frame's rotation, for every orientation of the screen.
TEST_F(Camera, EachFramesRotationFollowsTheScreen) {
  struct Case {
    int32_t orientation, rotation;
  };
  pf::UIApplication& app = pf::UIApplication::sharedApplication();
  const int32_t before = app.statusBarOrientation();
  ASSERT_EQ(start(4099), QMO_SUCCESS);
  for (const Case c : {Case{pf::kOrientationPortrait, QMO_CAMERA_ROTATION_PORTRAIT},
                       Case{pf::kOrientationPortraitUpsideDown, QMO_CAMERA_ROTATION_PORTRAIT_UPSIDE_DOWN},
                       Case{pf::kOrientationLandscapeLeft, QMO_CAMERA_ROTATION_LANDSCAPE_LEFT},
                       Case{pf::kOrientationLandscapeRight, QMO_CAMERA_ROTATION_LANDSCAPE_RIGHT}}) {
    app.setStatusBarOrientationAnimated(c.orientation, false);
    frames_.seen.clear();
    ASSERT_TRUE(pf::captureStepFrames(1));
    yield(0);
    ASSERT_EQ(frames_.seen.size(), 1u) << c.orientation;
    EXPECT_EQ(frames_.seen.back().rotation, c.rotation) << c.orientation;
  }
  app.setStatusBarOrientationAnimated(before, false);
  ASSERT_EQ(stop(), QMO_SUCCESS);
}

// Frames queued before the program yields each keep their own buffer; past the ring's
// size they are dropped, never written over a queued one.
TEST_F(Camera, QueuedFramesKeepTheirBuffersAndTheRestAreDropped) {
  ASSERT_EQ(start(4099), QMO_SUCCESS);
  ASSERT_TRUE(pf::captureStepFrames(6));
  yield(0);
  EXPECT_EQ(frames_.delivered, 3);
  EXPECT_EQ(frames_.wrong, 0);
  ASSERT_TRUE(pf::captureStepFrames(1));
  yield(0);
  EXPECT_EQ(frames_.delivered, 4) << "the buffers are free again once delivered";
  ASSERT_EQ(stop(), QMO_SUCCESS);
}

// The device changes size and padding between frames while the program reads them.
TEST_F(Camera, SizeAndFormatChangesMidStream) {
  struct Size {
    uint32_t width, height, padding;
  };
  const Size sizes[] = {{64, 48, 0}, {100, 30, 12}, {16, 16, 4}, {200, 100, 0}, {8, 300, 32}};
  for (const int32_t type : {4099, 0xABCD}) {
    ASSERT_EQ(start(type), QMO_SUCCESS);
    std::atomic<bool> done{false};
    std::thread device([&] {
      for (int round = 0; round < 4; ++round)
        for (const Size& s : sizes) {
          pf::captureSetFrameSize(s.width, s.height);
          pf::captureSetRowPadding(s.padding);
          pf::captureStepFrames(1);
        }
      done.store(true);
    });
    while (!done.load()) yield(1);
    device.join();
    yield(0);
    ASSERT_EQ(stop(), QMO_SUCCESS);
  }
  EXPECT_GT(frames_.delivered, 0);
  EXPECT_EQ(frames_.wrong, 0);
}

TEST_F(Camera, AFrameThatCannotBeLockedStopsTheCamera) {
  ASSERT_EQ(start(0xABCD), QMO_SUCCESS);
  pf::captureSetLockFails(true);
  ASSERT_TRUE(pf::captureStepFrames(1));
  yield(0);
  EXPECT_EQ(frames_.delivered, 0);
  EXPECT_EQ(frames_.stopped, 1);
  EXPECT_EQ(frames_.wrong, 0) << "the stop carries no data";
  EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_FAILED);
  EXPECT_EQ(stop(), QMO_SUCCESS) << "a failed camera may be stopped";
  EXPECT_EQ(qmoCameraGetError(), 0);
  yield(0);
  EXPECT_EQ(frames_.stopped, 2) << "the stop queues its own event";
  EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_STOPPED);
  // A camera whose frame failed may also be started again without a stop.
  ASSERT_EQ(start(0xABCD), QMO_SUCCESS);
  ASSERT_TRUE(pf::captureStepFrames(1));
  yield(0);
  EXPECT_EQ(frames_.stopped, 3);
  ASSERT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_FAILED);
  pf::captureSetLockFails(false);
  ASSERT_EQ(start(0xABCD), QMO_SUCCESS) << "started again";
  EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), QMO_CAMERA_RUNNING);
  ASSERT_TRUE(pf::captureStepFrames(1));
  yield(0);
  EXPECT_EQ(frames_.delivered, 1) << "its frames come";
  EXPECT_EQ(frames_.wrong, 0);
  ASSERT_EQ(stop(), QMO_SUCCESS);
}

class CameraCapture : public quillon::test::MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(locked([] { return qmoExtGet("qmoCameraCapture", nullptr, 0); }), QMO_SUCCESS);
  }
  static std::function<void()> choose(int64_t i) {
    return [i] { EXPECT_TRUE(pf::pickerChooseItem(i)); };
  }
  // A capture after one that gave up is shown and answered, not refused as busy.
  void expectTheNextCaptureTaken() {
    qmoCameraCaptureResult* next = withAnswer([] { return qmoCameraCaptureToBuffer(QMO_CAPTURE_JPEG); }, choose(0));
    ASSERT_NE(next, nullptr) << "the next capture";
    EXPECT_EQ(locked([&] { return qmoCameraCaptureRelease(next); }), QMO_SUCCESS);
  }
};

// Every capture format number: BMP never, the others as the camera offers pictures
// (JPEG, PNG) and movies (4 and any other number).
TEST_F(CameraCapture, EveryFormatButBMPIsSupported) {
  for (int32_t format = -1; format <= 6; ++format) {
    EXPECT_EQ(locked([&] { return qmoCameraCaptureIsFormatSupported(format); }), format == QMO_CAPTURE_BMP ? 0 : 1)
        << format;
    EXPECT_EQ(qmoCameraCaptureGetError(), 0) << format;
  }
}

// A second capture while one is showing is refused with the busy code; the first goes on.
TEST_F(CameraCapture, ASecondCaptureWhileOneIsShowingIsBusy) {
  qmoResult second = 0;
  int32_t code = 0;
  char path[64];
  qmoCameraCaptureResult* first = withAnswer([] { return qmoCameraCaptureToBuffer(1); },
                                             [&, this] {
                                               second = qmoCameraCaptureToFile(path, sizeof path, 1);
                                               code = qmoCameraCaptureGetError();
                                               // A refused argument comes before the busy camera.
                                               EXPECT_EQ(qmoCameraCaptureToFile(path, 30, 1), QMO_FAILURE);
                                               EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_PARAM) << "short";
                                               EXPECT_EQ(qmoCameraCaptureToFile(nullptr, 64, 1), QMO_FAILURE);
                                               EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_PARAM) << "null";
                                               EXPECT_EQ(qmoCameraCaptureToBuffer(QMO_CAPTURE_BMP), nullptr);
                                               EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_PARAM) << "BMP";
                                               // So does a missing "tmp://" for a file.
                                               EXPECT_EQ(qmoFileSetDrivePrefix("tmp://", nullptr), QMO_SUCCESS);
                                               EXPECT_EQ(qmoCameraCaptureToFile(path, sizeof path, 1), QMO_FAILURE);
                                               EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_SYSTEM) << "no tmp://";
                                               EXPECT_EQ(qmoFileSetDrivePrefix("tmp://", tmpDir().c_str()),
                                                         QMO_SUCCESS);
                                               // A capture to memory is busy too.
                                               EXPECT_EQ(qmoCameraCaptureToBuffer(QMO_CAPTURE_JPEG), nullptr);
                                               EXPECT_EQ(qmoCameraCaptureGetError(), QMO_CAMERA_CAPTURE_ERR_BUSY)
                                                   << "to memory";
                                               EXPECT_TRUE(pf::pickerChooseItem(0));
                                             });
  EXPECT_EQ(second, QMO_FAILURE);
  EXPECT_EQ(code, QMO_CAMERA_CAPTURE_ERR_BUSY);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(locked([&] { return qmoCameraCaptureRelease(first); }), QMO_SUCCESS);
}

TEST_F(CameraCapture, ToFileChecksItsBufferFirst) {
  char path[64];
  struct Case {
    int32_t length, format;
  };
  for (const Case c :
       {Case{30, 1}, Case{30, 2}, Case{6, 4}, Case{0, 1}, Case{-1, 1}, Case{INT32_MIN, 2}, Case{40, 3}}) {
    EXPECT_EQ(locked([&] { return qmoCameraCaptureToFile(path, c.length, c.format); }), QMO_FAILURE) << c.length;
    EXPECT_EQ(qmoCameraCaptureGetErrorString(), nullptr) << "no text, a code recorded or not";
    EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_PARAM) << c.length;
  }
  ASSERT_EQ(withAnswer([&] { return qmoCameraCaptureToFile(path, 31, 1); }, choose(0)), QMO_SUCCESS);
  EXPECT_EQ(std::strncmp(path, "tmp://camimage", 14), 0) << path;
  EXPECT_EQ(std::strlen(path), 30u) << path;
  EXPECT_EQ(std::strcmp(path + 26, ".jpg"), 0) << path;
  ASSERT_EQ(withAnswer([&] { return qmoCameraCaptureToFile(path, 31, 2); }, choose(0)), QMO_SUCCESS);
  EXPECT_EQ(std::strncmp(path, "tmp://camimage", 14), 0) << path;
  EXPECT_EQ(std::strcmp(path + 26, ".png"), 0) << "a PNG picture: " << path;
  ASSERT_EQ(withAnswer([&] { return qmoCameraCaptureToFile(path, 7 + 16, 4); }, choose(1)), QMO_SUCCESS);
  EXPECT_EQ(std::string(path).rfind("tmp://picked-", 0), 0u) << path;
}

// Each failure ToFile names, with its code: a null buffer, a short one, a format the
// camera does not give, no "tmp://" to write to, the user's cancel and a capture already
// showing (the full disk just below). The buffer keeps what it held on each.
TEST_F(CameraCapture, EachFailureOfToFileRecordsItsCode) {
  char path[64];
  const auto toFile = [&path](int32_t length, int32_t format) {
    return [&path, length, format] { return qmoCameraCaptureToFile(path, length, format); };
  };
  struct Case {
    const char* what;
    std::function<qmoResult()> call;
    int32_t code;
  };
  const Case refusedAtOnce[] = {
      {"a null buffer", [] { return qmoCameraCaptureToFile(nullptr, 64, 1); }, QMO_ERR_PARAM},
      {"a buffer one byte short", toFile(30, 1), QMO_ERR_PARAM},
      {"BMP", toFile(sizeof path, QMO_CAPTURE_BMP), QMO_ERR_PARAM},
  };
  for (const Case& c : refusedAtOnce) {
    std::memset(path, '#', sizeof path);
    EXPECT_EQ(locked(c.call), QMO_FAILURE) << c.what;
    EXPECT_EQ(qmoCameraCaptureGetError(), c.code) << c.what;
    EXPECT_EQ(path[0], '#') << c.what;
  }

  std::memset(path, '#', sizeof path);
  EXPECT_EQ(withAnswer(toFile(sizeof path, 1), [] { EXPECT_TRUE(pf::pickerCancel()); }), QMO_FAILURE);
  EXPECT_EQ(qmoCameraCaptureGetError(), QMO_CAMERA_CAPTURE_ERR_CANCELLED);
  EXPECT_EQ(path[0], '#');

  // Without "tmp://" nothing is shown: the capture fails before the camera comes up.
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", nullptr), QMO_SUCCESS);
  for (const int32_t format : {int32_t(QMO_CAPTURE_JPEG), 4}) {
    std::memset(path, '#', sizeof path);
    const uint64_t shown = pf::pickerShownCount();
    EXPECT_EQ(locked(toFile(sizeof path, format)), QMO_FAILURE) << format;
    EXPECT_EQ(pf::pickerShownCount(), shown) << format;
    EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_SYSTEM) << format;
    EXPECT_EQ(path[0], '#') << format;
  }
  // Without "tmp://" too: a null buffer, a length below 1 or a format refused is PARAM, a
  // short buffer SYSTEM.
  const Case withoutTmp[] = {
      {"a null buffer", [] { return qmoCameraCaptureToFile(nullptr, 64, 1); }, QMO_ERR_PARAM},
      {"a length of 0", toFile(0, 1), QMO_ERR_PARAM},
      {"BMP", toFile(sizeof path, QMO_CAPTURE_BMP), QMO_ERR_PARAM},
      {"a buffer one byte short", toFile(30, 1), QMO_ERR_SYSTEM},
  };
  for (const Case& c : withoutTmp) {
    EXPECT_EQ(locked(c.call), QMO_FAILURE) << c.what;
    EXPECT_EQ(qmoCameraCaptureGetError(), c.code) << c.what << ", no tmp://";
  }
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", tmpDir().c_str()), QMO_SUCCESS);
  // BUSY: ASecondCaptureWhileOneIsShowingIsBusy above.
}

// The names "tmp://camimageDDMMYYhhmmss" + extension of the local times from the clock
// reading `from` to the reading `to` (ms), one for each second.
std::vector<std::string> pictureNames(uint64_t from, uint64_t to, const char* extension) {
  std::vector<std::string> names;
  for (uint64_t second = from / 1000; second <= to / 1000; ++second) {
    const time_t t = time_t(second);
    tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "tmp://camimage%d%m%y%H%M%S", &local);
    names.push_back(std::string(name) + extension);
  }
  return names;
}

// The path a capture to a file leaves: a picture's new file in "tmp://", named by the
// clock as the picture is taken, ".png" for PNG; a movie's own path, in "tmp://" when the
// movie lies in the temporary folder, else "raw://".
TEST_F(CameraCapture, APictureIsNamedByTheClockAndAMovieKeepsItsOwnPath) {
  const struct {
    const char* what;
    int32_t format, choice;
    bool copied;  // movies copied to the temporary folder
    const char* extension;  // a picture's; a movie's path is given whole
    std::string movie;
  } cases[] = {
      {"JPEG", QMO_CAPTURE_JPEG, 0, true, ".jpg", ""},
      {"PNG", QMO_CAPTURE_PNG, 0, true, ".png", ""},
      {"a movie in the temporary folder", QMO_CAPTURE_MOVIE, 1, true, nullptr, "tmp://picked-"},
      {"a movie elsewhere", QMO_CAPTURE_MOVIE, 1, false, nullptr, "raw://" + root_ + "/library/b.mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pf::pickerSetMoviesCopiedToTemporary(c.copied);
    char path[256];
    const uint64_t before = pf::clockUtcMs();
    ASSERT_EQ(withAnswer([&] { return qmoCameraCaptureToFile(path, sizeof path, c.format); }, choose(c.choice)),
              QMO_SUCCESS);
    const uint64_t after = pf::clockUtcMs();
    if (c.extension == nullptr) {
      EXPECT_EQ(std::string(path).rfind(c.movie, 0), 0u) << path;
      EXPECT_TRUE(c.copied || std::string(path) == c.movie) << path;
      continue;
    }
    const std::vector<std::string> names = pictureNames(before, after, c.extension);
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(path)), names.end()) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(tmpDir() + (path + 6))) << path;
  }
}

// A full disk may show first when the picture's buffered bytes go out at the close:
// that is a failed write like any other.
TEST_F(CameraCapture, APictureWhoseFileFailsAtItsCloseIsAFailedWrite) {
  useTinyPicture();
  char path[64];
  qmoResult result = QMO_SUCCESS;
  {
    quillon::test::FullDisk full;
    result = withAnswer([&] { return qmoCameraCaptureToFile(path, sizeof path, 2); }, choose(0));
  }
  EXPECT_EQ(result, QMO_FAILURE);
  EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_SYSTEM);
}

TEST_F(CameraCapture, ToBufferAndRelease) {
  qmoCameraCaptureResult* png = withAnswer([] { return qmoCameraCaptureToBuffer(2); }, choose(0));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->format, 2u);
  auto image = pf::UIImage::imageWithData(png->data, png->size);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba(), fixturePixels());
  qmoCameraCaptureResult* movie = withAnswer([] { return qmoCameraCaptureToBuffer(4); }, choose(1));
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->format, 4u);
  EXPECT_EQ(std::string(static_cast<const char*>(movie->data), movie->size), kMovieBytes);
  EXPECT_EQ(locked([&] { return qmoCameraCaptureRelease(png); }), QMO_SUCCESS);
  // A record outlives a stop of the extension.
  ASSERT_EQ(locked([] {
              qmoExtTerminate();
              qmoExtInit();
              return qmoExtGet("qmoCameraCapture", nullptr, 0);
            }),
            QMO_SUCCESS);
  EXPECT_EQ(locked([&] { return qmoCameraCaptureRelease(movie); }), QMO_SUCCESS);
  EXPECT_EQ(qmoCameraCaptureGetError(), 0);
  // Given no record of its own (NULL, a released one, one it never made): refused, and
  // nothing is freed.
  static char bytes[4];
  static qmoCameraCaptureResult foreign{2u, bytes, 4u};
  for (qmoCameraCaptureResult* r : {static_cast<qmoCameraCaptureResult*>(nullptr), png, movie, &foreign}) {
    EXPECT_EQ(locked([&] { return qmoCameraCaptureRelease(r); }), QMO_FAILURE);
    EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_PARAM);
  }
  EXPECT_EQ(withAnswer([] { return qmoCameraCaptureToBuffer(1); }, [] { EXPECT_TRUE(pf::pickerCancel()); }), nullptr);
  EXPECT_EQ(qmoCameraCaptureGetError(), QMO_IMAGEPICKER_ERR_CANCELLED);
}

// The record's format: QMO_CAPTURE_JPEG or _PNG for a picture, as asked, and 4 for a
// movie, whatever other number asked for it.
TEST_F(CameraCapture, ABuffersFormatIsJpegPngOrFourForAMovie) {
  struct Case {
    int32_t asked, choice;
    uint32_t format;
  };
  for (const Case c : {Case{QMO_CAPTURE_JPEG, 0, QMO_CAPTURE_JPEG}, Case{QMO_CAPTURE_PNG, 0, QMO_CAPTURE_PNG},
                       Case{4, 1, 4}, Case{5, 1, 4}, Case{6, 1, 4}, Case{-1, 1, 4}, Case{INT32_MIN, 1, 4},
                       Case{INT32_MAX, 1, 4}}) {
    qmoCameraCaptureResult* r = withAnswer([&] { return qmoCameraCaptureToBuffer(c.asked); }, choose(c.choice));
    ASSERT_NE(r, nullptr) << c.asked;
    EXPECT_EQ(r->format, c.format) << c.asked;
    EXPECT_EQ(locked([&] { return qmoCameraCaptureRelease(r); }), QMO_SUCCESS);
  }
}

// ToBuffer writes no file: it needs no "tmp://" and records none of ToFile's buffer or
// file codes.
TEST_F(CameraCapture, ToBufferNeedsNoTemporaryDrive) {
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", nullptr), QMO_SUCCESS);
  qmoCameraCaptureResult* r = withAnswer([] { return qmoCameraCaptureToBuffer(QMO_CAPTURE_JPEG); }, choose(0));
  ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", tmpDir().c_str()), QMO_SUCCESS);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(qmoCameraCaptureGetError(), 0);
  EXPECT_EQ(locked([&] { return qmoCameraCaptureRelease(r); }), QMO_SUCCESS);
  EXPECT_EQ(locked([] { return qmoCameraCaptureToBuffer(QMO_CAPTURE_BMP); }), nullptr);
  EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_PARAM);
}

// Memory that runs short once the picture is taken (the next one or two allocations
// fail): NULL and QMO_ERR_NO_MEMORY.
TEST_F(CameraCapture, ShortMemoryFailsToBufferWithItsCode) {
  for (const int32_t failing : {1, 2}) {
    qmoCameraCaptureResult* r = withAnswer(
        [failing] {
          qmoMemoryFailNextOSAllocations(failing);
          qmoCameraCaptureResult* v = qmoCameraCaptureToBuffer(QMO_CAPTURE_PNG);
          qmoMemoryFailNextOSAllocations(0);
          return v;
        },
        choose(0));
    qmoMemoryClearOutOfMemory();
    EXPECT_EQ(r, nullptr) << failing;
    EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_NO_MEMORY) << failing;
  }
}

// A capture to a file on a thread of its own: what it answered and the code it read.
struct CaptureOnThread {
  char path[64];
  std::atomic<qmoResult> result{99};
  std::atomic<int32_t> code{99};
  static uint64_t body(void* argument) noexcept {
    auto* t = static_cast<CaptureOnThread*>(argument);
    locked([t] {
      t->result.store(qmoCameraCaptureToFile(t->path, sizeof t->path, QMO_CAPTURE_JPEG));
      t->code.store(qmoCameraCaptureGetError());
      return 0;
    });
    return 0;
  }
};

// Where the wait gives up, ToFile answers 1 with no code and leaves the buffer as it was.
// It gives up, as the image picker's does, when the application terminates, a quit is
// requested or the capturing thread is cancelled.
TEST_F(CameraCapture, ToFileAnswersOneWhenTheWaitGivesUp) {
  struct Case {
    const char* why;
    void (*begin)();
    void (*end)();
  };
  const Case cases[] = {
      {"the application terminates", [] { quillon::test::gTerminating.store(true); },
       [] { quillon::test::gTerminating.store(false); }},
      {"a quit is requested", [] { qmoDeviceRequestQuit(); }, [] { g_qmoDeviceGlobals.quitRequested.store(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    char path[64];
    std::memset(path, '#', sizeof path);
    const qmoResult r =
        withAnswer([&] { return qmoCameraCaptureToFile(path, sizeof path, QMO_CAPTURE_JPEG); }, c.begin);
    EXPECT_EQ(r, QMO_FAILURE);
    EXPECT_EQ(qmoCameraCaptureGetError(), 0) << "no code";
    EXPECT_EQ(path[0], '#');
    c.end();
    EXPECT_TRUE(quillon::test::eventually([] { return !pf::pickerIsShown(); }));
    expectTheNextCaptureTaken();
  }
  SCOPED_TRACE("the capturing thread is cancelled");
  CaptureOnThread t;
  std::memset(t.path, '#', sizeof t.path);
  const uint64_t before = pf::pickerShownCount();
  const qmoThreadHandle thread = spawn(&CaptureOnThread::body, &t);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(quillon::test::eventually([&] { return pf::pickerShownCount() > before; }));
  EXPECT_EQ(locked([&] { return qmoThreadCancel(thread); }), QMO_SUCCESS);
  EXPECT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(t.result.load(), QMO_FAILURE);
  EXPECT_EQ(t.code.load(), 0) << "no code";
  EXPECT_EQ(t.path[0], '#');
  EXPECT_TRUE(quillon::test::eventually([] { return !pf::pickerIsShown(); }));
  expectTheNextCaptureTaken();
}

// Nobody answers and the application terminates: the capture gives up its wait, its
// interface is taken down, and the next capture is not refused as busy.
TEST_F(CameraCapture, TheWaitEndsWhenTheApplicationTerminates) {
  qmoCameraCaptureResult* r = withAnswer([] { return qmoCameraCaptureToBuffer(1); },
                                         [] { quillon::test::gTerminating.store(true); });
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(qmoCameraCaptureGetError(), 0) << "no code";
  quillon::test::gTerminating.store(false);
  EXPECT_TRUE(quillon::test::eventually([] { return !pf::pickerIsShown(); })) << "the interface left on screen goes";
  qmoCameraCaptureResult* next = withAnswer([] { return qmoCameraCaptureToBuffer(1); }, choose(0));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(locked([&] { return qmoCameraCaptureRelease(next); }), QMO_SUCCESS);
}

}  // namespace

namespace {

// The two picture entries of the camera table, stopped and running: each answers 1,
// records no code and leaves the camera as it was.
TEST_F(Camera, ThePictureEntriesAnswerOneAndDoNothing) {
  void* table[11] = {};
  ASSERT_EQ(locked([&] { return qmoExtGet("qmoCamera", table, sizeof table); }), QMO_SUCCESS);
  using Take = int32_t (*)(int32_t);
  const Take entries[] = {reinterpret_cast<Take>(table[9]), reinterpret_cast<Take>(table[10])};
  for (const bool running : {false, true}) {
    if (running) {
      ASSERT_EQ(start(4099), QMO_SUCCESS);
    }
    for (size_t i = 0; i < std::size(entries); ++i) {
      SCOPED_TRACE(std::to_string(i) + (running ? ", running" : ", stopped"));
      const int32_t status = locked([] { return qmoCameraGetInt(1); });
      EXPECT_EQ(entries[i](0), 1);  // the call veneer takes the lock itself
      EXPECT_EQ(qmoCameraGetError(), 0);
      EXPECT_EQ(locked([] { return qmoCameraGetInt(1); }), status);
    }
  }
  ASSERT_EQ(stop(), QMO_SUCCESS);
  yield(0);
  EXPECT_EQ(frames_.stopped, 1) << "only the stop's own event";
}

}  // namespace

namespace {

// A thread that registers for both camera events and then yields until both have come:
// each must run on that thread, inside its qmoDeviceYield.
struct CameraListener {
  std::atomic<bool> inYield{false};
  std::atomic<int> frames{0}, stops{0}, outside{0};
  std::thread::id thread;
  std::binary_semaphore registered{0}, go{0};
  static int32_t note(CameraListener* l, std::atomic<int>& count) noexcept {
    if (std::this_thread::get_id() != l->thread || !l->inYield.load()) l->outside.fetch_add(1);
    count.fetch_add(1);
    return 0;
  }
  static int32_t onFrame(void*, void* user) noexcept {
    auto* l = static_cast<CameraListener*>(user);
    return note(l, l->frames);
  }
  static int32_t onStopped(void*, void* user) noexcept {
    auto* l = static_cast<CameraListener*>(user);
    return note(l, l->stops);
  }
  static uint64_t body(void* argument) noexcept {
    auto* l = static_cast<CameraListener*>(argument);
    l->thread = std::this_thread::get_id();
    const bool ok = locked([l] {
      return qmoCameraRegister(QMO_CAMERA_CALLBACK_FRAME, &onFrame, l) == QMO_SUCCESS &&
             qmoCameraRegister(QMO_CAMERA_CALLBACK_STOPPED, &onStopped, l) == QMO_SUCCESS;
    });
    l->registered.release();
    if (!ok) return 1;
    l->go.acquire();
    l->inYield.store(true);
    const bool arrived = quillon::test::eventually([l] {
      locked([] { return qmoDeviceYield(0); });
      return l->frames.load() > 0 && l->stops.load() > 0;
    });
    l->inYield.store(false);
    locked([] {
      qmoCameraUnRegister(QMO_CAMERA_CALLBACK_FRAME, &onFrame);
      return qmoCameraUnRegister(QMO_CAMERA_CALLBACK_STOPPED, &onStopped);
    });
    return arrived ? 0 : 2;
  }
};

TEST_F(Camera, BothEventsRunInsideTheYieldOfTheRegisteringThread) {
  CameraListener listener;
  const qmoThreadHandle thread = spawn(&CameraListener::body, &listener);
  ASSERT_NE(thread, 0u);
  listener.registered.acquire();
  ASSERT_EQ(start(4099), QMO_SUCCESS);
  ASSERT_TRUE(pf::captureStepFrames(1));
  ASSERT_EQ(stop(), QMO_SUCCESS);
  yield(0);
  yield(0);
  EXPECT_EQ(listener.frames.load() + listener.stops.load(), 0)
      << "not on the camera's thread, the UI thread, nor in this thread's yield";
  listener.go.release();
  uint64_t result = 99;
  ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u) << "1: registration refused, 2: the events never came";
  EXPECT_EQ(listener.stops.load(), 1);
  EXPECT_GE(listener.frames.load(), 1);
  EXPECT_EQ(listener.outside.load(), 0) << "a callback ran off its thread or outside its yield";
}

}  // namespace

namespace {

// Ids 2 and 3 and negative ones are taken as the two events' are, yet no event comes to
// them; 4 and beyond are refused.
TEST_F(Camera, IdsBesideTheTwoEventsAreTakenButHearNothing) {
  static std::atomic<int> heard{0};
  const qmoCallback fn = [](void*, void*) -> int32_t {
    heard.fetch_add(1);
    return 0;
  };
  for (const int32_t id : {2, 3, -1, -2, INT32_MIN}) {
    EXPECT_EQ(locked([&] { return qmoCameraRegister(id, fn, nullptr); }), QMO_SUCCESS) << id;
    EXPECT_EQ(qmoCameraGetError(), 0) << id;
  }
  for (const int32_t id : {4, 5, INT32_MAX}) {
    EXPECT_EQ(locked([&] { return qmoCameraRegister(id, fn, nullptr); }), QMO_FAILURE) << id;
    EXPECT_EQ(qmoCameraGetError(), QMO_ERR_PARAM) << id;
  }
  ASSERT_EQ(start(QMO_CAMERA_PIXEL_BGRA8888), QMO_SUCCESS);
  ASSERT_TRUE(pf::captureStepFrames(1));
  yield(0);
  ASSERT_EQ(stop(), QMO_SUCCESS);
  yield(0);
  EXPECT_EQ(frames_.delivered, 1);
  EXPECT_EQ(frames_.stopped, 1);
  EXPECT_EQ(heard.load(), 0);
  EXPECT_EQ(locked([] { return qmoCameraUnRegister(-1, nullptr); }), QMO_SUCCESS);
}

// A start on an application thread is made by the UI thread while the caller waits: held
// there, the start sees what changed before the UI thread was let go (here a session
// that fails to start).
TEST_F(Camera, AStartWaitsWhileTheUIThreadStartsTheSession) {
  std::atomic<bool> held{false}, open{false};
  auto hold = quillon::test::holdTheUIThreadUntil(open, held);
  ASSERT_TRUE(quillon::test::eventually([&] { return held.load(); }));
  std::thread letGo([&] {
    EXPECT_TRUE(quillon::test::eventually([] { return pf::RunLoop::main().queuedTasks() > 0; }))
        << "the start never reached the UI thread";
    pf::captureFailNextStart();
    open.store(true);
  });
  EXPECT_EQ(start(QMO_CAMERA_PIXEL_BGRA8888), QMO_FAILURE) << "the session was started after the change";
  EXPECT_EQ(qmoCameraGetError(), QMO_ERR_SYSTEM);
  letGo.join();
  EXPECT_TRUE(hold.wait());
  EXPECT_EQ(stop(), QMO_SUCCESS);
  yield(0);
}

// The camera, the camera capture and the image picker each keep their error in a slot of
// their own: two failures of one leave nothing for the others to read, and its own
// GetError gives the last code, then 0.
TEST_F(Camera, EachExtensionsGetErrorGivesItsOwnLastCodeThenClears) {
  ASSERT_EQ(locked([] { return qmoExtGet("qmoCameraCapture", nullptr, 0); }), QMO_SUCCESS);
  ASSERT_EQ(locked([] { return qmoExtGet("qmoImagePicker", nullptr, 0); }), QMO_SUCCESS);
  char path[64];
  struct Row {
    const char* what;
    std::function<void()> fail;  // two failures: the last one's code is last
    int32_t last;
    int32_t (*getError)();
  };
  const Row rows[] = {
      {"camera",
       [] {
         EXPECT_EQ(locked([] { return qmoCameraStop(); }), QMO_FAILURE);
         EXPECT_EQ(locked([] { return qmoCameraGetInt(-1); }), -1);
       },
       QMO_ERR_PARAM, &qmoCameraGetError},
      {"camera capture",
       [&path, this] {
         EXPECT_EQ(locked([] { return qmoCameraCaptureToBuffer(QMO_CAPTURE_BMP); }), nullptr);
         ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", nullptr), QMO_SUCCESS);
         EXPECT_EQ(locked([&path] { return qmoCameraCaptureToFile(path, sizeof path, QMO_CAPTURE_JPEG); }),
                   QMO_FAILURE);
         ASSERT_EQ(qmoFileSetDrivePrefix("tmp://", tmpDir().c_str()), QMO_SUCCESS);
       },
       QMO_ERR_SYSTEM, &qmoCameraCaptureGetError},
      {"image picker",
       [this] {
         EXPECT_EQ(locked([] { return qmoImagePickerToBuffer(QMO_IMAGEPICKER_NOT_ALLOWED, 1, -1, -1, 300, 300, nullptr); }),
                   QMO_IMAGEPICKER_FAILED);
         EXPECT_EQ(withAnswer([] { return qmoImagePickerToBuffer(QMO_IMAGEPICKER_PNG, 1, -1, -1, 300, 300, nullptr); },
                              [] { EXPECT_TRUE(pf::pickerCancel()); }),
                   QMO_IMAGEPICKER_CANCELLED);
       },
       QMO_IMAGEPICKER_ERR_CANCELLED, &qmoImagePickerGetError},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.fail();
    for (const Row& other : rows)
      if (&other != &r) {
        EXPECT_EQ(other.getError(), 0) << other.what;
      }
    EXPECT_EQ(r.getError(), r.last);
    EXPECT_EQ(r.getError(), 0) << "cleared";
  }
}

}  // namespace

namespace {

// A movie captured to memory whose file cannot be read once it is chosen: NULL and
// QMO_ERR_SYSTEM. The capturing thread applies the choice under the global lock, so
// holding the lock while the movie is chosen and its file removed orders the two.
TEST_F(CameraCapture, AMovieWhoseFileCannotBeReadFailsToBufferWithASystemError) {
  std::atomic<bool> chosen{false};
  qmoCameraCaptureResult* r = withTheMovieGoneOnceChosen([] { return qmoCameraCaptureToBuffer(QMO_CAPTURE_MOVIE); }, &chosen);
  EXPECT_TRUE(chosen.load());
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(qmoCameraCaptureGetError(), QMO_ERR_SYSTEM);
}

}  // namespace
