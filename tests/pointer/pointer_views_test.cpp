// Scripted touches through the key window and the main view to the pointer module:
// points in pixels at the display scale, force as pressure, the force-touch scale.
#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/surface/surface.h"
#include "input/pointer/pointer.h"
#include "platform/script/script.h"
#include "tests/support/runtime_fixture.h"
#include "tests/views/views_fixture.h"

namespace {

namespace pf = quillon::platform;
using pf::TouchPhase;
using quillon::test::ConfigSettings;

// What a poll sees of the primary pointer.
struct Polled {
  int32_t x, y, pressure, state;
  bool operator==(const Polled&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Polled& p) {
  return os << "(" << p.x << ", " << p.y << ") pressure " << p.pressure << " state " << p.state;
}

class PointerViews : public quillon::test::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    {
      // 320 x 568 points at a display scale of 2.
      ConfigSettings settings{{"IOSDispScaleFactor", "200"}};
      int32_t w = 0, h = 0;
      qmoConfigGetScreenSize_platform(&w, &h);
    }
    ASSERT_EQ(qmoDeviceIsDisplayScaled(), 1);
    g_qmoSurfaceGlobals.native.width = 640;
    g_qmoSurfaceGlobals.native.height = 1136;
    g_qmoSurfaceGlobals.app.width = 640;
    g_qmoSurfaceGlobals.app.height = 1136;
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_POINTER), QMO_SUCCESS);
    buildShell();
    ASSERT_EQ(pf::UIWindow::keyWindow(), shell->window.get());
  }
  void TearDown() override {
    qmoDeviceTerminate(0xFFFFFFFFu);
    g_qmoSurfaceGlobals.native = {};
    g_qmoSurfaceGlobals.app = {};
    ViewsFixture::TearDown();
  }
  // A scripted touch, run on this (the UI) thread's loop.
  void input(int64_t id, TouchPhase phase, double x, double y, double force = 0.0) {
    pf::inputTouch(id, phase, {x, y}, force);
    drain();
  }
  static Polled poll() {
    EXPECT_EQ(qmoPointerUpdate(), QMO_SUCCESS);
    return {qmoPointerGetX(), qmoPointerGetY(), qmoPointerGetPressure(), qmoPointerGetState(0)};
  }
};

TEST_F(PointerViews, ScriptedTouchesReachThePointerThroughTheMainView) {
  input(5, TouchPhase::Began, 10.7, 20.3);
  EXPECT_EQ(qmoPointerMapOSTouchID(5, 0), 0);
  EXPECT_EQ(poll(), (Polled{21, 40, 0, 3})) << "points times the scale, truncated";
  input(5, TouchPhase::Moved, 30.2, 40.9, 0.25);
  EXPECT_EQ(poll(), (Polled{60, 81, 250, 1}));
  EXPECT_EQ(qmoPointerGetInt(QMO_POINTER_FORCE_TOUCH), 0) << "a touch that began with no force says nothing";
  input(5, TouchPhase::Stationary, 30.2, 40.9, 0.5);
  EXPECT_EQ(poll(), (Polled{60, 81, 500, 1}));
  input(5, TouchPhase::Ended, 31, 41, 0.0006);
  EXPECT_EQ(qmoPointerMapOSTouchID(5, 0), -1);
  EXPECT_EQ(poll(), (Polled{62, 82, 1, 4})) << "force 0.0006 rounds to pressure 1";
}

TEST_F(PointerViews, CancelledTouchesAreReleased) {
  input(6, TouchPhase::Began, 1, 1);
  input(7, TouchPhase::Began, 2, 2);
  EXPECT_EQ(qmoPointerMapOSTouchID(7, 0), 1);
  input(7, TouchPhase::Cancelled, 3, 3);
  input(6, TouchPhase::Cancelled, 3, 3);
  EXPECT_EQ(qmoPointerMapOSTouchID(6, 0), -1);
  EXPECT_EQ(qmoPointerMapOSTouchID(7, 0), -1);
  EXPECT_EQ(poll().state, 6) << "pressed and released since the last update";
  EXPECT_EQ(qmoPointerGetTouchState(1), 6);
}

TEST_F(PointerViews, TheIdOfThePrimaryPointerIsNoTouch) {
  input(1, TouchPhase::Began, 5, 5);
  input(1, TouchPhase::Ended, 5, 5);
  input(-1, TouchPhase::Began, 50, 50);
  input(-1, TouchPhase::Moved, 60, 60);
  EXPECT_EQ(poll(), (Polled{10, 10, 0, 6}));
}

TEST_F(PointerViews, ForceTouchScaleAndThreshold) {
  EXPECT_EQ(qmoPointerGetInt(13), 0);
  EXPECT_EQ(qmoPointerGetInt(15), -1);
  // No force touch yet: the threshold is neither read nor set, with error 5 either way.
  qmoPointerGetError();
  EXPECT_EQ(qmoPointerSetInt(14, 50), QMO_FAILURE);
  EXPECT_EQ(qmoPointerGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoPointerGetInt(14), -1);
  EXPECT_EQ(qmoPointerGetError(), QMO_ERR_NOT_INITIALISED);
  input(1, TouchPhase::Began, 1, 1, 0.0);
  EXPECT_EQ(qmoPointerGetInt(15), 1000) << "the first touch that reports force sets the scale";
  EXPECT_EQ(qmoPointerGetInt(16), 6667);
  EXPECT_EQ(qmoPointerGetInt(13), 0) << "a force of 0 says nothing about force touch";
  input(1, TouchPhase::Moved, 1, 1, 0.5);
  EXPECT_EQ(qmoPointerGetInt(13), 0) << "nor does a force felt after the touch began";
  input(2, TouchPhase::Began, 2, 2, 0.5);
  EXPECT_EQ(qmoPointerGetInt(13), 1);
  EXPECT_EQ(qmoPointerGetInt(14), 0x7FFFFFFF);
  EXPECT_EQ(qmoPointerSetInt(14, -1), QMO_FAILURE);
  ASSERT_EQ(qmoPointerSetInt(14, 100), QMO_SUCCESS);
  EXPECT_EQ(qmoPointerGetInt(14), 100);

  // Slot 1 keeps its pressure while a report at the same place changes it by less
  // than the threshold.
  ASSERT_EQ(qmoPointerMapOSTouchID(2, 0), 1);
  poll();
  EXPECT_EQ(qmoPointerGetTouchPressure(1), 500);
  input(2, TouchPhase::Moved, 2, 2, 0.599);
  poll();
  EXPECT_EQ(qmoPointerGetTouchPressure(1), 500);
  input(2, TouchPhase::Moved, 2, 2, 0.6);
  poll();
  EXPECT_EQ(qmoPointerGetTouchPressure(1), 600);
}

// Any force other than 0 at a touch's start tells of force touch, the least one too.
TEST_F(PointerViews, AnyForceOtherThanZeroAtABeginningTellsOfForceTouch) {
  input(1, TouchPhase::Began, 1, 1, -0.25);
  EXPECT_EQ(qmoPointerGetInt(13), 1);
}

TEST_F(PointerViews, TouchesBeforeIOS9ReportNoForce) {
  pf::DeviceDescription older;
  older.systemVersion = "8.4";
  pf::UIDevice::currentDevice().configure(older);
  input(1, TouchPhase::Began, 3, 4, 0.5);
  EXPECT_EQ(poll(), (Polled{6, 8, -1, 3}));
  EXPECT_EQ(qmoPointerGetInt(13), 0);
  EXPECT_EQ(qmoPointerGetInt(15), -1);
}

TEST_F(PointerViews, ResigningActiveReleasesEveryTouch) {
  input(1, TouchPhase::Began, 3, 4);
  input(2, TouchPhase::Began, 5, 6);
  poll();
  qmoPointerSetReleasedAll();
  EXPECT_EQ(qmoPointerMapOSTouchID(1, 0), -1);
  EXPECT_EQ(qmoPointerMapOSTouchID(2, 0), -1);
  EXPECT_EQ(poll(), (Polled{0, 0, -1, 4}));
  input(2, TouchPhase::Moved, 9, 9);  // the finger that was released moves on
  EXPECT_EQ(poll(), (Polled{0, 0, -1, 0}));
}

}  // namespace

namespace {

// Every touch carries a pressure, whether force touch reads 1 or 0: its force times 1000
// from iOS 9 on (0 for a touch that felt none), -1 on an older system, whose touches
// report no force.
TEST_F(PointerViews, ATouchsPressureIsItsForceFromIOS9OnAndMinusOneBefore) {
  const struct {
    const char* system;
    double force;
    int32_t pressure;
    int32_t forceTouch;  // QMO_POINTER_FORCE_TOUCH after the touch began
  } cases[] = {
      {"9.0", 0.0, 0, 0},    {"9.0", 0.25, 250, 1},  {"12.4", 1.0, 1000, 1}, {"12.4", 0.0, 0, 0},
      {"8.4", 0.0, -1, 0},   {"8.4", 0.5, -1, 0},    {"7.1", 1.0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("iOS ") + c.system + " force " + std::to_string(c.force));
    pf::DeviceDescription d;
    d.systemVersion = c.system;
    pf::UIDevice::currentDevice().configure(d);
    qmoDeviceTerminate(QMO_MODULE_POINTER);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_POINTER), QMO_SUCCESS);
    input(1, TouchPhase::Began, 5, 5, c.force);
    EXPECT_EQ(poll().pressure, c.pressure);
    EXPECT_EQ(qmoPointerGetTouchPressure(0), c.pressure);
    EXPECT_EQ(qmoPointerGetInt(QMO_POINTER_FORCE_TOUCH), c.forceTouch);
    input(1, TouchPhase::Ended, 5, 5, c.force);
  }
  pf::UIDevice::currentDevice().configure(pf::DeviceDescription{});
}

}  // namespace

namespace {

// While the module is off its properties answer as a module just started, before any
// touch: a force touch felt while it ran is forgotten with the rest of its state.
TEST_F(PointerViews, WhileOffThePropertiesAnswerAsAModuleJustStarted) {
  struct Answer {
    int32_t result, error;
    bool operator==(const Answer&) const = default;
  };
  const auto get = [](int32_t property) {
    qmoPointerGetError();
    const int32_t r = qmoPointerGetInt(property);
    return Answer{r, qmoPointerGetError()};
  };
  const struct {
    int32_t property;
    Answer afterAForceTouch, off;
  } table[] = {
      {QMO_POINTER_AVAILABLE, {1, 0}, {0, 0}},
      {QMO_POINTER_FORCE_TOUCH, {1, 0}, {0, 0}},
      {QMO_POINTER_PRESSURE_THRESHOLD, {0x7FFFFFFF, 0}, {-1, QMO_ERR_NOT_INITIALISED}},
      {QMO_POINTER_NORMAL_PRESSURE, {1000, 0}, {-1, 0}},
      {QMO_POINTER_MAX_PRESSURE, {6667, 0}, {-1, 0}},
  };
  input(1, TouchPhase::Began, 5, 5, 0.5);
  input(1, TouchPhase::Ended, 5, 5, 0.5);
  for (const auto& row : table) EXPECT_EQ(get(row.property), row.afterAForceTouch) << "on " << row.property;
  qmoPointerGetError();
  EXPECT_EQ(qmoPointerSetInt(QMO_POINTER_PRESSURE_THRESHOLD, 50), QMO_SUCCESS);
  qmoDeviceTerminate(QMO_MODULE_POINTER);
  for (const auto& row : table) EXPECT_EQ(get(row.property), row.off) << "off " << row.property;
  EXPECT_EQ(qmoPointerSetInt(QMO_POINTER_PRESSURE_THRESHOLD, 50), QMO_FAILURE);
  EXPECT_EQ(qmoPointerGetError(), QMO_ERR_NOT_INITIALISED);
}

}  // namespace

namespace {

// The pressure scale (normal and largest pressure) is -1 until the first touch begins on
// a system whose touches report force, iOS 9 or later, whatever that touch's force: then
// 1000 and the largest possible force x 1000. On an older system it stays -1.
TEST_F(PointerViews, ThePressureScaleComesWithTheFirstTouchFromIOS9On) {
  const struct {
    const char* system;
    double force;
    int32_t normal, largest;  // after the touch began
  } cases[] = {
      {"9.0", 0.0, 1000, 6667}, {"9.0", 0.5, 1000, 6667}, {"12.4", 1.0, 1000, 6667},
      {"8.4", 0.0, -1, -1},     {"8.4", 0.5, -1, -1},     {"7.1", 1.0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("iOS ") + c.system + " force " + std::to_string(c.force));
    pf::DeviceDescription d;
    d.systemVersion = c.system;
    pf::UIDevice::currentDevice().configure(d);
    qmoDeviceTerminate(QMO_MODULE_POINTER);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_POINTER), QMO_SUCCESS);
    EXPECT_EQ(qmoPointerGetInt(QMO_POINTER_NORMAL_PRESSURE), -1) << "before any touch";
    EXPECT_EQ(qmoPointerGetInt(QMO_POINTER_MAX_PRESSURE), -1) << "before any touch";
    input(1, TouchPhase::Began, 5, 5, c.force);
    EXPECT_EQ(qmoPointerGetInt(QMO_POINTER_NORMAL_PRESSURE), c.normal);
    EXPECT_EQ(qmoPointerGetInt(QMO_POINTER_MAX_PRESSURE), c.largest);
    input(1, TouchPhase::Ended, 5, 5, c.force);
    EXPECT_EQ(qmoPointerGetInt(QMO_POINTER_NORMAL_PRESSURE), c.normal) << "kept after the touch";
    EXPECT_EQ(qmoPointerGetInt(QMO_POINTER_MAX_PRESSURE), c.largest) << "kept after the touch";
  }
  pf::UIDevice::currentDevice().configure(pf::DeviceDescription{});
}

}  // namespace
