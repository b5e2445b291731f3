// "qmoTest", the UI-thread half: screenshots of the screen and the delegate's test
// functors.
#include <exception>
#include <limits>

#include "core/memory/memory.h"
#include "app/shell/shell.h"
#include "app/testhooks/testhooks.h"
#include "app/testhooks/testhooks_platform.h"
#include "extensions/kit/kit.h"
#include "platform/runloop/runloop.h"
#include "platform/view/compositor.h"
#include "platform/view/view.h"

namespace pf = quillon::platform;

namespace {
// The screenshots made and not yet released: only these are freed.
quillon::extkit::LiveHandles gShots;
}  // namespace

qmoTestScreenShot* qmoTestScreenShotFromFrame(const pf::ScreenFrame& frame, int32_t width, int32_t height) noexcept {
  if (width <= 0 || height <= 0) return nullptr;
  // Three bytes per pixel. Even with both sides at the int32_t maximum the product stays below
  // 2^64.
  const size_t bytes = size_t(width) * size_t(height) * 3;
  auto* shot = static_cast<qmoTestScreenShot*>(qmoMallocOS(sizeof(qmoTestScreenShot), 0));
  if (shot == nullptr) return nullptr;
  auto* data = static_cast<uint8_t*>(qmoMallocOS(bytes, 0));
  if (data == nullptr) {
    qmoFreeOS(shot);
    return nullptr;
  }
  // The pixel count is checked against the frame's stated size, so the sampling below cannot read
  // past the end of pixels.
  const bool hasPixels = frame.width > 0 && frame.height > 0 && frame.pixels.size() >= size_t(frame.width) * frame.height;
  uint8_t* out = data;
  for (int32_t y = 0; y < height; ++y) {
    // Multiplying in 64 bits before dividing avoids overflow and keeps the row below frame.height:
    // with 200 frame rows and height 100, y = 99 reads row 198.
    const auto fy = uint32_t(uint64_t(y) * frame.height / uint64_t(height));
    for (int32_t x = 0; x < width; ++x) {
      // Where the frame is smaller than the screen (not yet composited), black.
      const uint32_t w = hasPixels ? frame.at(uint32_t(uint64_t(x) * frame.width / uint64_t(width)), fy) : 0;
      *out++ = uint8_t(w);
      *out++ = uint8_t(w >> 8);
      *out++ = uint8_t(w >> 16);
    }
  }
  shot->width = width;
  shot->height = height;
  shot->data = data;
  // A screenshot that is not recorded could not be released later, so both blocks are freed and
  // the call fails.
  if (gShots.add(shot) == 0) {
    qmoFreeOS(data);
    qmoFreeOS(shot);
    return nullptr;
  }
  return shot;
}

extern "C" {

qmoTestScreenShot* qmoExtTestTakeScreenShot() noexcept {
  const pf::Rect bounds = pf::UIScreen::mainScreen().bounds();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // Written as a negated test so that NaN is refused too; the upper limit keeps the conversions to
  // int32_t defined.
  if (!(bounds.size.width > 0 && bounds.size.height > 0 && bounds.size.width < kMax && bounds.size.height < kMax))
    return nullptr;
  try {
    pf::Compositor& compositor = pf::Compositor::main();
    compositor.composite();
    return qmoTestScreenShotFromFrame(compositor.frame(), int32_t(bounds.size.width), int32_t(bounds.size.height));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The pointer is looked up before it is read, so an unknown or already released one is ignored.
int32_t qmoExtTestReleaseScreenShot(qmoTestScreenShot* shot) noexcept {
  if (!gShots.remove(shot)) return 0;
  if (shot->data != nullptr) qmoFreeOS(shot->data);
  qmoFreeOS(shot);
  return 0;
}

}  // extern "C"

bool qmoTestPostWaitFunctor_platform() noexcept {
  // The delegate is looked up when the functor runs, not when it is posted; if there is none by
  // then, nothing happens.
  return pf::RunLoop::main().post([] {
    if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire)) delegate->WaitTestFunctor();
  });
}

bool qmoTestPostSuspendResume_platform() noexcept {
  return pf::RunLoop::main().post([] {
    if (qmoAppDelegate* delegate = g_delegate.load(std::memory_order_acquire)) delegate->SuspendResumeTestFunctor();
  });
}
