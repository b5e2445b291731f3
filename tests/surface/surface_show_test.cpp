// The show without a UI thread of its own: size changes recorded and applied, the
// native buffer growing, the copy to the native surface with its dirty rectangle and
// draw event, and an end-to-end show read back from the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "platform/image/image.h"
#include "platform/runloop/runloop.h"
#include "platform/view/compositor.h"
#include "platform/view/view.h"
#include "tests/support/runtime_fixture.h"
#include "tests/surface/copyup_test_support.h"
#include "tests/surface/surface_fixture.h"

namespace quillon::test {
namespace {

struct Raised {
  int32_t id;
  std::vector<uint8_t> data;
};
std::vector<Raised> gRaised;
int32_t gDrawResult = 0;  // what the draw callback answers

// The runtime's own registration of a surface event: this thread has no thread record,
// so a notify calls it directly. The user data is the callback id.
int32_t recordEvent(void* data, void* userData) {
  const auto id = int32_t(reinterpret_cast<intptr_t>(userData));
  const size_t size = id == QMO_SURFACE_CALLBACK_DRAW ? sizeof(qmoSurfaceDrawEvent) : sizeof(qmoSurfaceSizeEvent);
  const auto* bytes = static_cast<const uint8_t*>(data);
  gRaised.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
  return id == QMO_SURFACE_CALLBACK_DRAW ? gDrawResult : 0;
}

qmoResult listen(int32_t id) {
  return qmoCallbacksRegisterInternal(QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_MAX, id, &recordEvent,
                                      reinterpret_cast<void*>(intptr_t(id)), 0);
}
qmoResult stopListening(int32_t id) {
  return qmoCallbacksUnRegister(QMO_DEVICE_SURFACE, QMO_SURFACE_CALLBACK_MAX, id, &recordEvent, nullptr);
}

class SurfaceShowTest : public SurfaceFixture {
 protected:
  void SetUp() override {
    startBase(QMO_MODULE_CALLBACKS);
    gRaised.clear();
    gDrawResult = 0;
    ASSERT_EQ(listen(QMO_SURFACE_CALLBACK_DRAW), QMO_SUCCESS);
    ASSERT_EQ(listen(QMO_SURFACE_CALLBACK_SCREENSIZE), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_SUCCESS);
  }
  void TearDown() override {
    qmoSurfaceSetMainLayer_platform(nullptr);
    SurfaceFixture::TearDown();
  }
  static qmoSurfaceSizeEvent sizeEvent(const Raised& r) {
    qmoSurfaceSizeEvent e;
    std::memcpy(&e, r.data.data(), sizeof e);
    return e;
  }
  static qmoSurfaceDrawEvent drawEvent(const Raised& r) {
    qmoSurfaceDrawEvent e;
    std::memcpy(&e, r.data.data(), sizeof e);
    return e;
  }
  // Fills the application surface with distinct pixel values (nothing is all zero).
  static void pattern() {
    const qmoSurfaceInfo& a = g().app;
    const uint32_t bytes = qmoSurfaceBytesPerPixel(a.pixelType);
    for (uint32_t y = 0; y < a.height; ++y)
      for (uint32_t x = 0; x < a.width; ++x) {
        const uint32_t v = qmoCopyupConvertRGB(a.pixelType, uint8_t(8 + x * 3), uint8_t(4 + y * 2), uint8_t(x ^ y) | 8);
        std::memcpy(static_cast<uint8_t*>(a.pixels) + uint64_t(y) * a.pitch + uint64_t(x) * bytes, &v, bytes);
      }
  }
  static uint32_t nativeAt(uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(g().native.pixels) + uint64_t(y) * g().native.pitch + x * 4u, 4);
    return v;
  }
  // What the native pixel at an application pixel should hold after a copy-up.
  static uint32_t expectedAt(uint32_t x, uint32_t y) {
    const qmoSurfaceInfo& a = g().app;
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(a.pixels) + uint64_t(y) * a.pitch + uint64_t(x) * qmoSurfaceBytesPerPixel(a.pixelType),
                qmoSurfaceBytesPerPixel(a.pixelType));
    const Rgb c = refUnpack(a.pixelType, v);
    return refPack(QMO_SURFACE_PIXEL_NATIVE, c);
  }
  // Which application pixels reached the native surface (with rotation 0).
  static std::vector<bool> copiedMap() {
    std::vector<bool> copied;
    for (uint32_t y = 0; y < g().app.height; ++y)
      for (uint32_t x = 0; x < g().app.width; ++x) copied.push_back(nativeAt(x, y) == expectedAt(x, y));
    return copied;
  }
  static void clearNative() { std::memset(g().native.pixels, 0, size_t(g().native.pitch) * g().native.height); }
};

const qmoDeviceShell kTerminatingShell = {[]() noexcept { return true; }, nullptr, nullptr, nullptr, nullptr};

// The launch image's part of the show is tested in a process of its own
// (surface_launch_test.cpp).
// Once a quit is requested, or the system has announced the application's termination,
// a show copies nothing and raises no draw event; afterwards shows copy again.
TEST_F(SurfaceShowTest, NothingIsShownWhileQuittingOrTerminating) {
  struct Case {
    const char* name;
    void (*begin)();
    void (*end)();
  };
  const Case cases[] = {
      {"quit requested", [] { g_qmoDeviceGlobals.quitRequested.store(1); },
       [] { g_qmoDeviceGlobals.quitRequested.store(0); }},
      {"terminating", [] { qmoDeviceSetShell_platform(&kTerminatingShell); },
       [] { qmoDeviceSetShell_platform(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gRaised.clear();
    c.begin();
    pattern();
    clearNative();
    EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS);
    const auto* native = static_cast<const uint8_t*>(g().native.pixels);
    EXPECT_TRUE(std::all_of(native, native + size_t(g().native.pitch) * g().native.height, [](uint8_t b) { return b == 0; }))
        << "nothing is copied";
    EXPECT_TRUE(gRaised.empty()) << "no draw event";
    c.end();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS);
    EXPECT_EQ(nativeAt(5, 5), expectedAt(5, 5));
    ASSERT_EQ(gRaised.size(), 3u) << "one draw event for each show";
    EXPECT_EQ(gRaised[0].id, QMO_SURFACE_CALLBACK_DRAW);
  }
}

TEST_F(SurfaceShowTest, ASizeChangeIsAppliedByTheNextShowAndShownByTheOneAfter) {
  std::vector<uint8_t> mine(2 * kNativeW * kNativeH);
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, mine.data(), 1), QMO_SUCCESS);
  // This thread waits for any event in its yield: the recorded change wakes it.
  g_qmoDeviceGlobals.appRunning.store(1);
  qmoDeviceTLS& self = *qmoDeviceGetTLS();
  self.yieldUntilEvent = 1;
  self.unYield.store(0);
  EXPECT_EQ(qmoSurfaceSetSize(0, 96, 64, 0), QMO_SUCCESS);  // the device turned
  EXPECT_EQ(self.unYield.load(), 1) << "threads waiting for any event are woken";
  self.yieldUntilEvent = 0;
  g_qmoDeviceGlobals.appRunning.store(0);
  EXPECT_EQ(g().unYieldCounter.load(), 3);
  EXPECT_EQ(g().native.width, kNativeW) << "only recorded until the application thread applies it";

  EXPECT_EQ(qmoSurfaceShow(), QMO_FAILURE);
  EXPECT_EQ(g().unYieldCounter.load(), 2);
  ASSERT_EQ(gRaised.size(), 1u) << "no draw event: nothing is shown";
  const qmoSurfaceSizeEvent e = sizeEvent(gRaised[0]);
  EXPECT_EQ(gRaised[0].id, 1);
  EXPECT_EQ((std::vector<uint32_t>{e.noNewSize, e.width, e.height, e.osOrientation, e.pitch}),
            (std::vector<uint32_t>{0, 64, 96, 0, 128}));
  EXPECT_EQ((std::vector<uint32_t>{g().native.width, g().native.height, g().native.pitch}),
            (std::vector<uint32_t>{96, 64, 384}));
  EXPECT_NE(qmoSurfacePtr(), mine.data()) << "program pixels are not used after a size change";
  EXPECT_EQ(g().appOwned, 1);

  EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS);
  EXPECT_EQ(g().unYieldCounter.load(), 1);
  ASSERT_EQ(gRaised.size(), 2u);
  EXPECT_EQ(gRaised[1].id, 0);
  // Zeros stand for the current values; applying at once raises the event at once.
  EXPECT_EQ(qmoSurfaceSetSize(1, 0, 80, 0), QMO_SUCCESS);
  EXPECT_EQ((std::vector<uint32_t>{g().native.width, g().native.height, g().native.pitch}),
            (std::vector<uint32_t>{96, 80, 384}));
  ASSERT_EQ(gRaised.size(), 3u);
  EXPECT_EQ(sizeEvent(gRaised[2]).height, 96u);
  EXPECT_EQ(qmoSurfaceApplyPendingChanges(), 0);
  EXPECT_EQ(qmoSurfaceApplyPendingChanges(), 0);
  EXPECT_EQ(g().unYieldCounter.load(), 0);
}

// The UI thread lays the views out before the loader thread starts the module.
TEST_F(SurfaceShowTest, ASizeRecordedBeforeTheModuleStartsIsKept) {
  qmoDeviceTerminate(QMO_MODULE_SURFACE);
  EXPECT_EQ(qmoSurfaceSetSize(0, 96, 64, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfaceApplyPendingChanges(), 1);
  EXPECT_EQ((std::vector<uint32_t>{g().native.width, g().native.height}), (std::vector<uint32_t>{96, 64}));
}

TEST_F(SurfaceShowTest, TheNativeBufferGrowsWithTheScreenOrStaysWhenItCannot) {
  ASSERT_EQ(qmoSurfaceSetup(1093, 0, nullptr, 0), QMO_SUCCESS);  // drawing straight into the native surface
  qmoSurfaceSetSize(0, 200, 300, 0);
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoSurfaceShow(), QMO_FAILURE);
  ASSERT_EQ(gRaised.size(), 1u);
  EXPECT_EQ(sizeEvent(gRaised[0]).noNewSize, 1) << "the screen keeps its size";
  EXPECT_EQ(qmoSurfaceGetInt(4), int32_t(kNativeW));
  EXPECT_EQ(qmoSurfacePtr(), g().native.pixels);

  qmoSurfaceSetSize(0, 200, 300, 0);
  EXPECT_EQ(qmoSurfaceShow(), QMO_FAILURE);
  EXPECT_EQ(sizeEvent(gRaised[1]).noNewSize, 0);
  EXPECT_GE(g().nativeCapacity, size_t(200) * 4 * 300);
  EXPECT_EQ(qmoSurfacePtr(), g().native.pixels);
  std::memset(qmoSurfacePtr(), 0x5A, size_t(200) * 4 * 300);  // the whole new surface is there (ASan)
  // Smaller again: the buffer stays; a pitch below a row is a row.
  void* const buffer = g().native.pixels;
  qmoSurfaceSetSize(1, 100, 100, 8);
  EXPECT_EQ(g().native.pixels, buffer);
  EXPECT_EQ(g().native.pitch, 400u);
}

TEST_F(SurfaceShowTest, TheDirtyRectangleLimitsTheCopyAndTheShowClearsIt) {
  pattern();
  qmoSurfaceInvalidate(-5, 10, 20, 20);
  qmoSurfaceInvalidate(60, 90, 100, 100);  // grows to the far corner, clipped to the surface
  EXPECT_EQ((std::vector<int32_t>{g().dirtyX0, g().dirtyY0, g().dirtyX1, g().dirtyY1}),
            (std::vector<int32_t>{0, 10, 64, 96}));
  g().locked = 1;
  EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS);
  EXPECT_EQ(g().dirtyX0, -1);
  EXPECT_EQ(g().locked, 0);
  std::vector<bool> copied = copiedMap();
  for (uint32_t y = 0; y < kNativeH; ++y) EXPECT_EQ(copied[y * kNativeW + 3], y >= 10) << y;
  // The limit held for that show only: with nothing invalidated the next copies it all.
  clearNative();
  g().locked = 1;
  EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS);
  copied = copiedMap();
  EXPECT_EQ(std::count(copied.begin(), copied.end(), true), std::ptrdiff_t(copied.size()));

  // A rectangle left out of the copy: everything else arrives.
  clearNative();
  qmoSurfaceCopyToNative(8, 8, 16, 16);
  copied = copiedMap();
  for (uint32_t y = 0; y < kNativeH; ++y)
    for (uint32_t x = 0; x < kNativeW; ++x)
      ASSERT_EQ(copied[y * kNativeW + x], !(x >= 8 && x < 24 && y >= 8 && y < 24)) << x << "," << y;
}

TEST_F(SurfaceShowTest, ADrawCallbackSuppressesTheCopyOnlyWithoutRotation) {
  struct Case {
    uint32_t blit;
    bool registered;  // whether a draw callback is registered
    int32_t answer;
    bool copies;
  };
  const Case cases[] = {{0, false, 0, true}, {0, true, 0, true},  {0, true, 1, false}, {1, true, 1, true},
                        {4, true, 7, false}, {3, false, 0, true}, {3, true, 0, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, c.blit), QMO_SUCCESS);
    pattern();
    clearNative();
    gRaised.clear();
    if (!c.registered) {
      ASSERT_EQ(stopListening(QMO_SURFACE_CALLBACK_DRAW), QMO_SUCCESS);
    }
    gDrawResult = c.answer;
    const qmoSurfaceInfo native = qmoSurfaceCopyToNative(0, 0, 0, 0);
    EXPECT_EQ(native.pixels, g().native.pixels);
    EXPECT_EQ(nativeAt(0, 0) != 0, c.copies) << c.blit << " " << c.answer;
    if (!c.registered) {
      EXPECT_EQ(gRaised.size(), 0u) << "nobody hears the draw event";
      ASSERT_EQ(listen(QMO_SURFACE_CALLBACK_DRAW), QMO_SUCCESS);
      continue;
    }
    ASSERT_EQ(gRaised.size(), 1u);
    const qmoSurfaceDrawEvent e = drawEvent(gRaised[0]);
    EXPECT_EQ(e.source.pixels, g().app.pixels);
    EXPECT_EQ(e.destination.pixels, g().rotation != 0 ? g().app.pixels : g().native.pixels);
    EXPECT_EQ((std::vector<uint32_t>{e.zero0, e.zero1, e.nativeWidth, e.nativeHeight, e.zero2}),
              (std::vector<uint32_t>{0, 0, kNativeW, kNativeH, 0}));
  }
}

// Each record of the draw event points at the first pixel of its surface's first row:
// the source at the start of the buffer the program gave, and the pixels the program
// put at (0, 0), (1, 0) and (0, 1) of it reach the destination there, one pixel and one
// pitch on from its pointer.
TEST_F(SurfaceShowTest, TheDrawEventsPixelsAreTheFirstPixelOfTheFirstRow) {
  std::vector<uint8_t> mine(2 * kNativeW * kNativeH, 0);
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, mine.data(), 0), QMO_SUCCESS);
  const uint32_t pitch = g().app.pitch;
  const struct {
    uint32_t x, y;
    uint16_t value;
  } marks[] = {{0, 0, 0xF800}, {1, 0, 0x07E0}, {0, 1, 0x001F}};
  for (const auto& m : marks) std::memcpy(&mine[size_t(m.y) * pitch + m.x * 2u], &m.value, 2);
  clearNative();
  gRaised.clear();
  ASSERT_EQ(qmoSurfaceShow(), QMO_SUCCESS);
  ASSERT_EQ(gRaised.size(), 1u);
  const qmoSurfaceDrawEvent e = drawEvent(gRaised[0]);
  EXPECT_EQ(e.source.pixels, static_cast<void*>(mine.data()));
  EXPECT_EQ(e.source.pitch, pitch);
  ASSERT_EQ(g().rotation, 0u);
  const auto at = [&e](uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(e.destination.pixels) + size_t(y) * e.destination.pitch + x * 4u, 4);
    return v;
  };
  for (const auto& m : marks) {
    const Rgb c = refUnpack(1058, m.value);
    EXPECT_EQ(at(m.x, m.y), refPack(QMO_SURFACE_PIXEL_NATIVE, c)) << m.x << "," << m.y;
  }
  EXPECT_EQ(at(1, 1), refPack(QMO_SURFACE_PIXEL_NATIVE, refUnpack(1058, 0)));
}

TEST_F(SurfaceShowTest, EachBufferFormShowsThroughTheNativeSurface) {
  std::vector<uint8_t> mine(2 * kNativeW * kNativeH + 2);
  struct Form {
    const char* name;
    uint32_t type;
    void* pixels;
    bool doubleBuffer;
    bool copies;
  };
  const Form forms[] = {{"direct", 1093, nullptr, false, false},
                        {"double buffer", 1093, nullptr, true, true},
                        {"program-owned", 1058, mine.data(), false, true},
                        {"runtime-owned", 1059, nullptr, false, true}};
  for (const Form& f : forms) {
    g().doubleBufferOn = f.doubleBuffer;
    ASSERT_EQ(qmoSurfaceSetup(f.type, 0, f.pixels, 0), QMO_SUCCESS) << f.name;
    EXPECT_EQ(g().separate, f.copies ? 1 : 0) << f.name;
    clearNative();
    pattern();
    const std::vector<uint32_t> drawn(static_cast<uint32_t*>(g().native.pixels),
                                      static_cast<uint32_t*>(g().native.pixels) + kNativeW * kNativeH);
    EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS) << f.name;
    const std::vector<bool> copied = copiedMap();
    EXPECT_EQ(std::count(copied.begin(), copied.end(), true), int64_t(kNativeW * kNativeH)) << f.name;
    if (!f.copies) {
      EXPECT_EQ(std::memcmp(drawn.data(), g().native.pixels, drawn.size() * 4), 0) << f.name;
    }
  }
}

// A 5-6-5 surface turned a quarter clockwise reaches the screen through the main view's layer.
TEST_F(SurfaceShowTest, APatternShownWithARotationIsOnTheScreen) {
  platform::RunLoop::main().bindToCurrentThread();
  platform::RunLoop::main().discardPending();
  struct Delegate : platform::CALayerDelegate {
    int passes = 0;
    void displayLayer(platform::CALayer*) override {
      ++passes;
      qmoSurfaceShowSignal();
    }
  } delegate;
  auto window = std::make_shared<platform::UIWindow>(platform::Rect{{0, 0}, {kNativeW, kNativeH}});
  auto view = std::make_shared<platform::UIView>(platform::Rect{{0, 0}, {kNativeW, kNativeH}});
  window->addSubview(view);
  window->makeKeyAndVisible();
  view->layer()->setDelegate(&delegate);
  qmoSurfaceSetMainLayer_platform(view->sharedLayer());

  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 1), QMO_SUCCESS);
  ASSERT_EQ(qmoSurfaceGetInt(0), int32_t(kNativeH));
  pattern();
  EXPECT_EQ(qmoSurfaceShow(), QMO_SUCCESS);  // the display pass comes after the 50 ms bound here
  for (int i = 0; i < 10 && platform::RunLoop::main().runOnce(0) > 0; ++i) {
  }
  EXPECT_EQ(delegate.passes, 1);
  const platform::ScreenFrame frame = platform::Compositor::main().frame();
  ASSERT_EQ(frame.width, kNativeW);
  ASSERT_EQ(frame.height, kNativeH);
  const qmoSurfaceInfo& a = g().app;
  size_t wrong = 0;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) {
      uint32_t X, Y;
      refMap(1, a.width, a.height, x, y, X, Y);
      wrong += frame.at(X, Y) != expectedAt(x, y);
    }
  EXPECT_EQ(wrong, 0u);

  // The module's stop leaves the layer's image valid: it keeps its pixels alive.
  qmoDeviceTerminate(QMO_MODULE_SURFACE);
  view->layer()->display();
  EXPECT_EQ(platform::Compositor::main().frame().pixels, frame.pixels);
  view->layer()->setContents(nullptr);
  window->setHidden(true);
  platform::RunLoop::main().discardPending();
}

}  // namespace
}  // namespace quillon::test
