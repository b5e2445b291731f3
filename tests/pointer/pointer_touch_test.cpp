// Touches: slots, states, events, the release of everything and the key emulation.
#include <gtest/gtest.h>

#include "tests/pointer/pointer_fixture.h"

namespace quillon::test {
namespace {

// Looks an id up without touching it down; the tests read -1 as "this touch holds no slot".
int32_t slotOf(uint64_t id) { return qmoPointerMapOSTouchID(id, 0); }

// The touches run on a separate thread while the events queue for the registered test thread, so
// each deliver() returns just what was raised since the one before. A slot 0 touch raises its
// touch event first and then the matching button 0 event.
TEST_F(PointerTest, FingersTakeTheFirstFreeSlot) {
  registerAll();
  down(0xA1, 10, 20);
  down(0xA2, 30, 40);
  EXPECT_EQ(slotOf(0xA1), 0);
  EXPECT_EQ(slotOf(0xA2), 1);
  EXPECT_EQ(deliver(), (std::vector<Seen>{touch(0, 1, 10, 20, -1), button(0, 1, 10, 20, -1), touch(1, 1, 30, 40, -1)}))
      << "only the first slot drives button 0";
  up(0xA1, 11, 21);
  EXPECT_EQ(slotOf(0xA1), -1);
  down(0xA3, 50, 60);
  EXPECT_EQ(slotOf(0xA3), 0) << "a third finger takes the freed slot 0";
  EXPECT_EQ(slotOf(0xA2), 1);
  EXPECT_EQ(deliver(), (std::vector<Seen>{touch(0, 0, 11, 21, -1), button(0, 0, 11, 21, -1), touch(0, 1, 50, 60, -1),
                                          button(0, 1, 50, 60, -1)}));
  EXPECT_EQ(qmoPointerMapOSTouchID(QMO_POINTER_NO_TOUCH, 1), -1) << "all ones is never a touch";
}

TEST_F(PointerTest, TheEleventhFingerReleasesEverythingAndTakesSlotZero) {
  registerAll();
  // Ids 100 to 109 take slots 0 to 9 in order, which leaves no free slot for the next finger.
  for (uint64_t f = 0; f < 10; ++f) down(100 + f, 10 + int32_t(f), 5);
  for (uint64_t f = 0; f < 10; ++f) EXPECT_EQ(slotOf(100 + f), int32_t(f));
  // With this update the ten touches count as held. Without it slots 1 to 9 would read 6 (pressed
  // and released in one frame) after the release instead of 4. The deliver() that follows drops
  // the ten presses from the expected list.
  ASSERT_EQ(update(), QMO_SUCCESS);
  deliver();
  down(200, 5, 6);
  EXPECT_EQ(slotOf(200), 0);
  for (uint64_t f = 0; f < 10; ++f) EXPECT_EQ(slotOf(100 + f), -1) << f;
  // Button 0 goes up twice: first with the primary pointer's return to the origin, carrying
  // pressure 0, then again behind slot 0's touch event, carrying -1. The remaining slots follow in
  // rising order, and the new finger's press comes last.
  std::vector<Seen> expected = {motion(0, 0, -1), button(0, 0, 0, 0, 0), touch(0, 0, 0, 0, -1),
                                button(0, 0, 0, 0, -1)};
  for (int32_t s = 1; s < 10; ++s) expected.push_back(touch(s, 0, 0, 0, -1));
  expected.push_back(touch(0, 1, 5, 6, -1));
  expected.push_back(button(0, 1, 5, 6, -1));
  EXPECT_EQ(deliver(), expected) << describe(expected);
  ASSERT_EQ(update(), QMO_SUCCESS);
  EXPECT_EQ(qmoPointerGetState(0), 7) << "released and pressed again since the last update";
  for (uint32_t s = 1; s < 10; ++s) EXPECT_EQ(qmoPointerGetTouchState(s), 4) << s;
}

TEST_F(PointerTest, NonZeroTouchIdsLeaveSlotZeroAndTheButtonAlone) {
  ConfigSettings settings{{"PointNonZeroTouchIds", "1"}};
  restart();
  registerAll();
  EXPECT_EQ(qmoPointerGetX(), 0);
  down(1, 100, 200);
  EXPECT_EQ(slotOf(1), 1);
  EXPECT_EQ(deliver(), (std::vector<Seen>{touch(1, 1, 100, 200, -1)}));
  // No update has run since the restart, when a slot 0 touch would already show in the polled
  // position; the 0 proves that slot 1 does not move the primary pointer.
  EXPECT_EQ(qmoPointerGetX(), 0);
  ASSERT_EQ(update(), QMO_SUCCESS);
  EXPECT_EQ(qmoPointerGetX(), 0);
  EXPECT_EQ(qmoPointerGetState(0), 0);
  EXPECT_EQ(qmoPointerGetTouchState(1), 3);
  EXPECT_EQ(qmoPointerGetTouchX(1), 100);
  // Finger 1 still holds slot 1, so these eight fill slots 2 to 9. With slot 0 left out, nine
  // fingers are the limit, and one more releases them all and takes the first usable slot, 1.
  for (uint64_t f = 2; f <= 9; ++f) down(f, 0, 0);
  down(10, 7, 8);  // the tenth finger finds no slot
  EXPECT_EQ(slotOf(10), 1);
  for (uint64_t f = 1; f <= 9; ++f) EXPECT_EQ(slotOf(f), -1) << f;
}

// With PointNonZeroTouchIds no touch takes slot 0, so none plays the keypad: a tap
// and a drag press no key.
TEST_F(PointerTest, NonZeroTouchIdsPressNoKeys) {
  // No callback is registered and nothing is polled here, because either would end the key
  // emulation by itself and an empty key list would then prove nothing about the setting.
  ConfigSettings settings{{"PointNonZeroTouchIds", "1"}};
  restart();
  down(1, 320, 480);
  up(1, 320, 480);
  // The drag goes 50 pixels right, far past the 11 that would hold key 11 if the finger had slot
  // 0.
  down(2, 100, 100);
  move(2, 150, 100);
  up(2, 150, 100);
  EXPECT_EQ(takeKeys(), std::vector<std::string>{});
}

// PointNonZeroTouchIds is on for every value the configuration reads as on (true, on,
// or a number whose low byte is not 0): the first finger then takes slot 1.
TEST_F(PointerTest, NonZeroTouchIdsTakeEveryOnValue) {
  struct ValueCase {
    const char* value;
    int32_t firstSlot;
  };
  // "256" is 0x100, whose low byte is 0, so it reads as off although the number is not zero; "-1"
  // has the low byte 0xFF and reads as on.
  const ValueCase cases[] = {{"1", 1}, {"2", 1}, {"-1", 1}, {"true", 1}, {"on", 1},
                             {"0", 0}, {"256", 0}, {"false", 0}, {"off", 0}};
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.value);
    ConfigSettings settings{{"PointNonZeroTouchIds", c.value}};
    restart();
    down(1, 10, 20);
    EXPECT_EQ(slotOf(1), c.firstSlot);
    up(1, 10, 20);
  }
}

// The expected states add up from three bits: 1 for down now, 2 for pressed and 4 for released
// since the last update. A tap between two updates is therefore 2 + 4 = 6, and a release followed
// by a new press is 1 + 2 + 4 = 7.
struct StateCase {
  const char* name;
  std::vector<const char*> steps;  // d down, u up, U update
  int32_t button0;                 // the state after the steps and an update
  int32_t afterNextUpdate;
};

TEST_F(PointerTest, StatesBetweenUpdates) {
  const StateCase cases[] = {
      {"press", {"d"}, 3, 1},
      {"tap", {"d", "u"}, 6, 0},
      {"held", {"d", "U"}, 1, 1},
      {"release", {"d", "U", "u"}, 4, 0},
      {"release and press again", {"d", "U", "u", "d"}, 7, 1},
      {"second down report", {"d", "U", "d"}, 1, 1},
      {"up without down", {"u"}, 0, 0},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting again for each case keeps a finger left down, as in "press" or "held", from leaking
    // into the next one.
    restart();
    for (const char* step : c.steps) {
      if (step[0] == 'd') down(7, 1, 1);
      if (step[0] == 'u') up(7, 1, 1);
      if (step[0] == 'U') {
        ASSERT_EQ(update(), QMO_SUCCESS);
      }
    }
    ASSERT_EQ(update(), QMO_SUCCESS);
    EXPECT_EQ(qmoPointerGetState(0), c.button0);
    EXPECT_EQ(qmoPointerGetTouchState(0), c.button0) << "slot 0 reads button 0";
    // An update with no input before it clears the pressed and released bits and keeps the down
    // bit: 3 becomes 1, 6 becomes 0 and 7 becomes 1.
    ASSERT_EQ(update(), QMO_SUCCESS);
    EXPECT_EQ(qmoPointerGetState(0), c.afterNextUpdate);
  }
}

TEST_F(PointerTest, SecondDownReportRaisesATouchEventButNoButtonEvent) {
  registerAll();
  down(7, 1, 2);
  deliver();
  // Finger 7 keeps slot 0, so its new position is reported, but button 0 is already down and does
  // not press again.
  down(7, 3, 4);
  EXPECT_EQ(deliver(), (std::vector<Seen>{touch(0, 1, 3, 4, -1)}));
  up(8, 0, 0);
  EXPECT_EQ(deliver(), std::vector<Seen>{}) << "a touch that holds no slot going up";
}

TEST_F(PointerTest, MovesRaiseTouchMotionAndPrimaryMotion) {
  registerAll();
  down(1, 10, 10);
  down(2, 50, 50);
  deliver();
  move(1, 12, 13, 7);
  move(2, 52, 53);
  move(2, 52, 53);          // unchanged: no touch motion
  move(1, 12, 13, 7);       // unchanged, but slot 0 still moves the primary pointer
  move(3, 1, 1);            // holds no slot
  move(1, -5, 14);          // negative coordinates become 0
  EXPECT_EQ(deliver(), (std::vector<Seen>{touchMotion(0, 12, 13, 7), motion(12, 13, 7), touchMotion(1, 52, 53, -1),
                                          motion(12, 13, 7), touchMotion(0, 0, 14, -1), motion(0, 14, -1)}));
  // The last move left the primary pointer at (0, 14), so this one raises nothing. The check for
  // an unchanged position applies here, unlike for a move that comes through slot 0.
  move(QMO_POINTER_NO_TOUCH, 0, 14);  // the primary pointer without a touch, unchanged
  move(QMO_POINTER_NO_TOUCH, 30, 31);
  EXPECT_EQ(deliver(), (std::vector<Seen>{motion(30, 31, -1)}));
  EXPECT_EQ(qmoPointerGetTouchX(1), 0) << "the frame values wait for the update";
  ASSERT_EQ(update(), QMO_SUCCESS);
  // The update takes the latest primary position, (30, 31) from the move without a touch, and not
  // finger 1's (0, 14).
  EXPECT_EQ(qmoPointerGetX(), 30);
  EXPECT_EQ(qmoPointerGetY(), 31);
  EXPECT_EQ(qmoPointerGetTouchX(1), 52);
  EXPECT_EQ(qmoPointerGetTouchY(1), 53);
  EXPECT_EQ(qmoPointerGetTouchPressure(1), -1);
}

TEST_F(PointerTest, PollingFreezesThePrimaryPositionBetweenUpdates) {
  down(1, 10, 20, 300);
  // This direct write lasts only until the first update; from then on a move waits for the next
  // update before the getters show it.
  EXPECT_EQ(qmoPointerGetX(), 10) << "before the first update touches write the frame position";
  ASSERT_EQ(update(), QMO_SUCCESS);
  EXPECT_EQ(qmoPointerGetPressure(), 300);
  move(1, 40, 50, 400);
  EXPECT_EQ(qmoPointerGetX(), 10);
  EXPECT_EQ(qmoPointerGetY(), 20);
  ASSERT_EQ(update(), QMO_SUCCESS);
  EXPECT_EQ(qmoPointerGetX(), 40);
  EXPECT_EQ(qmoPointerGetTouchY(0), 50);
  EXPECT_EQ(qmoPointerGetTouchPressure(0), 400);
}

TEST_F(PointerTest, ReleaseEverythingAfterAnUpdateThatSawButtonZeroDown) {
  screen(640, 960, 1);  // the origin turns to (0, 639)
  registerAll();
  down(1, 100, 50);
  down(2, 200, 60);
  // This update records button 0 as down, which is what brings the primary motion and the extra
  // button event with pressure 0 ahead of the slots' releases.
  ASSERT_EQ(update(), QMO_SUCCESS);
  deliver();
  onUI([] { qmoPointerSetReleasedAll(); });
  EXPECT_EQ(deliver(), (std::vector<Seen>{motion(0, 639, -1), button(0, 0, 0, 639, 0), touch(0, 0, 0, 639, -1),
                                          button(0, 0, 0, 639, -1), touch(1, 0, 0, 639, -1)}));
  EXPECT_EQ(slotOf(1), -1);
  EXPECT_EQ(slotOf(2), -1);
  // Takes the release into the frame state, so button 0 no longer reads as down when everything is
  // released a second time.
  ASSERT_EQ(update(), QMO_SUCCESS);
  onUI([] { qmoPointerSetReleasedAll(); });
  EXPECT_EQ(deliver(), std::vector<Seen>{}) << "nothing left to release";
}

TEST_F(PointerTest, ButtonsThreeAndFourPressAgainWhileDown) {
  registerAll();
  // Button 1 ignores the second press and raises one event; button 3 raises one for each press.
  // The state reads 3 for both, since a repeated press adds no further bit.
  for (uint32_t b : {1u, 3u}) {
    onUI([=] {
      qmoPointerSetButtonState(b, 1, -1, -1);
      qmoPointerSetButtonState(b, 1, -1, -1);
    });
  }
  onUI([] { qmoPointerSetButtonState(6, 1, -1, -1); });  // there is no button 6
  EXPECT_EQ(deliver(), (std::vector<Seen>{button(1, 1, 0, 0, 0), button(3, 1, 0, 0, 0), button(3, 1, 0, 0, 0)}));
  ASSERT_EQ(update(), QMO_SUCCESS);
  EXPECT_EQ(qmoPointerGetState(1), 3);
  EXPECT_EQ(qmoPointerGetState(3), 3);
}

// ---- Key emulation ----------------------------------------------------------------

struct TapCase {
  int32_t x;
  int32_t y;
  // The device key's number in decimal, as recordKey writes it after the "+" or "-".
  const char* key;
};

// The cases sit on both sides of each edge: x 39 against 40, x 600 against 601, y 930 against 931.
// A tap outside the two corners, even inside the band, gives key 78.
TEST_F(PointerTest, TapsPressSoftKeysOrOk) {
  // 640 x 960: the soft-key band is y > 930; left x <= 39, right x > 600.
  const TapCase cases[] = {{20, 950, "73"}, {39, 931, "73"}, {620, 950, "72"}, {601, 959, "72"},
                           {40, 950, "78"}, {600, 950, "78"}, {20, 930, "78"}, {320, 480, "78"}};
  for (const TapCase& c : cases) {
    restart();
    down(1, c.x, c.y);
    // The key is chosen when the finger lifts: a touch that turns into a drag never sends it, so
    // pressing it at the touch down would be too early.
    up(1, c.x, c.y);
    EXPECT_EQ(takeKeys(), (std::vector<std::string>{std::string("+") + c.key, std::string("-") + c.key}))
        << c.x << "," << c.y;
  }
}

TEST_F(PointerTest, DragsHoldDirectionKeysAndSendNoTapKey) {
  down(1, 100, 100);
  // Distances count from where the finger went down, (100, 100), so x 111 is 11 pixels right and
  // presses key 11 at once.
  move(1, 111, 100);
  EXPECT_EQ(takeKeys(), (std::vector<std::string>{"+11"}));
  // Now y is 11 pixels up as well, so key 10 joins key 11, which stays held and is not reported
  // again.
  move(1, 111, 89);
  move(1, 111, 89);
  EXPECT_EQ(takeKeys(), (std::vector<std::string>{"+10"})) << "a held key is pressed once";
  // Back at the starting x the rightward distance is 0, so key 11 is released while key 10 stays
  // held until the finger lifts.
  move(1, 100, 89);
  EXPECT_EQ(takeKeys(), (std::vector<std::string>{"-11"}));
  up(1, 100, 89);
  EXPECT_EQ(takeKeys(), (std::vector<std::string>{"-10"}));
  down(2, 100, 100);
  move(2, 90, 111);
  up(2, 90, 111);
  EXPECT_EQ(takeKeys(), (std::vector<std::string>{"+12", "-12"})) << "10 pixels left are not a drag, 11 down are";
}

// Each direction at its edge: 10 pixels is a tap (QMO_KEY_OK), 11 holds the arrow key;
// each way is measured alone.
TEST_F(PointerTest, EachDirectionIsADragFromElevenPixels) {
  const struct {
    int32_t dx, dy;
    const char* key;
  } cases[] = {{10, 0, "78"}, {11, 0, "11"}, {-10, 0, "78"}, {-11, 0, "9"},
               {0, 10, "78"}, {0, 11, "12"}, {0, -10, "78"}, {0, -11, "10"},
               {10, 10, "78"}, {-10, -10, "78"}};  // 14 pixels away on the diagonal: still a tap
  for (const auto& c : cases) {
    restart();
    down(1, 300, 300);
    move(1, 300 + c.dx, 300 + c.dy);
    up(1, 300 + c.dx, 300 + c.dy);
    // One pair fits both outcomes: a drag presses its arrow on the move and releases it on the
    // lift, a tap sends both on the lift.
    EXPECT_EQ(takeKeys(), (std::vector<std::string>{std::string("+") + c.key, std::string("-") + c.key}))
        << c.dx << "," << c.dy;
  }
}

TEST_F(PointerTest, RegisteringOrPollingEndsTheEmulation) {
  const std::function<void()> enders[] = {
      [] { registerAll(); },
      [] { qmoPointerGetState(0); },
      [] { qmoPointerGetX(); },
      [] { qmoPointerGetY(); },
      [] { qmoPointerGetTouchX(0); },
      [] { qmoPointerGetTouchY(0); },
      [] { update(); },
      [] { qmoPointerGetState(9); },  // a button out of range
      // A refused registration, and one taken away again: the emulation stays off for the run.
      [] { EXPECT_EQ(locked([] { return qmoPointerRegister(-1, &recordEvent, nullptr); }), QMO_FAILURE); },
      [] { EXPECT_EQ(locked([] { return qmoPointerRegister(0, nullptr, nullptr); }), QMO_FAILURE); },
      [] {
        registerAll();
        ASSERT_EQ(locked([] { return qmoPointerUnRegister(-1, nullptr); }), QMO_SUCCESS);
      },
  };
  int i = 0;
  for (const auto& end : enders) {
    // A fresh start turns the emulation on again, so each entry is tried alone; the 90 pixel drag
    // after it would otherwise hold key 11.
    restart();
    end();
    down(1, 10, 10);
    move(1, 100, 10);
    up(1, 100, 10);
    EXPECT_EQ(takeKeys(), std::vector<std::string>{}) << i++;
    locked([] {
      qmoCallbacksUnRegisterDevice(QMO_DEVICE_POINTER, nullptr);
      return 0;
    });
  }
  // The counterpart to the loop: a tap still presses its key after these calls, which also shows
  // that a restart revives the emulation the entries above had ended.
  restart();
  qmoPointerGetTouchX(1);  // other slots, the touch states and the pressures do not end it
  qmoPointerGetTouchY(1);
  qmoPointerGetPressure();
  qmoPointerGetTouchPressure(0);
  qmoPointerGetTouchState(0);
  qmoPointerGetTouchState(1);
  qmoPointerGetInt(QMO_POINTER_AVAILABLE);
  down(1, 10, 10);
  up(1, 10, 10);
  EXPECT_EQ(takeKeys(), (std::vector<std::string>{"+78", "-78"}));
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// Only the calls pointer_numbers.h names end the key emulation: each other entry of
// pointer.h, called alone after a start, leaves a tap pressing QMO_KEY_OK.
TEST_F(PointerTest, NoOtherEntryEndsTheEmulation) {
  // Static, so the lambdas below can name it without capturing it.
  static const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
  // Some calls are deliberately out of range, such as parameter 99 and slot 10, or take away a
  // callback that was not registered; even these must leave the emulation on.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"UnRegister", [] { locked([] { return qmoPointerUnRegister(0, fn); }); }},
      {"UnRegister -1", [] { locked([] { return qmoPointerUnRegister(-1, nullptr); }); }},
      {"GetInt", [] { qmoPointerGetInt(QMO_POINTER_AVAILABLE); qmoPointerGetInt(99); }},
      {"SetInt", [] { qmoPointerSetInt(QMO_POINTER_AREA_X, 0); qmoPointerSetInt(99, 0); }},
      {"GetError", [] { qmoPointerGetError(); qmoPointerGetErrorString(); }},
      {"GetPressure", [] { qmoPointerGetPressure(); }},
      {"GetTouchState 0-10", [] { for (uint32_t s = 0; s <= 10; ++s) qmoPointerGetTouchState(s); }},
      {"GetTouchPressure 0-10", [] { for (uint32_t s = 0; s <= 10; ++s) qmoPointerGetTouchPressure(s); }},
      {"GetTouchX and Y 1-10", [] {
         // Starts at 1 because reading X or Y of slot 0 does end the emulation.
         for (uint32_t s = 1; s <= 10; ++s) {
           qmoPointerGetTouchX(s);
           qmoPointerGetTouchY(s);
         }
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    restart();
    call();
    // The middle of the surface, clear of the soft-key corners, so the tap can only give key 78.
    down(1, 320, 480);
    up(1, 320, 480);
    EXPECT_EQ(takeKeys(), (std::vector<std::string>{"+78", "-78"}));
  }
}

}  // namespace
}  // namespace quillon::test
