// The surface module without the event queue: start and stop, set-up of the
// application surface in its three forms, the spare and the double buffer, the dirty
// rectangle, properties and settings.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "platform/view/view.h"
#include "tests/support/entry_answers.h"
#include "tests/support/runtime_fixture.h"
#include "tests/surface/surface_fixture.h"

namespace quillon::test {
namespace {

// Drives the surface module through its public calls and checks the outcome twice: in the answers
// the calls give, and in the module's own state as seen through g(). SetUp brings up just the
// base, and each test calls start() itself, so it can first set a configuration value, the screen
// size or a failing allocation that the start is to meet. Most then call qmoSurfaceSetup with a
// type, pitch, pixels and direction and compare appShape() and the buffer pointers before and
// after. The native buffer, the spare, the double buffer and the dirty rectangle are shared by
// these calls, so the order of set-ups within a test decides which buffer comes next.
class SurfaceTest : public SurfaceFixture {
 protected:
  void SetUp() override { startBase(); }
  // A fatal assertion inside a helper returns from the helper alone, so after a failed start the
  // test body still runs on.
  void start() { ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_SUCCESS); }
  // The application surface in the order width, height, pitch, type and direction. Comparing two
  // of these lists shows whether a refused or failed set-up changed any of the five.
  static std::vector<int32_t> appShape() {
    return {qmoSurfaceGetInt(0), qmoSurfaceGetInt(1), qmoSurfaceGetInt(2), qmoSurfaceGetInt(3), qmoSurfaceGetInt(8)};
  }
};

TEST_F(SurfaceTest, StartsWithANativeBufferAndADefault565Surface) {
  // Puts a value into the debug text scale that no start below gives, so the 1 read later must
  // have been written by the start.
  qmoDebugSetInt(4, 3);
  start();
  EXPECT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_SURFACE));
  // The pitch is 64 pixels of 2 bytes, 128; the native buffer has the same size but 4 bytes a
  // pixel, so 256.
  EXPECT_EQ(appShape(), (std::vector<int32_t>{64, 96, 128, 1058, 0}));
  EXPECT_EQ((std::vector<int32_t>{qmoSurfaceGetInt(4), qmoSurfaceGetInt(5), qmoSurfaceGetInt(6), qmoSurfaceGetInt(7)}),
            (std::vector<int32_t>{64, 96, 1093, 256}));
  EXPECT_NE(qmoSurfacePtr(), nullptr);
  EXPECT_NE(qmoSurfacePtr(), g().native.pixels);
  // -1 marks an empty dirty rectangle; nothing has been invalidated yet.
  EXPECT_EQ(g().dirtyX0, -1);
  EXPECT_EQ(qmoDebugGetInt(4), 1);  // the debug text scale: at least 1 below 320 pixels
  qmoDeviceTerminate(QMO_MODULE_SURFACE);
  EXPECT_EQ(g().native.pixels, nullptr);
  // The scale is worked out at the start from the screen's width, so the module must go down and
  // up again to see a new size. In whole numbers 400 / 320 gives 1 and 1300 / 320 gives 4, while
  // the 64 pixels of the first start would give 0 and are raised to 1.
  platform::UIScreen::mainScreen().configure(400, 700, 1, 1);
  start();
  EXPECT_EQ(qmoDebugGetInt(4), 1);
  platform::UIScreen::mainScreen().configure(1300, 700, 1, 1);
  qmoDeviceTerminate(QMO_MODULE_SURFACE);
  start();
  EXPECT_EQ(qmoDebugGetInt(4), 4);
}

TEST_F(SurfaceTest, TheStartFailsWithoutANativeBuffer) {
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoDeviceInit(QMO_MODULE_SURFACE), QMO_FAILURE);
  EXPECT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_SURFACE));
  EXPECT_EQ(g().native.pixels, nullptr);
  // The failure was ordered for one allocation and is used up, so a second start succeeds: the
  // failed one left nothing behind that blocks it.
  start();
}

TEST_F(SurfaceTest, SetupShapesEveryAcceptedTypeInEachDirection) {
  start();
  for (uint32_t type : QMO_SURFACE_ACCEPTED_TYPES)
    for (uint32_t blit = 0; blit <= 4; ++blit) {
      ASSERT_EQ(qmoSurfaceSetup(type, 0, nullptr, blit), QMO_SUCCESS) << type << " " << blit;
      // Direction 4 is accepted and reported back as 4, but turns nothing: rotation and user
      // orientation read 0 for it.
      const uint32_t rotation = blit == 4 ? 0 : blit;
      // An odd rotation is a quarter turn and swaps the sides, so the program draws into 96 by 64;
      // 2 is a half turn and keeps 64 by 96.
      const int32_t w = rotation & 1 ? kNativeH : kNativeW, h = rotation & 1 ? kNativeW : kNativeH;
      // Bits 4 to 6 of the type number hold the bytes per pixel: 1058 is 0x422 and gives 2, 1077
      // is 0x435 and gives 3, 1093 is 0x445 and gives 4.
      const int32_t bytes = int32_t((type >> 4) & 7);
      EXPECT_EQ(appShape(), (std::vector<int32_t>{w, h, w * bytes, int32_t(type), int32_t(blit)})) << type << " " << blit;
      EXPECT_EQ(g().rotation, rotation);
      EXPECT_EQ(qmoSurfaceGetUserOrientation(), int32_t(rotation));
      // The program gets the native pixels themselves only when neither conversion nor turning is
      // needed: the native type with rotation 0, which includes direction 4. Otherwise it draws
      // into a separate buffer.
      const bool direct = type == 1093 && rotation == 0;
      EXPECT_EQ(qmoSurfacePtr() == g().native.pixels, direct) << type << " " << blit;
      EXPECT_EQ(g().separate, direct ? 0 : 1);
    }
}

// The eight RGB types the SDK header names and each one's BGR form are accepted; every
// other number up to 0xFFF is refused.
TEST_F(SurfaceTest, SetupAcceptsTheHeadersTypesAndTheirBGRFormsAndNoOther) {
  start();
  const uint32_t rgb[] = {QMO_SURFACE_PIXEL_444,    QMO_SURFACE_PIXEL_565, QMO_SURFACE_PIXEL_555,
                          QMO_SURFACE_PIXEL_5551,   QMO_SURFACE_PIXEL_888_24, QMO_SURFACE_PIXEL_666,
                          QMO_SURFACE_PIXEL_NATIVE, QMO_SURFACE_PIXEL_8888};
  std::set<uint32_t> named;
  for (const uint32_t type : rgb) {
    named.insert(type);
    named.insert(QMO_SURFACE_TO_BGR(type));
  }
  // Sixteen entries prove that no BGR form coincides with an RGB type or with another BGR form;
  // otherwise the loop below would test fewer types than it seems to.
  ASSERT_EQ(named.size(), 16u);
  for (uint32_t type = 0; type <= 0xFFF; ++type) {
    const qmoResult r = qmoSurfaceSetup(type, 0, nullptr, 0);
    EXPECT_EQ(r, named.count(type) != 0 ? QMO_SUCCESS : QMO_FAILURE) << type;
    if (r == QMO_SUCCESS) {
      EXPECT_EQ(qmoSurfaceGetInt(QMO_SURFACE_PIXEL_TYPE), int32_t(type));
    }
  }
}

// QMO_SURFACE_PIXEL_BYTES gives the bytes per pixel of each type setup accepts, RGB and
// BGR alike: the bytes the type's comment names, and a surface set up without a pitch
// has rows of its width times that.
TEST_F(SurfaceTest, PixelBytesGivesTheBytesPerPixelOfEachType) {
  start();
  struct Case {
    uint32_t type;
    int32_t bytes;
  };
  const Case cases[] = {{QMO_SURFACE_PIXEL_444, 2},    {QMO_SURFACE_PIXEL_565, 2},    {QMO_SURFACE_PIXEL_555, 2},
                        {QMO_SURFACE_PIXEL_5551, 2},   {QMO_SURFACE_PIXEL_888_24, 3}, {QMO_SURFACE_PIXEL_666, 4},
                        {QMO_SURFACE_PIXEL_NATIVE, 4}, {QMO_SURFACE_PIXEL_8888, 4}};
  for (const Case& c : cases)
    for (const uint32_t type : {c.type, QMO_SURFACE_TO_BGR(c.type)}) {
      EXPECT_EQ(QMO_SURFACE_PIXEL_BYTES(type), c.bytes) << type;
      ASSERT_EQ(qmoSurfaceSetup(type, 0, nullptr, 0), QMO_SUCCESS) << type;
      // The width is read back rather than written out, so the check holds for whatever size the
      // native buffer has.
      EXPECT_EQ(qmoSurfaceGetInt(QMO_SURFACE_PITCH), qmoSurfaceGetInt(QMO_SURFACE_WIDTH) * QMO_SURFACE_PIXEL_BYTES(type))
          << type;
    }
}

TEST_F(SurfaceTest, SetupRejectsBadArgumentsAndChangesNothing) {
  start();
  std::vector<uint8_t> mine(4 * kNativeW * kNativeH);
  struct Case {
    uint32_t type, pitch;
    bool pixels;
    uint32_t blit;
  };
  // Each row breaks one rule. For 1058 a row of 64 pixels needs 128 bytes, so 127 is too short,
  // and 129 is no whole number of 2-byte pixels; 193 fails likewise for 3-byte pixels. The pitch
  // is measured against the turned width: with direction 1 a row has 96 pixels of 4 bytes, 384, so
  // 380 is refused although it would do for an upright row of 256. Directions end at 4, and the
  // two huge ones would slip past a signed comparison with 4 as negative numbers.
  const Case bad[] = {{1060, 0, false, 0},          {0x22, 0, false, 0},        {2118, 0, false, 0},
                      {1058, 127, true, 0},         {1058, 129, true, 0},       {1077, 64 * 3 + 1, false, 0},
                      {1058, 0, false, 5},          {1093, 4 * kNativeH - 4, false, 1},
                      {1058, 0, false, 0x80000000u}, {1058, 0, false, 0xFFFFFFFFu}};
  for (const Case& c : bad) {
    const std::vector<int32_t> before = appShape();
    void* const ptr = qmoSurfacePtr();
    EXPECT_EQ(qmoSurfaceSetup(c.type, c.pitch, c.pixels ? mine.data() : nullptr, c.blit), QMO_FAILURE) << c.type;
    EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_PARAM) << c.type;
    EXPECT_EQ(appShape(), before);
    EXPECT_EQ(qmoSurfacePtr(), ptr);
  }
  // The neighbour of the refused 2118 is accepted, so the types are told apart one by one and not
  // by a range.
  EXPECT_EQ(qmoSurfaceSetup(2119, 0, nullptr, 0), QMO_SUCCESS);
}

TEST_F(SurfaceTest, ProgramPixelsAreUsedAsGivenAndNeverFreed) {
  start();
  std::vector<uint8_t> mine(2 * kNativeW * kNativeH + 64);
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, mine.data(), 0), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfacePtr(), mine.data());
  EXPECT_EQ(qmoSurfaceGetInt(2), 128);  // pitch 0: one row of pixels
  EXPECT_EQ(g().appOwned, 0);
  // A set-up with the program's pixels does not free the runtime's buffer but parks it, so going
  // back needs no allocation.
  EXPECT_TRUE(g().spareValid) << "the runtime's own 565 buffer waits as the spare";
  ASSERT_EQ(qmoSurfaceSetup(1059, 130, mine.data(), 2), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfaceGetInt(2), 130);
  // Back to an own buffer: the spare of the same type and pitch is taken back.
  void* const spare = g().spare.pixels;
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfacePtr(), spare);
  // The spare has become the application surface again. Were it still marked valid, one buffer
  // would have two owners.
  EXPECT_FALSE(g().spareValid);
}

TEST_F(SurfaceTest, ADirectionSwitchReusesTheSpareWithoutAllocating) {
  start();
  // The default surface is 64 by 96, so the turned 96 by 64 one needs a new buffer and the upright
  // one becomes the spare. From then on each quarter turn swaps the two.
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 1), QMO_SUCCESS);
  void* const turned = qmoSurfacePtr();
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 0), QMO_SUCCESS);
  void* const upright = qmoSurfacePtr();
  EXPECT_NE(upright, turned);
  // The count is far above what the three set-ups below could ask for, so their success shows that
  // they allocate nothing.
  qmoMemoryFailNextOSAllocations(100);  // any allocation now fails
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 1), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfacePtr(), turned);
  // Directions 1 and 3 both give 96 by 64 with a pitch of 192, so the current buffer fits and the
  // spare stays untouched for the switch back.
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 3), QMO_SUCCESS);  // same shape: the buffer stays
  EXPECT_EQ(qmoSurfacePtr(), turned);
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfacePtr(), upright);
}

TEST_F(SurfaceTest, AFailedAllocationLeavesTheSurfaceAsItWas) {
  start();
  // Starts from a shape other than the default, so that falling back to the default surface could
  // not pass for leaving things alone.
  ASSERT_EQ(qmoSurfaceSetup(1077, 0, nullptr, 0), QMO_SUCCESS);
  const std::vector<int32_t> before = appShape();
  void* const ptr = qmoSurfacePtr();
  const uint32_t rotation = g().rotation;
  qmoMemoryFailNextOSAllocations(1);
  // Type, direction and size all change here, and the waiting 565 spare does not fit 4-byte
  // pixels, so an allocation is unavoidable. It must succeed before any of the surface's state is
  // replaced: the rotation checked below would otherwise already be 1 while the buffer is still
  // upright.
  EXPECT_EQ(qmoSurfaceSetup(1095, 0, nullptr, 1), QMO_FAILURE);
  EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_NO_MEMORY);
  EXPECT_EQ(appShape(), before);
  EXPECT_EQ(qmoSurfacePtr(), ptr);
  EXPECT_EQ(g().rotation, rotation);
  EXPECT_EQ(g().appOwned, 1);
}

TEST_F(SurfaceTest, DoubleBufferStandsInForTheNativeSurface) {
  ASSERT_EQ(qmoConfigSetString("QMO", "DoubleBuffer", "1", 1), QMO_SUCCESS);
  start();
  // The start alone does not settle the switch for this test; reading the configuration is what
  // brings the value into doubleBufferOn, and the set-up after it acts on that.
  ASSERT_EQ(qmoSurfaceReadConfig(), QMO_SUCCESS);
  EXPECT_EQ(g().doubleBufferOn, 1);
  ASSERT_EQ(qmoSurfaceSetup(1093, 0, nullptr, 0), QMO_SUCCESS);
  void* const db = qmoSurfacePtr();
  EXPECT_NE(db, g().native.pixels);
  EXPECT_EQ(db, g().doubleBuffer.pixels);
  EXPECT_EQ(appShape(), (std::vector<int32_t>{64, 96, 256, 1093, 0}));
  // The double buffer counts as separate from the native surface, yet it is not marked as the
  // application's own, so the code that frees an owned application buffer must not free it.
  EXPECT_EQ(g().separate, 1);
  EXPECT_EQ(g().appOwned, 0);
  // The same size again keeps the buffer; a failed allocation for another size keeps all.
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 0), QMO_SUCCESS);
  // A pitch of 256 is exactly 64 pixels of 4 bytes and direction 4 turns nothing, so this is the
  // same request in another form and gets the same buffer, even after a 565 surface in between.
  ASSERT_EQ(qmoSurfaceSetup(1093, 256, nullptr, 4), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfacePtr(), db);
  // A recorded height that does not match forces a new allocation without resizing the screen.
  g().doubleBuffer.height = 1;  // as if the native size had changed
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoSurfaceSetup(1093, 0, nullptr, 0), QMO_FAILURE);
  EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_NO_MEMORY);
  // The old buffer is still there after the failure, so it is given up only once its replacement
  // exists.
  EXPECT_EQ(g().doubleBuffer.pixels, db);
  ASSERT_EQ(qmoSurfaceSetup(1093, 0, nullptr, 0), QMO_SUCCESS);
  EXPECT_EQ(g().doubleBuffer.height, kNativeH);
}

// DoubleBuffer is a switch: unset, a value whose low byte is 0 or one that is no number,
// leaves the program the native pixels; any other makes a double buffer stand in for them.
TEST_F(SurfaceTest, EachDoubleBufferValueChoosesTheBuffer) {
  // An unset case writes nothing to the configuration, so it holds only while no earlier case has
  // stored a value. Cases to be added belong at the end, as here.
  std::vector<SwitchValue> cases = switchCases();
  cases.push_back({"yes", false, false});
  for (const SwitchValue& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "unset");
    // Each value is met by a newly started module, so neither the switch nor the buffer of the
    // previous case carries over.
    qmoDeviceTerminate(QMO_MODULE_SURFACE);
    if (c.text != nullptr) {
      ASSERT_EQ(qmoConfigSetString("QMO", "DoubleBuffer", c.text, 1), QMO_SUCCESS);
    }
    start();
    ASSERT_EQ(qmoSurfaceReadConfig(), QMO_SUCCESS);
    EXPECT_EQ(g().doubleBufferOn, c.on ? 1 : 0);
    ASSERT_EQ(qmoSurfaceSetup(1093, 0, nullptr, 0), QMO_SUCCESS);
    EXPECT_EQ(qmoSurfacePtr() == g().native.pixels, !c.on);
  }
}

TEST_F(SurfaceTest, InvalidateGrowsAClampedOrderedRectangle) {
  start();
  struct Step {
    int32_t x, y, w, h;
    int32_t x0, y0, x1, y1;
  };
  // Each run starts empty and grows. In the first, x from -5 to 15 is cut to 0 to 15, then the
  // second call stretches the rectangle to 34 on the right and to 5 at the top. A negative size
  // reaches back from the point: 20 with -10 covers 10 to 20. In the last, the sum 4294966000
  // would wrap to -1296 in 32 bits and, cut to 0, mark the whole screen; the right answer is an
  // empty rectangle in the far corner.
  const std::vector<std::vector<Step>> runs = {
      {{-5, 10, 20, 20, 0, 10, 15, 30}, {30, 5, 4, 4, 0, 5, 34, 30}},
      {{60, 90, 100, 100, 60, 90, 64, 96}},
      {{20, 20, -10, -5, 10, 15, 20, 20}},
      {{2147483000, 2147483000, 2147483000, 2147483000, 64, 96, 64, 96}},
  };
  for (const auto& run : runs) {
    // The shape is the same each time, yet a set-up still empties the rectangle; without that, the
    // runs would merge.
    ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 0), QMO_SUCCESS);  // clears the rectangle
    for (const Step& s : run) {
      qmoSurfaceInvalidate(s.x, s.y, s.w, s.h);
      EXPECT_EQ((std::vector<int32_t>{g().dirtyX0, g().dirtyY0, g().dirtyX1, g().dirtyY1}),
                (std::vector<int32_t>{s.x0, s.y0, s.x1, s.y1}))
          << s.x << "," << s.y << "," << s.w << "," << s.h;
    }
  }
}

TEST_F(SurfaceTest, PropertiesAnswerFromTheSurfaceAndTheViews) {
  start();
  ASSERT_EQ(qmoSurfaceSetup(1058, 0, nullptr, 1), QMO_SUCCESS);
  // The quarter turn shows which properties follow it: 0 to 2 give the program's 96 by 64 with a
  // pitch of 96 times 2, while 4 to 7 keep describing the upright native buffer and 16 and 17 the
  // upright view.
  const int32_t want[][2] = {{0, 96},  {1, 64}, {2, 192}, {3, 1058}, {4, 64},  {5, 96},  {6, 1093},
                             {7, 256}, {8, 1},  {9, 0},   {10, 1},   {11, 0},  {12, 128}, {13, 128},
                             {14, 0},  {15, 0}, {16, 64}, {17, 96}};
  for (const auto& w : want) {
    EXPECT_EQ(qmoSurfaceGetInt(w[0]), w[1]) << w[0];
    EXPECT_EQ(qmoSurfaceGetError(), 0) << w[0];
  }
  for (int32_t p : {18, 19, 1000, -1}) {
    EXPECT_EQ(qmoSurfaceGetInt(p), -1) << p;
    // The code is what marks the refusal, and reading it here clears it for the next number.
    EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_PARAM) << p;
  }
}

TEST_F(SurfaceTest, OnlyTheOrientationLockCanBeSetAndOnlyDisplayZeroChosen) {
  start();
  for (int32_t lock = 0; lock <= 4; ++lock) {
    EXPECT_EQ(qmoSurfaceSetInt(14, lock), QMO_SUCCESS);
    EXPECT_EQ(qmoSurfaceGetInt(14), lock);
  }
  // Values just outside 0 to 4 and at the ends of the 32-bit range, then two properties that can
  // be read but not set.
  const int32_t bad[][2] = {{14, 5}, {14, -1}, {14, INT32_MIN}, {14, INT32_MAX}, {13, 1}, {0, 0}};
  for (const auto& b : bad) {
    EXPECT_EQ(qmoSurfaceSetInt(b[0], b[1]), QMO_FAILURE);
    EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_PARAM);
  }
  // The last good value survives the refusals above.
  EXPECT_EQ(qmoSurfaceGetInt(14), 4);
  // Every other property, and numbers that are none, is refused and keeps its answer.
  for (int32_t property = -1; property <= 19; ++property) {
    if (property == 14) continue;
    const int32_t before = qmoSurfaceGetInt(property);
    // For -1, 18 and 19 the read just above leaves an error code of its own. Dropping it makes
    // sure that the code checked after the set call comes from that call.
    qmoSurfaceGetError();
    // One more than the present answer, so a write that got through would show in the read below.
    EXPECT_EQ(qmoSurfaceSetInt(property, before + 1), QMO_FAILURE) << property;
    EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_PARAM) << property;
    EXPECT_EQ(qmoSurfaceGetInt(property), before) << property;
    qmoSurfaceGetError();  // a number that is no property leaves its code
  }
  EXPECT_EQ(qmoSurfaceSetDisplayID(0), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfaceGetError(), 0);
  EXPECT_EQ(qmoSurfaceSetDisplayID(1), QMO_FAILURE);
  EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_PARAM);
  EXPECT_STREQ(qmoSurfaceGetErrorString(), "");
}

// The code is the calling thread's own and is cleared as it is read.
TEST_F(SurfaceTest, TheErrorIsTheCallingThreadsAndClearedAsItIsRead) {
  start();
  EXPECT_EQ(qmoSurfaceSetDisplayID(1), QMO_FAILURE);
  // Stays -1 if the thread gives up early, since a failed assertion there ends only the thread's
  // function; the check for 0 then fails too.
  int32_t other = -1;
  std::thread([&] {
    // A thread needs its own thread-local state before it can hold an error code, and gives it
    // back before it ends.
    ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
    qmoErrorEnable();
    other = qmoSurfaceGetError();
    qmoSurfaceSetDisplayID(2);
    qmoDeviceTermTLS();
  }).join();
  EXPECT_EQ(other, 0) << "not this thread's";
  EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_PARAM) << "the other thread's failure did not replace it";
  EXPECT_EQ(qmoSurfaceGetError(), 0) << "read once, the code is cleared";
}

TEST_F(SurfaceTest, DispFixRotNamesOrSmallNumbersSetTheLock) {
  // Names match in any case. Of the numbers only 1 and 2 set a lock, also in hexadecimal; 3 and 4
  // read as 0, so those two locks can be had by name alone. The absent case must stay first,
  // because the values set by later cases remain in the configuration.
  const std::pair<const char*, uint32_t> cases[] = {
      {nullptr, 0},     {"landscape", 2}, {"2", 2},           {"3", 0}, {"4", 0}, {"FixedPortrait", 3}, {"FIXEDLANDSCAPE", 4},
      {"free", 0},      {"Portrait", 1},    {"0x1", 1}, {"abc", 0}, {"-1", 0}, {"0", 0}, {"1", 1}, {"fixedportrait", 3},
      {"FixedLandscape", 4}};
  for (const auto& [text, lock] : cases) {
    start();
    // A lock that differs from 0 beforehand, so the cases that expect 0 show that reading the
    // configuration resets the lock rather than leaving it.
    qmoSurfaceSetInt(14, 3);
    if (text != nullptr) {
      ASSERT_EQ(qmoConfigSetString("QMO", "DispFixRot", text, 1), QMO_SUCCESS);
    }
    ASSERT_EQ(qmoSurfaceReadConfig(), QMO_SUCCESS);
    EXPECT_EQ(qmoSurfaceGetInt(14), int32_t(lock)) << (text ? text : "absent");
    qmoDeviceTerminate(QMO_MODULE_SURFACE);
  }
}

TEST_F(SurfaceTest, ConvertAndBlankFollowTheApplicationType) {
  start();
  // 255, 128 and 64 shrink to 5, 6 and 5 bits as 31, 32 and 8: 0xF800, 0x0400 and 0x0008 together
  // make 0xFC08.
  EXPECT_EQ(qmoSurfaceConvertRGB(255, 128, 64), 0xFC08u);
  // Each row gets one spare pixel of 3 bytes, 195 bytes in all, and the fill of 0x11 makes a write
  // into that padding visible.
  std::vector<uint8_t> mine(3 * kNativeW * kNativeH + 3 * kNativeH, 0x11);
  ASSERT_EQ(qmoSurfaceSetup(1077, 3 * kNativeW + 3, mine.data(), 0), QMO_SUCCESS);
  // With the 24-bit type the channels keep all 8 bits, and the top byte is filled with 0xFF.
  EXPECT_EQ(qmoSurfaceConvertRGB(255, 128, 64), 0xFFFF8040u);
  g().locked = 0;
  // Only the low byte counts: 0x1A7 fills with 0xA7.
  qmoSurfaceBlank(0x1A7);
  EXPECT_EQ(g().locked, 1);
  for (uint32_t y = 0; y < kNativeH; ++y) {
    const uint8_t* row = mine.data() + y * (3 * kNativeW + 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(row), 3 * kNativeW), std::string(3 * kNativeW, '\xA7')) << y;
    EXPECT_EQ(row[3 * kNativeW], 0x11) << "row padding stays";
  }
}

// Two functions, so that there are two addresses to register for one id; the tests look at the
// registrations and not at calls.
int32_t onScreenSize(void*, void*) { return 0; }
int32_t onScreenSize2(void*, void*) { return 0; }

TEST_F(SurfaceTest, RegistrationGoesToTheCallbacksOfDeviceTwo) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  start();
  EXPECT_EQ(qmoSurfaceRegister(1, onScreenSize, nullptr), QMO_SUCCESS);
  // Null for the function and its data asks for any registration under the id, which is why the
  // same question is answered no at the end only after both functions are gone.
  EXPECT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_SURFACE, 1, nullptr, nullptr));
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_DEVICE, 1, nullptr, nullptr));
  EXPECT_EQ(qmoSurfaceRegister(1, onScreenSize2, nullptr), QMO_SUCCESS) << "not unique: a second function joins";
  // The surface has three callback ids.
  EXPECT_EQ(qmoSurfaceRegister(2, onScreenSize, nullptr), QMO_SUCCESS);
  // Ids run from 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(qmoSurfaceRegister(3, onScreenSize, nullptr), QMO_FAILURE);
  EXPECT_EQ(qmoSurfaceGetError(), QMO_ERR_PARAM);
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_SURFACE, 3, nullptr, nullptr));
  EXPECT_EQ(qmoSurfaceUnRegister(1, onScreenSize), QMO_SUCCESS);
  EXPECT_EQ(qmoSurfaceUnRegister(1, onScreenSize2), QMO_SUCCESS);
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_SURFACE, 1, nullptr, nullptr));
}

// Each refused registration, and the code it leaves: a function registered again for
// its id, one unregistered that is not registered, and the arguments not taken.
TEST_F(SurfaceTest, EachRefusedRegistrationLeavesItsCode) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  start();
  // This one registration stays in place through the whole table: the first case collides with it,
  // and the check after the loop shows that no refusal removed it.
  ASSERT_EQ(qmoSurfaceRegister(1, onScreenSize, nullptr), QMO_SUCCESS);
  const struct {
    const char* name;
    qmoResult (*call)();
    int32_t code;
  } cases[] = {
      {"the same function again", [] { return qmoSurfaceRegister(1, onScreenSize, nullptr); }, QMO_ERR_ALREADY_REGISTERED},
      {"unregistering one not registered", [] { return qmoSurfaceUnRegister(1, onScreenSize2); },
       QMO_ERR_NOT_FOUND},
      {"unregistering from an id with none", [] { return qmoSurfaceUnRegister(0, onScreenSize); }, QMO_ERR_NOT_FOUND},
      {"no function", [] { return qmoSurfaceRegister(1, nullptr, nullptr); }, QMO_ERR_PARAM},
      {"registering for id 3", [] { return qmoSurfaceRegister(3, onScreenSize, nullptr); }, QMO_ERR_PARAM},
      {"unregistering from id 3", [] { return qmoSurfaceUnRegister(3, onScreenSize); }, QMO_ERR_PARAM},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), QMO_FAILURE) << c.name;
    // Reading the code also clears it, so each case starts without the code of the one before.
    EXPECT_EQ(qmoSurfaceGetError(), c.code) << c.name;
  }
  EXPECT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_SURFACE, 1, nullptr, nullptr));
  EXPECT_EQ(qmoSurfaceUnRegister(1, onScreenSize), QMO_SUCCESS);
}

// The registrations answer alike while the module runs and while it is off, and at the
// ids' edges: a negative id is taken as a valid one is, -1 removes all.
TEST_F(SurfaceTest, TheRegistrationsAnswerAlikeOnAndOffAndAtTheIdEdges) {
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CALLBACKS), QMO_SUCCESS);
  start();
  // The id edges come first, while the module is certainly running; the call after it is handed
  // the function that turns the module off. The highest valid id is 2 and the first refused one is
  // 3.
  expectRegistrationIdEdges(&qmoSurfaceRegister, &qmoSurfaceUnRegister, 2, &qmoSurfaceGetError);
  expectRegistrationAnswers(&qmoSurfaceRegister, &qmoSurfaceUnRegister, QMO_SURFACE_CALLBACK_SCREENSIZE, 3,
                            &qmoSurfaceGetError, [] { qmoDeviceTerminate(QMO_MODULE_SURFACE); });
}

TEST_F(SurfaceTest, TheUnyieldCounterIsSetToThree) {
  start();
  qmoDeviceSetUnYieldCounter();
  // The device call writes to a counter kept in the surface's state, so it is read there.
  EXPECT_EQ(g().unYieldCounter.load(), 3);
}

}  // namespace
}  // namespace quillon::test
