// The accelerometer's pipeline (turn, scale, flip, damp) against one computed here,
// the damping bounds, a stopped or absent module, and vibration.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "input/accelerometer/accelerometer.h"
#include "platform/vibration/vibration.h"
#include "platform/view/view.h"
#include "services/vibra/vibra.h"
#include "tests/sensors/sensors_fixture.h"
#include "tests/support/entry_answers.h"

namespace quillon::test {
namespace {

// Drives the accelerometer and vibration entries and checks their answers, recorded errors and
// side effects. For the accelerometer, a test stores settings, brings the module up, starts it,
// feeds a sample, waits in sync() for the UI loop and compares read() with a value worked out
// here. The settings must be in place before the init, and the module is taken down before the
// next row brings it up with others. The stored value carries over from sample to sample, so the
// pipeline test feeds its own last result back into expected(). The vibration tests also share
// state between calls: a minimum or switch set by one call decides the next ones.
struct Axes {
  int32_t x, y, z;
  bool operator==(const Axes&) const = default;
};

// Found by argument-dependent lookup, so that a failed EXPECT_EQ prints the three numbers instead
// of the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Axes& a) { return os << "(" << a.x << ", " << a.y << ", " << a.z << ")"; }

// The pipeline as written down: thousandths truncated, turned by (rotation + user
// orientation) quarter turns, scaled, flipped, then damped into the stored value.
Axes expected(Axes stored, double gx, double gy, double gz, int32_t rotation, int32_t user, int32_t scale,
              const std::string& flips, int32_t damping) {
  // The conversion truncates toward zero, for negative values too: -0.5004 gives -500 and 0.3333
  // gives 333.
  int32_t x = int32_t(gx * 1000), y = int32_t(gy * 1000), z = int32_t(gz * 1000);
  // Row o holds x and y after o quarter turns, all built from the unturned pair. Writing x first
  // and then computing y from it would mix old and new values; z is not touched by a turn.
  const int32_t turned[4][2] = {{x, y}, {-y, x}, {-x, -y}, {y, -x}};
  // The sum is taken in 64 bits because a rotation of 2147483647 plus a user orientation of 3 does
  // not fit in 32. C++ keeps the sign in a remainder, so 4 is added and the remainder taken again:
  // -1 + 0 gives 3, and -6 + 3 gives -3, then 1.
  const int32_t o = int32_t(((int64_t(rotation) + user) % 4 + 4) % 4);
  x = turned[o][0];
  y = turned[o][1];
  // A factor of 0 means no scaling, not a result of zero. Others are percentages: 50 turns 200
  // into 100, and 1 turns -980 into -9, truncated.
  if (scale != 0) {
    // Counted in 64 bits; a value past the int32 range stays at its nearer end.
    auto scaled = [scale](int32_t v) {
      return int32_t(std::clamp<int64_t>(int64_t(scale) * v / 100, INT32_MIN, INT32_MAX));
    };
    x = scaled(x);
    y = scaled(y);
    z = scaled(z);
  }
  // Flips come after the turn, so they act on the turned axes. Negating INT32_MIN would overflow;
  // the rows of the pipeline test that scale to the int32 extremes therefore flip nothing.
  if (flips[0] == '1') x = -x;
  if (flips[1] == '1') y = -y;
  if (flips[2] == '1') z = -z;
  // The damping is the share of the stored value in percent, the rest comes from the new one. Both
  // products are added before the one division, so only the sum is truncated. With damping 20,
  // stored z -1000 and new z -980 it gives (80 * -980 + 20 * -1000) / 100 = -984. The 64-bit
  // products leave room for a saturated value times 100.
  auto damp = [&](int32_t s, int32_t v) {
    return int32_t(((100 - int64_t(damping)) * v + int64_t(damping) * s) / 100);
  };
  return {damp(stored.x, x), damp(stored.y, y), damp(stored.z, z)};
}

// The three axes are fetched by three separate locked calls, so the result is one consistent
// sample only when no feed is pending. The tests call sync() after feeding and before reading for
// that reason.
Axes read() {
  return {locked([] { return qmoAccelerometerGetX(); }), locked([] { return qmoAccelerometerGetY(); }),
          locked([] { return qmoAccelerometerGetZ(); })};
}

TEST_F(SensorsTest, AccelerometerPipeline) {
  // The settings are kept as the text the configuration takes; the same text goes through
  // std::stoi for expected(), so the two sides cannot drift apart.
  struct Case {
    const char* rotation;
    const char* scale;
    const char* flips;  // AccelFlipX, AccelFlipY, AccelFlipZ
    const char* damping;
    uint32_t user;
  };
  // The row with rotation 2, user 3, flip x and damping 20 shows all steps but scaling. Its turn
  // is 5 % 4 = 1, so the first sample (100, 200, -980) becomes (-200, 100, -980), the flip makes x
  // 200, and damping from (0, 0, -1000) stores (160, 80, -984).
  const Case cases[] = {
      {"0", "0", "000", "0", 0}, {"0", "0", "000", "0", 1}, {"3", "0", "000", "0", 1}, {"1", "50", "000", "0", 2},
      {"2", "0", "100", "20", 3}, {"0", "150", "100", "35", 0}, {"0", "0", "010", "0", 0}, {"1", "0", "001", "0", 0},
      // A percentage has no range of its own: a negative one turns the signs, and the
      // int32 extremes saturate each value (damping 0: the value is the sample).
      {"0", "-50", "000", "0", 0}, {"0", "2147483647", "000", "0", 0}, {"0", "-2147483648", "000", "0", 0},
      {"0", "1", "000", "0", 0},
      // AccelRot adds its quarter turns whatever its sign or size.
      {"-1", "0", "000", "0", 0}, {"-1", "0", "000", "0", 2}, {"5", "0", "000", "0", 0}, {"-6", "0", "000", "0", 3},
      {"2147483647", "0", "000", "0", 3}, {"-2147483648", "0", "000", "0", 1},
  };
  // The second sample has digits below a thousandth, which exercises the truncation, and the three
  // together put both signs on each of the axes that are turned.
  const double samples[][3] = {{0.1, 0.2, -0.98}, {-0.5004, 0.75, 0.3333}, {1.0, -1.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("rotation ") + c.rotation + " scale " + c.scale + " flips " + c.flips + " damping " +
                 c.damping + " user " + std::to_string(c.user));
    // The one-digit strings are named variables because settings() is given pointers into them;
    // temporaries would be gone after the statement.
    const std::string flips = c.flips, flipX = flips.substr(0, 1), flipY = flips.substr(1, 1), flipZ = flips.substr(2, 1);
    settings({{"AccelRot", c.rotation}, {"AccelScaleFactor", c.scale}, {"AccelFlipX", flipX.c_str()},
              {"AccelFlipY", flipY.c_str()}, {"AccelFlipZ", flipZ.c_str()}, {"AccelDampingFactor", c.damping}});
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ACCELEROMETER), QMO_SUCCESS);
    // Set after the init on purpose: the module has to follow the surface's rotation as it is when
    // samples arrive, not as it was when the module came up.
    userOrientation(c.user);
    EXPECT_EQ(read(), (Axes{0, 0, 0})) << "before the start";
    // A second start, after a stop, begins again from (0, 0, -1000).
    for (int start = 0; start < 2; ++start) {
      ASSERT_EQ(locked([] { return qmoAccelerometerStart(); }), QMO_SUCCESS);
      Axes stored{0, 0, -1000};
      EXPECT_EQ(read(), stored) << "right after start " << start;
      for (const auto& s : samples) {
        platform::inputAcceleration(s[0], s[1], s[2]);
        sync();
        // The expected value is built on the previous expected value, as the module builds on its
        // stored one, so a deviation in one sample would also show in the following ones.
        stored = expected(stored, s[0], s[1], s[2], std::stoi(c.rotation), int32_t(c.user), std::stoi(c.scale),
                          flips, std::stoi(c.damping));
        EXPECT_EQ(read(), stored);
      }
      locked([] {
        qmoAccelerometerStop();
        return 0;
      });
      EXPECT_EQ(read(), (Axes{0, 0, 0})) << "stopped";
    }
    qmoDeviceTerminate(QMO_MODULE_ACCELEROMETER);
  }
}

// AccelFlipX, AccelFlipY and AccelFlipZ are switches: each turns its axis's sign when on.
TEST_F(SensorsTest, EachFlipValueTurnsItsAxisWhenOn) {
  const char* const keys[] = {"AccelFlipX", "AccelFlipY", "AccelFlipZ"};
  for (int axis = 0; axis < 3; ++axis) {
    for (const SwitchValue& c : switchCases()) {
      SCOPED_TRACE(std::string(keys[axis]) + " " + (c.text != nullptr ? c.text : "unset"));
      // A null text stands for the setting being absent, which is a case of its own next to the
      // written values. Damping is 0 in both branches so that the reading is the sample itself.
      if (c.text != nullptr)
        settings({{"AccelDampingFactor", "0"}, {keys[axis], c.text}});
      else
        settings({{"AccelDampingFactor", "0"}});
      ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ACCELEROMETER), QMO_SUCCESS);
      ASSERT_EQ(locked([] { return qmoAccelerometerStart(); }), QMO_SUCCESS);
      platform::inputAcceleration(0.5, -0.25, -1);
      sync();
      // The inputs are exact binary fractions, so the thousandths come out whole and a difference
      // can only come from a sign or an axis.
      int32_t want[3] = {500, -250, -1000};
      if (c.on) want[axis] = -want[axis];
      EXPECT_EQ(read(), (Axes{want[0], want[1], want[2]}));
      qmoDeviceTerminate(QMO_MODULE_ACCELEROMETER);
    }
  }
}

// What accelerometer.h promises of one sample with the default settings: damping 20
// keeps a fifth of the stored value, so the first sample after the start reads four
// fifths of the way from (0, 0, -1000).
TEST_F(SensorsTest, OneSampleReadsDampedByDefault) {
  settings({});
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ACCELEROMETER), QMO_SUCCESS);
  ASSERT_EQ(locked([] { return qmoAccelerometerStart(); }), QMO_SUCCESS);
  platform::inputAcceleration(0.5, -0.25, -1);
  sync();
  // From (0, 0, -1000): x is (80 * 500 + 20 * 0) / 100 = 400 and y is -200; z is already at its
  // target and stays.
  EXPECT_EQ(read(), (Axes{400, -200, -1000}));
  platform::inputAcceleration(0.5, -0.25, -1);
  sync();
  // Now the stored part is 400 and -200: x is (80 * 500 + 20 * 400) / 100 = 480 and y is (80 *
  // -250 + 20 * -200) / 100 = -240.
  EXPECT_EQ(read(), (Axes{480, -240, -1000})) << "the same sample again comes closer";
  qmoDeviceTerminate(QMO_MODULE_ACCELEROMETER);
}

// Every entry of accelerometer.h while the module is off: the start, the stop and the
// value reads record QMO_ERR_NOT_INITIALISED; the properties answer without one.
TEST_F(SensorsTest, EveryAccelerometerEntryWhileTheModuleIsOff) {
  settings({});
  // The rate reads 20 even with the module off, and 1 and 4 are refused as properties: 1 lies in a
  // gap between the known numbers 0, 2 and 3, and 4 lies past them.
  expectEntryAnswers(
      {
          {"Start", [] { return int32_t(qmoAccelerometerStart()); }, 1, QMO_ERR_NOT_INITIALISED},
          {"Stop", [] { qmoAccelerometerStop(); return 0; }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetX", [] { return qmoAccelerometerGetX(); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetY", [] { return qmoAccelerometerGetY(); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetZ", [] { return qmoAccelerometerGetZ(); }, 0, QMO_ERR_NOT_INITIALISED},
          {"GetInt(AVAILABLE)", [] { return qmoAccelerometerGetInt(QMO_ACCELEROMETER_AVAILABLE); }, 0, 0},
          {"GetInt(ACTIVE)", [] { return qmoAccelerometerGetInt(QMO_ACCELEROMETER_ACTIVE); }, 0, 0},
          {"GetInt(RATE)", [] { return qmoAccelerometerGetInt(QMO_ACCELEROMETER_RATE); }, 20, 0},
          {"GetInt(1)", [] { return qmoAccelerometerGetInt(1); }, -1, QMO_ERR_PARAM},
          {"GetInt(4)", [] { return qmoAccelerometerGetInt(4); }, -1, QMO_ERR_PARAM},
          {"GetInt(-1)", [] { return qmoAccelerometerGetInt(-1); }, -1, QMO_ERR_PARAM},
          {"GetInt(INT32_MAX)", [] { return qmoAccelerometerGetInt(INT32_MAX); }, -1, QMO_ERR_PARAM},
      },
      &qmoAccelerometerGetError, true);
}

TEST_F(SensorsTest, DampingBounds) {
  // The top is 99 because at 100 the new sample would have weight 0 and the stored value could
  // never move from its start. Numbers below 0 are raised to 0, where the sample is taken whole.
  const std::pair<const char*, int32_t> cases[] = {{"150", 99}, {"100", 99}, {"99", 99},
                                                   {"-3", 0},   {"-1", 0},   {"0", 0},
                                                   {"1", 1},    {"", 20},    {"2147483647", 99},
                                                   {"-2147483648", 0}};
  for (const auto& [value, damping] : cases) {
    if (value[0] != '\0')
      settings({{"AccelDampingFactor", value}});
    else
      settings({});
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ACCELEROMETER), QMO_SUCCESS);
    // Read from the module's globals straight after the init, with no start: the bounds have to be
    // applied by then.
    EXPECT_EQ(g_qmoAccelerometerGlobals.damping, damping) << value;
    qmoDeviceTerminate(QMO_MODULE_ACCELEROMETER);
  }
}

TEST_F(SensorsTest, AccelerometerProperties) {
  settings({});
  // The calls run through the states in order: off, up, started, stopped, off again. A refused
  // start leaves its error, which is read back at once so that it does not linger into later
  // checks.
  EXPECT_EQ(locked([] { return qmoAccelerometerStart(); }), QMO_FAILURE);
  EXPECT_EQ(locked([] { return qmoAccelerometerGetError(); }), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoAccelerometerGetInt(0), 0);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ACCELEROMETER), QMO_SUCCESS);
  EXPECT_EQ(qmoAccelerometerGetInt(0), 1);
  EXPECT_EQ(qmoAccelerometerGetInt(2), 0);
  EXPECT_EQ(qmoAccelerometerGetInt(3), 20);
  EXPECT_EQ(locked([] { return qmoAccelerometerStart(); }), QMO_SUCCESS);
  EXPECT_EQ(locked([] { return qmoAccelerometerStart(); }), QMO_SUCCESS) << "already started";
  EXPECT_EQ(qmoAccelerometerGetInt(2), 1);
  for (const int32_t property : {1, -1, 4, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(locked([property] { return qmoAccelerometerGetInt(property); }), -1) << property;
    // Reading the code also clears it, so each refused property has to record the error anew to
    // pass here.
    EXPECT_EQ(locked([] { return qmoAccelerometerGetError(); }), QMO_ERR_PARAM) << property;
  }
  locked([] {
    qmoAccelerometerStop();
    return 0;
  });
  EXPECT_EQ(qmoAccelerometerGetInt(2), 0) << "stopped: the sensor delivers nothing";
  qmoDeviceTerminate(QMO_MODULE_ACCELEROMETER);
  platform::inputAcceleration(1, 1, 1);
  // The wait shows that a sample fed after the module went down is still worked off by the UI loop
  // and does not hang it.
  sync();  // nobody takes it
}

// The code is the calling thread's: one recorded here is not read on another runtime
// thread, and is still here afterwards.
TEST_F(SensorsTest, TheAccelerometersCodeIsTheCallingThreads) {
  settings({});
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ACCELEROMETER), QMO_SUCCESS);
  EXPECT_EQ(locked([] { return qmoAccelerometerGetInt(1); }), -1);
  // A lambda without captures, so it can be passed as a plain function; the result goes out
  // through the argument pointer instead.
  const auto body = [](void* seen) noexcept -> uint64_t {
    *static_cast<int32_t*>(seen) = locked([] { return qmoAccelerometerGetError(); });
    return 0;
  };
  // Starts at -1 so that the expected 0 proves the thread has written. The variable is on this
  // stack, so it must be read, and may go out of scope, only after the join.
  int32_t seen = -1;
  const qmoThreadHandle thread = spawn(body, &seen);
  ASSERT_NE(thread, 0u);
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(seen, 0) << "another thread's code";
  EXPECT_EQ(locked([] { return qmoAccelerometerGetError(); }), QMO_ERR_PARAM);
  EXPECT_EQ(locked([] { return qmoAccelerometerGetError(); }), 0) << "cleared";
  qmoDeviceTerminate(QMO_MODULE_ACCELEROMETER);
}

TEST_F(SensorsTest, VibraErrors) {
  // The log outlasts single calls, and the check at the end compares it whole, so it must begin
  // empty.
  platform::systemSoundLogClear();
  struct Case {
    const char* what;
    int32_t (*call)();
    int32_t result;
    int32_t error;
  };
  const Case off[] = {
      {"vibrate", [] { return int32_t(qmoVibraVibrate(50, 100)); }, 1, QMO_ERR_NOT_INITIALISED},
      {"set", [] { return int32_t(qmoVibraSetInt(1, 0)); }, 1, QMO_ERR_NOT_INITIALISED},
      {"get 0", [] { return qmoVibraGetInt(0); }, 0, 0},
      {"stop", [] { qmoVibraStop(); return 0; }, 0, QMO_ERR_NOT_INITIALISED},
  };
  for (const Case& c : off) {
    EXPECT_EQ(locked([&] { return c.call(); }), c.result) << c.what;
    EXPECT_EQ(locked([] { return qmoVibraGetError(); }), c.error) << c.what;
  }
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_VIBRA), QMO_SUCCESS);
  // These rows depend on their order. The minimum of 10 set in the second row refuses level 0 and
  // admits level 10, as a level equal to the minimum passes; the switch turned off later refuses
  // even 255.
  const Case on[] = {
      {"vibrate", [] { return int32_t(qmoVibraVibrate(0, 100)); }, 0, 0},
      {"minimum 10", [] { return int32_t(qmoVibraSetInt(2, 10)); }, 0, 0},
      {"below it", [] { return int32_t(qmoVibraVibrate(0, 100)); }, 1, QMO_VIBRA_ERR_REFUSED},
      {"at it", [] { return int32_t(qmoVibraVibrate(10, 100)); }, 0, 0},
      {"get 2", [] { return qmoVibraGetInt(2); }, 10, 0},
      {"disable", [] { return int32_t(qmoVibraSetInt(1, 0)); }, 0, 0},
      {"get 1", [] { return qmoVibraGetInt(1); }, 0, 0},
      {"disabled", [] { return int32_t(qmoVibraVibrate(255, 100)); }, 1, QMO_VIBRA_ERR_REFUSED},
      {"set 0", [] { return int32_t(qmoVibraSetInt(0, 1)); }, 1, QMO_ERR_PARAM},
      {"set 3", [] { return int32_t(qmoVibraSetInt(3, 1)); }, 1, QMO_ERR_PARAM},
      {"get 3", [] { return qmoVibraGetInt(3); }, -1, QMO_ERR_PARAM},
      {"stop", [] { qmoVibraStop(); return 0; }, 0, 0},
  };
  for (const Case& c : on) {
    EXPECT_EQ(locked([&] { return c.call(); }), c.result) << c.what;
    EXPECT_EQ(locked([] { return qmoVibraGetError(); }), c.error) << c.what;
  }
  // One entry for each of the two accepted vibrations, levels 0 and 10; the refused ones must
  // leave no trace here.
  EXPECT_EQ(platform::systemSoundLog(), (std::vector<uint32_t>{platform::kSystemSoundVibrate,
                                                               platform::kSystemSoundVibrate}));
  qmoDeviceTerminate(QMO_MODULE_VIBRA);
}

// vibra_numbers.h over every level: vibration off refuses each; a minimum refuses each
// level below it and no other, the minimum taken as unsigned (a negative one, as a
// number beyond 255, refuses every level); any switch value but 0 reads 1.
TEST_F(SensorsTest, EveryLevelAgainstTheMinimumAndTheSwitch) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_VIBRA), QMO_SUCCESS);
  // 128 refuses levels 0 to 127, 255 leaves one level, and 256 refuses all. As unsigned, -1 is
  // 4294967295. The getter must still give back the signed number that was set.
  for (const int32_t minimum : {0, 1, 128, 255, 256, -1, INT32_MIN}) {
    ASSERT_EQ(locked([&] { return qmoVibraSetInt(QMO_VIBRA_MIN_LEVEL, minimum); }), QMO_SUCCESS);
    EXPECT_EQ(locked([] { return qmoVibraGetInt(QMO_VIBRA_MIN_LEVEL); }), minimum);
    // 256 has a zero low byte, so it would read as off if the switch were narrowed to a byte
    // before the test for zero.
    for (const int32_t enabled : {1, 0, 2, 256, -1}) {
      ASSERT_EQ(locked([&] { return qmoVibraSetInt(QMO_VIBRA_ENABLED, enabled); }), QMO_SUCCESS);
      EXPECT_EQ(locked([] { return qmoVibraGetInt(QMO_VIBRA_ENABLED); }), enabled != 0 ? 1 : 0) << enabled;
      for (int32_t level = 0; level < 256; ++level) {
        const bool refused = enabled == 0 || uint32_t(level) < uint32_t(minimum);
        EXPECT_EQ(locked([&] { return qmoVibraVibrate(uint8_t(level), 10); }), refused ? QMO_FAILURE : QMO_SUCCESS)
            << "level " << level << " minimum " << minimum << " enabled " << enabled;
        // Checked after successes as well: since the code must be 0 then, an error left over from
        // the level before would show.
        EXPECT_EQ(locked([] { return qmoVibraGetError(); }), refused ? QMO_VIBRA_ERR_REFUSED : 0) << level;
      }
    }
  }
  qmoDeviceTerminate(QMO_MODULE_VIBRA);
}

// QMO_VIBRA_AVAILABLE over the kinds of device: 1 on an iPhone (a hardware model that
// begins with "iPhone"), 0 on any other and while the module is off.
TEST_F(SensorsTest, VibrationIsAvailableOnAnIPhoneOnly) {
  const struct {
    const char* hardware;
    int32_t available;
  } cases[] = {{"iPhone1,1", 1}, {"iPhone8,1", 1}, {"iPhone99,9", 1}, {"iPad4,7", 0},
               {"iPod7,1", 0},   {"x86_64", 0},    {"iphone8,1", 0},  {"", 0}};
  platform::UIDevice& device = platform::UIDevice::currentDevice();
  platform::DeviceDescription description;
  description.hardwareModel = "iPhone8,1";
  // The device is made an iPhone first, so the 0 that follows can only be due to the module being
  // off.
  device.configure(description);
  EXPECT_EQ(locked([] { return qmoVibraGetInt(QMO_VIBRA_AVAILABLE); }), 0) << "the module off";
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_VIBRA), QMO_SUCCESS);
  for (const auto& c : cases) {
    description.hardwareModel = c.hardware;
    // The model changes while the module stays up, so the answer has to follow the present device
    // and not one remembered from the init.
    device.configure(description);
    EXPECT_EQ(locked([] { return qmoVibraGetInt(QMO_VIBRA_AVAILABLE); }), c.available) << '"' << c.hardware << '"';
  }
  // The device object is shared by the whole process; the default description is put back so that
  // later tests do not inherit a model from this one.
  device.configure(platform::DeviceDescription{});
  qmoDeviceTerminate(QMO_MODULE_VIBRA);
}

}  // namespace
}  // namespace quillon::test
