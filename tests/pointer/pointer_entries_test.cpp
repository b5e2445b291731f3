// The hosted program's entries: errors and failure values, properties, the point
// conversion, registrations, delivery at an application thread's yield, the export
// table, and polling while the UI thread reports touches.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>

#include "core/error/error.h"
#include "core/exports/exports.h"
#include "tests/pointer/pointer_fixture.h"
#include "tests/support/entry_answers.h"

namespace quillon::test {
namespace {

// Serves the cases where the answer to a registration matters and the callback itself does not. It
// is one fixed function, so registering it twice counts as a duplicate and a removal can name it.
int32_t noop(void*, void*) { return 0; }

// The result of a call and the error it left for the pointer (0: none).
struct Outcome {
  // Results, states, coordinates and pressures are all brought to int32_t by outcome(), so one
  // table can hold entries with different return types.
  int32_t result;
  int32_t error;
  bool operator==(const Outcome&) const = default;
};
// Runs f on the calling thread between two reads of that thread's error. A caller therefore gets
// what this one call left, and the next call starts with no code pending.
template <class F>
Outcome outcome(F&& f) {
  // Reading the error clears it. Without this, a code left by an earlier call would be counted
  // against f.
  qmoPointerGetError();
  const int32_t result = int32_t(f());
  return {result, qmoPointerGetError()};
}
// gtest prints a failed comparison through this operator, so a mismatch reads like "1 error 5"
// rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const Outcome& o) { return os << o.result << " error " << o.error; }

// One row of a table. The call sits in a function and runs when checkCases reaches the row, not
// when the table is built, so a row may depend on what the rows before it did.
struct EntryCase {
  const char* call;
  std::function<int32_t()> f;
  Outcome expected;
};

// Runs the rows in order on the calling thread. It uses EXPECT, so one wrong answer is reported
// with its call text and the remaining rows still run.
void checkCases(const std::vector<EntryCase>& cases) {
  for (const EntryCase& c : cases) EXPECT_EQ(outcome(c.f), c.expected) << c.call;
}

TEST_F(PointerTest, EntriesOfAModuleThatIsOffFailQuietlyOrWithErrorFive) {
  qmoDeviceTerminate(QMO_MODULE_POINTER);
  // Number checks give way to the module's state here: GetState(6) and GetTouchState(99) answer 0
  // without a code, where a running module gives 5. Coordinates and touch pressures report the
  // stopped module even for a number such as 99, while a refused property or registration keeps
  // its own code.
  checkCases({
      {"GetState(0)", [] { return qmoPointerGetState(0); }, {0, 0}},
      {"GetTouchState(0)", [] { return qmoPointerGetTouchState(0); }, {0, 0}},
      {"Update", [] { return qmoPointerUpdate(); }, {1, 0}},
      {"GetX", [] { return qmoPointerGetX(); }, {0, QMO_ERR_NOT_INITIALISED}},
      {"GetY", [] { return qmoPointerGetY(); }, {0, QMO_ERR_NOT_INITIALISED}},
      {"GetTouchX(1)", [] { return qmoPointerGetTouchX(1); }, {0, QMO_ERR_NOT_INITIALISED}},
      {"GetTouchY(0)", [] { return qmoPointerGetTouchY(0); }, {0, QMO_ERR_NOT_INITIALISED}},
      {"GetTouchPressure(2)", [] { return qmoPointerGetTouchPressure(2); }, {0, QMO_ERR_NOT_INITIALISED}},
      {"GetTouchPressure(0)", [] { return qmoPointerGetTouchPressure(0); }, {0, QMO_ERR_NOT_INITIALISED}},
      // Not checked against the module's state: the stopped module's pressure, no code.
      {"GetPressure", [] { return qmoPointerGetPressure(); }, {0, 0}},
      {"GetInt(0)", [] { return qmoPointerGetInt(0); }, {0, 0}},
      {"GetInt(13)", [] { return qmoPointerGetInt(13); }, {0, 0}},
      {"SetInt(5, 1)", [] { return qmoPointerSetInt(5, 1); }, {0, 0}},
      {"Register(2)", [] { return locked([] { return qmoPointerRegister(2, noop, nullptr); }); }, {0, 0}},
      {"UnRegister(2)", [] { return locked([] { return qmoPointerUnRegister(2, noop); }); }, {0, 0}},
      {"GetState(6)", [] { return qmoPointerGetState(6); }, {0, 0}},
      {"GetTouchX(10)", [] { return qmoPointerGetTouchX(10); }, {0, QMO_ERR_NOT_INITIALISED}},
      {"GetState(-1)", [] { return qmoPointerGetState(-1); }, {0, 0}},
      {"GetTouchState(99)", [] { return qmoPointerGetTouchState(99); }, {0, 0}},
      {"GetTouchY(99)", [] { return qmoPointerGetTouchY(99); }, {0, QMO_ERR_NOT_INITIALISED}},
      {"GetTouchPressure(99)", [] { return qmoPointerGetTouchPressure(99); }, {0, QMO_ERR_NOT_INITIALISED}},
      {"GetInt(-1)", [] { return qmoPointerGetInt(-1); }, {-1, QMO_ERR_PARAM}},
      // The properties and registrations answer as while the module runs, their refusals
      // included.
      {"GetInt(5)", [] { return qmoPointerGetInt(5); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(14)", [] { return qmoPointerGetInt(14); }, {-1, QMO_ERR_NOT_INITIALISED}},
      {"GetInt(15)", [] { return qmoPointerGetInt(15); }, {-1, 0}},
      {"GetInt(99)", [] { return qmoPointerGetInt(99); }, {-1, QMO_ERR_PARAM}},
      {"SetInt(99, 0)", [] { return qmoPointerSetInt(99, 0); }, {1, QMO_ERR_PARAM}},
      {"SetInt(13, 1)", [] { return qmoPointerSetInt(13, 1); }, {1, QMO_ERR_PARAM}},
      {"SetInt(14, 5)", [] { return qmoPointerSetInt(14, 5); }, {1, QMO_ERR_NOT_INITIALISED}},
      {"Register(9)", [] { return locked([] { return qmoPointerRegister(9, noop, nullptr); }); }, {1, QMO_ERR_PARAM}},
      {"Register(0, null)", [] { return locked([] { return qmoPointerRegister(0, nullptr, nullptr); }); },
       {1, QMO_ERR_PARAM}},
      {"UnRegister(9)", [] { return locked([] { return qmoPointerUnRegister(9, noop); }); }, {1, QMO_ERR_PARAM}},
  });
  // Touches reported meanwhile change nothing.
  down(1, 10, 10);
  // The touch reported to the stopped module took no slot, so OS touch 1 has no number. The same
  // lookup after the restart shows that the report was not kept and applied later.
  EXPECT_EQ(qmoPointerMapOSTouchID(1, 0), -1);
  restart();
  EXPECT_EQ(qmoPointerMapOSTouchID(1, 0), -1);
}

TEST_F(PointerTest, NumbersOutOfRangeGiveTheInvalidStateOrZero) {
  // One real touch in slot 0, with pressure 300, gives the last rows values other than 0, so a
  // zero for slot 10 can be told from an entry that answers 0 to everything. The rows also mark
  // the edges: button 5 and slot 9 answer 0, button 6 and slot 10 answer the invalid state 5.
  down(1, 10, 20, 300);
  ASSERT_EQ(update(), QMO_SUCCESS);
  checkCases({
      {"GetState(5)", [] { return qmoPointerGetState(5); }, {0, 0}},
      {"GetState(6)", [] { return qmoPointerGetState(6); }, {5, 0}},
      {"GetState(-1)", [] { return qmoPointerGetState(-1); }, {5, 0}},
      {"GetState(INT_MIN)", [] { return qmoPointerGetState(INT_MIN); }, {5, 0}},
      {"GetTouchState(9)", [] { return qmoPointerGetTouchState(9); }, {0, 0}},
      {"GetTouchState(10)", [] { return qmoPointerGetTouchState(10); }, {5, 0}},
      {"GetTouchState(-1)", [] { return qmoPointerGetTouchState(0xFFFFFFFFu); }, {5, 0}},
      {"GetTouchX(10)", [] { return qmoPointerGetTouchX(10); }, {0, 0}},
      {"GetTouchY(0xFFFFFFFF)", [] { return qmoPointerGetTouchY(0xFFFFFFFFu); }, {0, 0}},
      {"GetTouchPressure(10)", [] { return qmoPointerGetTouchPressure(10); }, {0, 0}},
      {"GetTouchX(0)", [] { return qmoPointerGetTouchX(0); }, {10, 0}},
      {"GetTouchPressure(0)", [] { return qmoPointerGetTouchPressure(0); }, {300, 0}},
      {"GetPressure", [] { return qmoPointerGetPressure(); }, {300, 0}},
  });
}

TEST_F(PointerTest, Properties) {
  // Properties 15 and 16 read as -1 with no error, while a refused read is also -1 but with a
  // code. A caller can tell the two apart by qmoPointerGetError alone.
  checkCases({
      {"GetInt(0)", [] { return qmoPointerGetInt(0); }, {1, 0}},
      {"GetInt(1)", [] { return qmoPointerGetInt(1); }, {0, 0}},
      {"GetInt(2)", [] { return qmoPointerGetInt(2); }, {2, 0}},
      {"GetInt(3)", [] { return qmoPointerGetInt(3); }, {2, 0}},
      {"GetInt(4)", [] { return qmoPointerGetInt(4); }, {1, 0}},
      {"GetInt(5)", [] { return qmoPointerGetInt(5); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(6)", [] { return qmoPointerGetInt(6); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(7)", [] { return qmoPointerGetInt(7); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(8)", [] { return qmoPointerGetInt(8); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(9)", [] { return qmoPointerGetInt(9); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(10)", [] { return qmoPointerGetInt(10); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(11)", [] { return qmoPointerGetInt(11); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(12)", [] { return qmoPointerGetInt(12); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(13)", [] { return qmoPointerGetInt(13); }, {0, 0}},
      {"GetInt(14)", [] { return qmoPointerGetInt(14); }, {-1, QMO_ERR_NOT_INITIALISED}},
      {"GetInt(15)", [] { return qmoPointerGetInt(15); }, {-1, 0}},
      {"GetInt(16)", [] { return qmoPointerGetInt(16); }, {-1, 0}},
      {"GetInt(17)", [] { return qmoPointerGetInt(17); }, {-1, QMO_ERR_PARAM}},
      {"GetInt(-1)", [] { return qmoPointerGetInt(-1); }, {-1, QMO_ERR_PARAM}},
      {"SetInt(5, 1)", [] { return qmoPointerSetInt(5, 0x100); }, {0, 0}},
      {"SetInt(12, -3)", [] { return qmoPointerSetInt(12, -3); }, {0, 0}},
      {"SetInt(14, 50)", [] { return qmoPointerSetInt(14, 50); }, {1, QMO_ERR_NOT_INITIALISED}},
      {"SetInt(4, 1)", [] { return qmoPointerSetInt(4, 1); }, {1, QMO_ERR_PARAM}},
      {"SetInt(13, 1)", [] { return qmoPointerSetInt(13, 1); }, {1, QMO_ERR_PARAM}},
      {"SetInt(-1, 0)", [] { return qmoPointerSetInt(-1, 0); }, {1, QMO_ERR_PARAM}},
  });
  // The set of property 5 above passed 0x100, which is taken with success. Its low byte is 0x00,
  // so the mapping stays off even though the whole value is not zero.
  EXPECT_EQ(g_qmoPointerGlobals.areaEnabled, 0) << "only the low byte switches the mapping";
  // With force touch (as once a touch with force has come) the threshold takes a value of
  // 0 or more; a negative one is a value not taken.
  g_qmoPointerGlobals.forceTouchAvailable = 1;
  // The row order matters: the refused -1 comes first, then 50 is stored, and the read has to give
  // that 50 back. The same -1 without force touch would end in QMO_ERR_NOT_INITIALISED instead of
  // QMO_ERR_PARAM.
  checkCases({
      {"SetInt(14, -1) with force touch", [] { return qmoPointerSetInt(14, -1); }, {1, QMO_ERR_PARAM}},
      {"SetInt(14, 50) with force touch", [] { return qmoPointerSetInt(14, 50); }, {0, 0}},
      {"GetInt(14) with force touch", [] { return qmoPointerGetInt(14); }, {50, 0}},
  });
  // The flag was raised by hand and not by a touch, so it is lowered by hand before the remaining
  // checks.
  g_qmoPointerGlobals.forceTouchAvailable = 0;
  // This error is deliberately not fetched with qmoPointerGetError, which would clear it. The next
  // line looks at the record it leaves in the thread's own storage.
  qmoPointerGetInt(99);
  EXPECT_EQ(qmoDeviceGetTLS()->errors[QMO_DEVICE_POINTER].priority, 1u);
  EXPECT_STREQ(qmoPointerGetErrorString(), "");
}

TEST_F(PointerTest, RegistrationErrors) {
  // The rows for id 4 form one sequence: taken, refused as a duplicate, removed, then not found.
  // Moving one of them changes the answers of the others.
  checkCases({
      {"Register(4)", [] { return locked([] { return qmoPointerRegister(4, noop, nullptr); }); }, {0, 0}},
      {"Register(4) again", [] { return locked([] { return qmoPointerRegister(4, noop, nullptr); }); },
       {1, QMO_ERR_ALREADY_REGISTERED}},
      {"Register(5)", [] { return locked([] { return qmoPointerRegister(5, noop, nullptr); }); }, {1, QMO_ERR_PARAM}},
      {"Register(-2)", [] { return locked([] { return qmoPointerRegister(-2, noop, nullptr); }); },
       {1, QMO_ERR_PARAM}},
      {"Register(0, null)", [] { return locked([] { return qmoPointerRegister(0, nullptr, nullptr); }); },
       {1, QMO_ERR_PARAM}},
      {"UnRegister(4)", [] { return locked([] { return qmoPointerUnRegister(4, noop); }); }, {0, 0}},
      {"UnRegister(4) again", [] { return locked([] { return qmoPointerUnRegister(4, noop); }); },
       {1, QMO_ERR_NOT_FOUND}},
      {"UnRegister(5)", [] { return locked([] { return qmoPointerUnRegister(5, noop); }); }, {1, QMO_ERR_PARAM}},
  });
  // A refused registration must also leave no entry behind, not merely return a failure.
  EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_POINTER, -2, nullptr, nullptr));
}

// The pointer's callbacks belong to device 6, and ids 0-4 are the ones that may be
// registered: each from -1 to 5 is tried.
TEST_F(PointerTest, IdsZeroToFourAreRegisteredForDeviceSix) {
  // The loop below asks the callback table with a plain 6, so the build stops here if the constant
  // ever differs.
  static_assert(QMO_DEVICE_POINTER == 6);
  for (int32_t id = -1; id <= QMO_POINTER_CALLBACK_MAX; ++id) {
    // With the reserved id at 4 and the maximum at 5, ids 0 to 4 are valid and the two ends of the
    // loop, -1 and 5, are refused.
    const bool valid = id >= 0 && id <= QMO_POINTER_CALLBACK_RESERVED;
    EXPECT_EQ(outcome([id] { return locked([id] { return qmoPointerRegister(id, noop, nullptr); }); }),
              (valid ? Outcome{0, 0} : Outcome{1, QMO_ERR_PARAM}))
        << id;
    // For -1 this runs before the loop has registered anything, and each turn ends with a removal,
    // so an entry found here can come only from the registration just made.
    EXPECT_EQ(qmoCallbacksIsRegistered(6, id, nullptr, nullptr), valid) << id;
    // The result is ignored because the removal is made for the refused ids too. For a valid id it
    // empties the table before the next turn.
    locked([id] { return qmoPointerUnRegister(id, noop); });
  }
}

TEST_F(PointerTest, ExportedEntriesAreTheModulesFunctions) {
  // The addresses are compared as void*, so the table must hold these very functions; a wrapper
  // with the same behaviour would not pass.
  const std::pair<const char*, void*> entries[] = {
      {"qmoPointerGetError", reinterpret_cast<void*>(&qmoPointerGetError)},
      {"qmoPointerGetErrorString", reinterpret_cast<void*>(&qmoPointerGetErrorString)},
      {"qmoPointerGetInt", reinterpret_cast<void*>(&qmoPointerGetInt)},
      {"qmoPointerGetPressure", reinterpret_cast<void*>(&qmoPointerGetPressure)},
      {"qmoPointerGetState", reinterpret_cast<void*>(&qmoPointerGetState)},
      {"qmoPointerGetTouchPressure", reinterpret_cast<void*>(&qmoPointerGetTouchPressure)},
      {"qmoPointerGetTouchState", reinterpret_cast<void*>(&qmoPointerGetTouchState)},
      {"qmoPointerGetTouchX", reinterpret_cast<void*>(&qmoPointerGetTouchX)},
      {"qmoPointerGetTouchY", reinterpret_cast<void*>(&qmoPointerGetTouchY)},
      {"qmoPointerGetX", reinterpret_cast<void*>(&qmoPointerGetX)},
      {"qmoPointerGetY", reinterpret_cast<void*>(&qmoPointerGetY)},
      {"qmoPointerRegister", reinterpret_cast<void*>(&qmoPointerRegister)},
      {"qmoPointerSetInt", reinterpret_cast<void*>(&qmoPointerSetInt)},
      {"qmoPointerUnRegister", reinterpret_cast<void*>(&qmoPointerUnRegister)},
      {"qmoPointerUpdate", reinterpret_cast<void*>(&qmoPointerUpdate)},
  };
  // A linear search by name that gives null when the name is absent, so a result needs a check
  // before it is used.
  auto find = [](const char* name) -> const qmoExportEntry* {
    for (const qmoExportEntry& e : g_qmoExportEntries)
      if (std::string(e.name) == name) return &e;
    return nullptr;
  };
  for (const auto& [name, function] : entries) {
    const qmoExportEntry* e = find(name);
    // ASSERT leaves the test at a missing name. The three lookups after this loop use names from
    // the same list and can therefore use the result without another null check.
    ASSERT_NE(e, nullptr) << name;
    EXPECT_FALSE(e->placeholder) << name;
    EXPECT_EQ(e->function, function) << name;
    EXPECT_STREQ(e->module, "pointer") << name;
  }
  // Bad arguments through the table.
  auto getState = reinterpret_cast<int32_t (*)(int32_t) noexcept>(find("qmoPointerGetState")->function);
  // The table keeps untyped pointers, so a caller has to cast each one to the exact signature of
  // the entry before calling it.
  auto setInt = reinterpret_cast<qmoResult (*)(int32_t, int32_t) noexcept>(find("qmoPointerSetInt")->function);
  auto reg = reinterpret_cast<qmoResult (*)(int32_t, qmoCallback, void*) noexcept>(find("qmoPointerRegister")->function);
  // The error is still read with the directly linked qmoPointerGetError. A code set through the
  // table must therefore land in the same per-thread record.
  EXPECT_EQ(outcome([&] { return getState(6); }), (Outcome{5, 0}));
  EXPECT_EQ(outcome([&] { return setInt(99, 1); }), (Outcome{1, QMO_ERR_PARAM}));
  EXPECT_EQ(outcome([&] { return locked([&] { return reg(7, noop, nullptr); }); }), (Outcome{1, QMO_ERR_PARAM}));
}

// ---- Point conversion ---------------------------------------------------------------

struct ConversionCase {
  const char* name;
  // Counts quarter turns from 0 to 3; the value 4 is tried separately at the end of the test.
  uint32_t rotation;
  int32_t x, y;
  int32_t expectedX, expectedY;
};

// With width 640 and height 960, turn 1 gives (y, 639 - x), turn 2 gives (639 - x, 959 - y) and
// turn 3 gives (959 - y, x). So (100, 50) becomes (50, 539), (539, 909) and (909, 100). Points
// outside are not clamped by default: x = 700 under turn 1 gives 639 - 700 = -61.
TEST_F(PointerTest, PointsTurnWithTheSurface) {
  registerAll();
  // Native 640 x 960.
  const ConversionCase cases[] = {
      {"r0", 0, 100, 50, 100, 50},      {"r1", 1, 100, 50, 50, 539},   {"r2", 2, 100, 50, 539, 909},
      {"r3", 3, 100, 50, 909, 100},     {"r1 corner", 1, 639, 959, 959, 0}, {"r1 outside", 1, 700, 50, 50, -61},
      {"r0 outside", 0, 700, 1000, 700, 1000},
  };
  for (const ConversionCase& c : cases) {
    screen(640, 960, c.rotation);
    down(1, c.x, c.y);
    // Lifting the finger frees slot 0, so the next case again expects its touch in slot 0.
    up(1, c.x, c.y);
    const std::vector<Seen> events = deliver();
    // Calling front() on an empty vector is undefined, so a case without events must end the test
    // here. The first event is the press, whose position is the one compared.
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.front(), touch(0, 1, c.expectedX, c.expectedY, -1)) << c.name;
  }
  screen(640, 960, 4);  // native blit: the OS orientation, always 0 here
  down(1, 100, 50);
  EXPECT_EQ(deliver().front(), touch(0, 1, 100, 50, -1));
}

TEST_F(PointerTest, CapTouchAreaClampsBeforeTurning) {
  // The setting is in place before restart(), so the module starts up with it. The callbacks are
  // registered after the restart.
  ConfigSettings settings{{"PointCapTouchArea", "true"}};
  restart();
  registerAll();
  const ConversionCase cases[] = {
      {"r0", 0, 700, 1000, 639, 959},
      {"r1", 1, 700, 50, 50, 0},
      {"inside", 0, 639, 959, 639, 959},
  };
  // For r1 the point (700, 50) is first clamped to (639, 50) and then turned to (50, 639 - 639) =
  // (50, 0). The same point without the setting gives (50, -61) in the test above.
  for (const ConversionCase& c : cases) {
    screen(640, 960, c.rotation);
    down(1, c.x, c.y);
    up(1, c.x, c.y);
    EXPECT_EQ(deliver().front(), touch(0, 1, c.expectedX, c.expectedY, -1)) << c.name;
  }
}

struct AreaCase {
  const char* name;
  // Signed because property 6 also accepts values outside 0 to 3: the cases expect 5 to act like
  // 1, and -1 to act like 0 rather than 3.
  int32_t rotation;
  int32_t widthDivisor;
  int32_t expectedX, expectedY;
};

TEST_F(PointerTest, InputAreaMapsIntoTheOutputSize) {
  registerAll();
  // Area origin (100, 200) of a 640 x 960 surface, divisors 4096: the point (260, 680)
  // lies a quarter across and half down; the output is 320 x 480.
  const int32_t settings[][2] = {{5, 1}, {7, 100}, {8, 200}, {9, 320}, {10, 480}, {12, 4096}};
  // These properties stay the same for all cases. Rotation (6) and the width divisor (11) are
  // missing from the list because the loop sets them for each case.
  for (const auto& s : settings) ASSERT_EQ(qmoPointerSetInt(s[0], s[1]), QMO_SUCCESS);
  const AreaCase cases[] = {
      {"q0", 0, 4096, 80, 240},  {"q1", 1, 4096, 160, 360}, {"q2", 2, 4096, 240, 240}, {"q3", 3, 4096, 160, 120},
      {"q5", 5, 4096, 160, 360}, {"q-1", -1, 4096, 80, 240}, {"divisor 0", 0, 0, 0, 240},
  };
  // With the point at 1/4 across and 1/2 down, q0 gives (320/4, 480/2) = (80, 240). q1 takes x
  // from the height and y from the mirrored width: (320/2, 480 x 3/4) = (160, 360). q2 mirrors
  // both, (240, 240), and q3 gives (320/2, 480/4) = (160, 120).
  for (const AreaCase& c : cases) {
    ASSERT_EQ(qmoPointerSetInt(6, c.rotation), QMO_SUCCESS);
    // A divisor of 0 is accepted by the setter, so the mapping has to cope with it: x becomes 0,
    // while y still comes out as 240 through the unchanged height divisor.
    ASSERT_EQ(qmoPointerSetInt(11, c.widthDivisor), QMO_SUCCESS);
    down(1, 260, 680);
    up(1, 260, 680);
    EXPECT_EQ(deliver().front(), touch(0, 1, c.expectedX, c.expectedY, -1)) << c.name;
  }
}

TEST_F(PointerTest, InputAreaSurvivesAnEmptySurfaceAndExtremeSettings) {
  registerAll();
  // The mapping is switched on and given ordinary sizes first, so the zeros expected below come
  // from the empty surface and not from missing settings.
  ASSERT_EQ(qmoPointerSetInt(5, 1), QMO_SUCCESS);
  ASSERT_EQ(qmoPointerSetInt(11, 4096), QMO_SUCCESS);
  ASSERT_EQ(qmoPointerSetInt(12, 4096), QMO_SUCCESS);
  ASSERT_EQ(qmoPointerSetInt(9, 320), QMO_SUCCESS);
  ASSERT_EQ(qmoPointerSetInt(10, 480), QMO_SUCCESS);
  screen(0, 0, 0);  // no native surface yet: nothing to divide by
  down(1, 10, 10);
  EXPECT_EQ(deliver().front(), touch(0, 1, 0, 0, -1));
  up(1, 10, 10);
  screen(640, 960, 0);
  // (0 - 524288) x 4096 is the smallest 32-bit value; divided by -1 it wraps.
  ASSERT_EQ(qmoPointerSetInt(7, 524288), QMO_SUCCESS);
  // On x86-64 the processor's signed division traps when the smallest value is divided by -1, and
  // in C++ the overflow is undefined. Reaching the check below at all is therefore part of the
  // result.
  ASSERT_EQ(qmoPointerSetInt(11, -1), QMO_SUCCESS);
  ASSERT_EQ(qmoPointerSetInt(9, INT_MAX), QMO_SUCCESS);
  // Takes the events still queued from the release of touch 1, so that front() below is the press
  // of touch 2.
  deliver();
  down(2, 0, 0);
  EXPECT_EQ(deliver().front(), touch(0, 1, 0, 0, -1));
}

// ---- Events and threads -------------------------------------------------------------

struct AppThread {
  // Raised once both registrations are made; the test reports no touch before it sees this.
  std::atomic<int> ready{0};
  std::atomic<int> delivered{0};
  std::atomic<_qmoThread*> deliveredOn{nullptr};
  // Guards seen while callbacks append to it. The test reads seen without the lock, but only after
  // joining the thread.
  std::mutex lock;
  std::vector<Seen> seen;
};

// A callback is not told which id it is called for, and the same function is registered for both.
// It labels the first record a touch and later ones buttons, and takes data as five int32_t words.
int32_t onAppThread(void* data, void* user) {
  auto* a = static_cast<AppThread*>(user);
  const auto* w = static_cast<const int32_t*>(data);
  {
    std::lock_guard<std::mutex> hold(a->lock);
    // Touch and button records are both 5 words.
    a->seen.push_back({a->seen.empty() ? QMO_POINTER_CALLBACK_TOUCH : QMO_POINTER_CALLBACK_BUTTON,
                       {w[0], w[1], w[2], w[3], w[4]}});
  }
  // The count goes up last because the yield loop waits on it. Once it reads 2, both records and
  // the thread that received them are already stored.
  a->deliveredOn.store(qmoThreadGetCurrent_internal());
  a->delivered.fetch_add(1);
  return 0;
}

// The body of the application thread. It returns 1 when a registration is refused and 0 after both
// events have come, and the test reads that value from the join.
uint64_t registerAndYield(void* argument) {
  auto* a = static_cast<AppThread*>(argument);
  for (int32_t id : {QMO_POINTER_CALLBACK_TOUCH, QMO_POINTER_CALLBACK_BUTTON})
    if (locked([&] { return qmoPointerRegister(id, onAppThread, a); }) != QMO_SUCCESS) return 1;
  a->ready.store(1);
  DeviceLoopTest::yieldUntil([a] { return a->delivered.load() >= 2; });
  // The registrations hold the address of an AppThread on the test's stack, so they are removed
  // before this thread ends.
  locked([] {
    qmoCallbacksUnRegisterDevice(QMO_DEVICE_POINTER, nullptr);
    return 0;
  });
  return 0;
}

TEST_F(PointerTest, EventsReachTheRegisteredThreadAtItsYield) {
  AppThread app;
  const qmoThreadHandle thread = spawn(&registerAndYield, &app);
  ASSERT_NE(thread, 0u);
  // The touch may be reported only after the registrations exist, since an event is queued for the
  // threads registered for it.
  ASSERT_TRUE(eventually([&] { return app.ready.load() != 0; }));
  down(1, 12, 34, 56);
  // Starts as a failure value, so a join that wrote no result could not be mistaken for success.
  uint64_t result = 1;
  ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(app.delivered.load(), 2);
  EXPECT_EQ(app.deliveredOn.load(), &record(thread));
  // One finger in slot 0 raises two events, the touch and then button 0, with the same position
  // and pressure.
  EXPECT_EQ(app.seen, (std::vector<Seen>{touch(0, 1, 12, 34, 56), button(0, 1, 12, 34, 56)}));
  EXPECT_EQ(deliver(), std::vector<Seen>{}) << "nothing for the test's own thread";
}

// Each registered thread hears every touch, in the order the touches came, inside its
// own yield only: the test's thread and an application thread register the touch event;
// two fingers go down and up.
struct TouchHearer {
  // The owning thread sets inYield around its yield, and the callback counts into outsideAYield
  // whenever it runs while inYield is 0. One run at the wrong moment thus remains visible at the
  // end.
  std::atomic<int> ready{0}, heard{0}, outsideAYield{0}, inYield{0};
  std::atomic<_qmoThread*> heardOn{nullptr};
  std::mutex lock;
  std::vector<Seen> seen;
};

int32_t hearTouch(void* data, void* user) {
  auto* h = static_cast<TouchHearer*>(user);
  const auto* w = static_cast<const int32_t*>(data);
  // Checked before anything is recorded, while the flag still describes the moment of the call.
  if (h->inYield.load() == 0) h->outsideAYield.fetch_add(1);
  {
    std::lock_guard<std::mutex> hold(h->lock);
    h->seen.push_back(touch(w[0], w[1], w[2], w[3], w[4]));
  }
  h->heardOn.store(qmoThreadGetCurrent_internal());
  // Counted after the record and the thread are stored, because both yield loops end as soon as
  // this reaches 4.
  h->heard.fetch_add(1);
  return 0;
}

uint64_t hearFourTouches(void* argument) {
  auto* h = static_cast<TouchHearer*>(argument);
  if (locked([&] { return qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, hearTouch, h); }) != QMO_SUCCESS) return 1;
  h->ready.store(1);
  // Raised directly before the yield and lowered directly after it, so a callback run by the
  // registration or the removal would be counted as outside.
  h->inYield.store(1);
  DeviceLoopTest::yieldUntil([h] { return h->heard.load() >= 4; });
  h->inYield.store(0);
  locked([] { return qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, hearTouch); });
  return 0;
}

TEST_F(PointerTest, EachRegisteredThreadHearsEveryTouchInOrderInsideItsYield) {
  TouchHearer mine, other;
  // This registration belongs to the test's own thread and the one in hearFourTouches to the
  // spawned thread. The same function is used with a different user pointer, which keeps the two
  // records apart.
  ASSERT_EQ(locked([&] { return qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, hearTouch, &mine); }), QMO_SUCCESS);
  const qmoThreadHandle thread = spawn(&hearFourTouches, &other);
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(eventually([&] { return other.ready.load() != 0; }));
  // Two fingers overlap and their pressures all differ, so a lost, repeated or swapped event
  // changes the recorded list.
  down(1, 10, 20, 100);
  down(2, 30, 40, 200);
  up(1, 11, 21, 300);
  up(2, 31, 41, 400);
  uint64_t result = 1;
  ASSERT_EQ(join(thread, &result), QMO_SUCCESS);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(mine.heard.load(), 0) << "queued: nothing runs before this thread yields";
  mine.inYield.store(1);
  yieldUntil([&] { return mine.heard.load() >= 4; });
  mine.inYield.store(0);
  // Finger 1 holds slot 0 and finger 2 slot 1 until each is lifted. Buttons are absent because
  // these hearers registered the touch event alone.
  const std::vector<Seen> expected = {touch(0, 1, 10, 20, 100), touch(1, 1, 30, 40, 200), touch(0, 0, 11, 21, 300),
                                      touch(1, 0, 31, 41, 400)};
  for (TouchHearer* h : {&mine, &other}) {
    SCOPED_TRACE(h == &mine ? "the test's thread" : "the application thread");
    EXPECT_EQ(h->seen, expected) << describe(h->seen);
    EXPECT_EQ(h->outsideAYield.load(), 0);
  }
  EXPECT_EQ(other.heardOn.load(), &record(thread));
  EXPECT_EQ(mine.heardOn.load(), qmoThreadGetCurrent_internal());
  // The registration points at mine, a local of this test, so it has to go before the test
  // returns.
  locked([] { return qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, hearTouch); });
}

TEST_F(PointerTest, StopRemovesRegistrationsOnlyWhenQuitting) {
  registerAll();
  qmoDeviceTerminate(QMO_MODULE_POINTER);
  // An ordinary stop keeps the registrations, so a program that stops and starts the module does
  // not have to register again.
  EXPECT_TRUE(qmoCallbacksIsRegistered(QMO_DEVICE_POINTER, 2, nullptr, nullptr));
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_POINTER), QMO_SUCCESS);
  // The module was started again so that this second stop takes down a running module; the quit
  // flag is the difference between the two stops.
  g_qmoDeviceGlobals.quitRequested.store(1);
  qmoDeviceTerminate(QMO_MODULE_POINTER);
  for (int32_t id = 0; id < 4; ++id) EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_POINTER, id, nullptr, nullptr));
}

// The UI thread reports touches while the application polls and takes its events.
TEST_F(PointerTest, PollingWhileTouchesArrive) {
  registerAll();
  std::atomic<bool> done{false};
  std::thread ui([&] {
    for (int i = 0; i < 3000; ++i) {
      // Three OS touch ids take turns, so up to three slots are in use while the other thread
      // reads slots 1 and 2.
      const uint64_t id = uint64_t(i % 3);
      qmoPointerSetTouchState(id, 1, i % 640, i % 960, i);
      qmoPointerSetPos(i % 600, i % 900, id, i);
      // Even turns lift the touch they have just reported. Odd turns leave it down, so an id can
      // be reported as pressed again without a release in between.
      if (i % 2 == 0) qmoPointerSetTouchState(id, 0, 1, 1, -1);
      if (i % 500 == 0) qmoPointerSetReleasedAll();
    }
    // Lifts whatever the odd turns left down. The lookups at the end of the test depend on this.
    qmoPointerSetReleasedAll();
    done.store(true);
  });
  size_t events = 0;
  // The values read in this loop are not compared, because they depend on timing. The loop exists
  // to run the polls and the delivery at the same time as the reports.
  while (!done.load()) {
    ASSERT_EQ(update(), QMO_SUCCESS);
    qmoPointerGetX();
    qmoPointerGetTouchState(1);
    qmoPointerGetTouchPressure(2);
    events += deliver().size();
  }
  // The join comes before the last delivery, so no report can be queued after it and the count is
  // complete.
  ui.join();
  events += deliver().size();
  // There are 3000 turns, so this asks for more than one event per turn on average, which a queue
  // that dropped events in bulk would not reach.
  EXPECT_GT(events, 3000u);
  for (uint64_t id = 0; id < 3; ++id) EXPECT_EQ(qmoPointerMapOSTouchID(id, 0), -1) << id;
}

}  // namespace
// The registrations answer alike while the module runs and while it is off, a removal
// of NULL included.
TEST_F(PointerTest, TheRegistrationsAnswerAlikeOnAndOff) {
  // Id 4 is the highest one the pointer takes and 5 the first it refuses. The stop is handed over
  // as a function so that the helper can compare the answers before and after it.
  quillon::test::expectRegistrationAnswers(&qmoPointerRegister, &qmoPointerUnRegister, 4, 5, &qmoPointerGetError,
                                           [] { qmoDeviceTerminate(QMO_MODULE_POINTER); });
}

// The ids at their edges: a negative one is refused, and a removal with id -1 removes all.
TEST_F(PointerTest, RegistrationIdsAtTheirEdges) {
  quillon::test::expectRegistrationIdEdges(&qmoPointerRegister, &qmoPointerUnRegister, 4, &qmoPointerGetError, true);
  static const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  // The id -1 has a meaning for a removal only. As a registration it is refused like any other
  // negative number.
  for (const int32_t id : {-1, INT32_MIN}) {
    EXPECT_EQ(qmoPointerRegister(id, fn, nullptr), QMO_FAILURE) << id;
    EXPECT_EQ(qmoPointerGetError(), QMO_ERR_PARAM) << id;
  }
}

}  // namespace quillon::test

namespace quillon::test {
namespace {

// What qmoPointerGetInt and qmoPointerSetInt answer for one property, without force touch.
struct PropertyAnswer {
  int32_t property;
  Outcome get;       // qmoPointerGetInt while the module runs
  Outcome set;       // qmoPointerSetInt (property, 1)
  Outcome setMinus;  // qmoPointerSetInt (property, -1)
};

// Every property number from -1 to 17 and the extremes, read and set, while the module
// runs and again while it is off: the same answers and codes but QMO_POINTER_AVAILABLE's
// value. A read of a set-only property (5-12), a set of one that is not settable and a
// number not known are QMO_ERR_PARAM; the threshold (14) without force touch is
// QMO_ERR_NOT_INITIALISED, read or set.
TEST_F(PointerTest, EveryPropertyReadAndSetAnswersAlikeOnAndOff) {
  // A refused read answers -1 and a refused set answers 1, both with the same code, so the two
  // need separate outcomes.
  const Outcome param{-1, QMO_ERR_PARAM}, refused{1, QMO_ERR_PARAM}, taken{0, 0};
  std::vector<PropertyAnswer> table = {
      {-1, param, refused, refused},
      {INT32_MIN, param, refused, refused},
      {INT32_MAX, param, refused, refused},
      {0, {1, 0}, refused, refused},
      {1, {0, 0}, refused, refused},
      {2, {2, 0}, refused, refused},
      {3, {2, 0}, refused, refused},
      {4, {1, 0}, refused, refused},
      {13, {0, 0}, refused, refused},
      {14, {-1, QMO_ERR_NOT_INITIALISED}, {1, QMO_ERR_NOT_INITIALISED}, {1, QMO_ERR_NOT_INITIALISED}},
      {15, {-1, 0}, refused, refused},
      {16, {-1, 0}, refused, refused},
      {17, param, refused, refused},
  };
  // Adds the eight properties from 5 to 12. They take both 1 and -1, including the divisors and
  // sizes, so the setter does not check their range.
  for (int32_t p = QMO_POINTER_AREA_ENABLE; p <= QMO_POINTER_AREA_HEIGHT_DIVISOR; ++p)
    table.push_back({p, param, taken, taken});
  // The running module is tried first because the stop is not undone. Values set in the first pass
  // cannot alter the second, since properties 5 to 12 cannot be read back.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "module on" : "module off");
    if (!on) qmoDeviceTerminate(QMO_MODULE_POINTER);
    for (const PropertyAnswer& a : table) {
      // A copy is changed so that the table row itself stays as written.
      Outcome get = a.get;
      if (a.property == QMO_POINTER_AVAILABLE && !on) get.result = 0;
      EXPECT_EQ(outcome([&] { return qmoPointerGetInt(a.property); }), get) << "get " << a.property;
      EXPECT_EQ(outcome([&] { return qmoPointerSetInt(a.property, 1); }), a.set) << "set " << a.property;
      EXPECT_EQ(outcome([&] { return qmoPointerSetInt(a.property, -1); }), a.setMinus) << "set -1 " << a.property;
    }
  }
}

// The code is the calling thread's, and reading it clears it: one recorded here is not
// seen on another application thread, and reads 0 the second time.
TEST_F(PointerTest, TheCodeIsTheCallingThreadsAndIsClearedWhenRead) {
  qmoPointerGetError();
  // Leaves an unread QMO_ERR_PARAM on this thread while the other thread asks for its own code.
  EXPECT_EQ(qmoPointerGetInt(99), -1);
  const auto body = [](void* seen) noexcept -> uint64_t {
    *static_cast<int32_t*>(seen) = locked([] { return qmoPointerGetError(); });
    return 0;
  };
  // The value -1 would remain if the thread had not written its answer, which keeps that case
  // apart from a true 0.
  int32_t seen = -1;
  const qmoThreadHandle thread = spawn(body, &seen);
  ASSERT_NE(thread, 0u);
  ASSERT_EQ(join(thread), QMO_SUCCESS);
  EXPECT_EQ(seen, 0) << "another thread's code";
  // Read after the join, so this also shows that the other thread's read did not clear the code
  // held here.
  EXPECT_EQ(qmoPointerGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoPointerGetError(), 0) << "cleared";
}

// A removal with id -1 takes every function this thread registered, at every id, whatever
// function it names.
TEST_F(PointerTest, ARemovalWithIdMinusOneTakesEveryFunctionAtEveryId) {
  static const qmoCallback fns[] = {[](void*, void*) -> int32_t { return 0; }, [](void*, void*) -> int32_t { return 1; },
                                    [](void*, void*) -> int32_t { return 2; }};
  // Two different functions under the same id are both accepted; a duplicate means the same
  // function again. This makes ten registrations over ids 0 to 4.
  for (int32_t id = 0; id <= QMO_POINTER_CALLBACK_RESERVED; ++id)
    for (const qmoCallback fn : {fns[0], fns[1]})
      ASSERT_EQ(locked([&] { return qmoPointerRegister(id, fn, nullptr); }), QMO_SUCCESS) << id;
  // The function fns[2] was not registered anywhere. A removal that compared functions would find
  // nothing, yet this one succeeds and empties all the ids.
  EXPECT_EQ(outcome([] { return locked([] { return qmoPointerUnRegister(-1, fns[2]); }); }), (Outcome{0, 0}));
  for (int32_t id = 0; id <= QMO_POINTER_CALLBACK_RESERVED; ++id)
    EXPECT_FALSE(qmoCallbacksIsRegistered(QMO_DEVICE_POINTER, id, nullptr, nullptr)) << id;
}

// Id 4 is taken but no input raises it: touches down, moved and up in several slots, a
// second down report, every button pressed and released, and the release of everything.
std::atomic<int> gReservedHeard{0};
TEST_F(PointerTest, TheReservedIdIsNeverRaised) {
  // The counter lives outside the test and keeps its value when the test is repeated in the same
  // process.
  gReservedHeard.store(0);
  ASSERT_EQ(locked([] {
              // The callback has no captures, since it must convert to a plain function pointer;
              // hence the counter at namespace scope.
              return qmoPointerRegister(QMO_POINTER_CALLBACK_RESERVED, [](void*, void*) -> int32_t {
                gReservedHeard.fetch_add(1);
                return 0;
              }, nullptr);
            }),
            QMO_SUCCESS);
  registerAll();
  down(1, 10, 20, 100);
  down(1, 10, 20, 100);
  down(2, 30, 40);
  move(1, 50, 60, 200);
  move(2, 70, 80);
  // A position without a touch, so that plain pointer movement is among the inputs tried.
  onUI([] { qmoPointerSetPos(5, 5, QMO_POINTER_NO_TOUCH, -1); });
  ASSERT_EQ(update(), QMO_SUCCESS);
  onUI([] {
    for (uint32_t b = 0; b < QMO_POINTER_BUTTONS; ++b) {
      qmoPointerSetButtonState(b, 1, 3, 4);
      qmoPointerSetButtonState(b, 0, 3, 4);
    }
    qmoPointerSetReleasedAll();
  });
  // Both touches were already lifted by the release of everything, so these are releases of
  // touches no longer down.
  up(2, 30, 40);
  up(1, 50, 60);
  // Queued callbacks run during this delivery, so the counter is checked after it. A non-empty
  // result shows that the input did arrive and that a count of 0 means something.
  EXPECT_FALSE(deliver().empty()) << "the other ids heard the input";
  EXPECT_EQ(gReservedHeard.load(), 0);
}

// A touch's record says 1 for down and 0 for up whatever the pressed value reported (a
// begun touch's tap count).
TEST_F(PointerTest, ATouchRecordSaysOneOrZeroWhateverThePressedValue) {
  registerAll();
  // The last two values are negative when read as int32_t, and 2 and 3 are neither 0 nor 1, so a
  // record that copied the reported value would fail.
  for (const uint32_t pressed : {1u, 2u, 3u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(pressed);
    onUI([=] { qmoPointerSetTouchState(9, pressed, 10, 20, -1); });
    // Frees slot 0 for the next value and supplies the two release records, whose state has to be
    // 0.
    up(9, 10, 20);
    EXPECT_EQ(deliver(), (std::vector<Seen>{touch(0, 1, 10, 20, -1), button(0, 1, 10, 20, -1), touch(0, 0, 10, 20, -1),
                                            button(0, 0, 10, 20, -1)}));
  }
}

}  // namespace
}  // namespace quillon::test
