// The pointer module started over the device loop's test bed (the test's thread is
// the main application thread), a native surface of a chosen size and rotation, the
// pointer's events recorded as the application receives them, and the keyboard
// started, with the device keys the emulation presses recorded from its key events.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/seam/seams.h"
#include "core/surface/surface.h"
#include "input/keyboard/keyboard.h"
#include "input/pointer/pointer.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

// One delivered event: its callback id and its record's words.
struct Seen {
  int32_t id;
  std::vector<int32_t> words;
  bool operator==(const Seen&) const = default;
};

inline std::string describe(const std::vector<Seen>& events) {
  std::string s;
  for (const Seen& e : events) {
    s += "{" + std::to_string(e.id) + ":";
    for (int32_t w : e.words) s += " " + std::to_string(w);
    s += "} ";
  }
  return s;
}

class PointerTest : public DeviceLoopTest {
 protected:
  void SetUp() override {
    DeviceLoopTest::SetUp();
    if (HasFatalFailure()) return;
    screen(640, 960, 0);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_POINTER | QMO_MODULE_KEYBOARD), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_POINTER));
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_KEYBOARD));
    clearSeen();
    keys().clear();
    ASSERT_EQ(locked([] { return qmoKeyboardRegister(QMO_KEYBOARD_CALLBACK_KEY, &recordKey, nullptr); }),
              QMO_SUCCESS);
  }
  void TearDown() override {
    locked([] { return qmoKeyboardUnRegister(QMO_KEYBOARD_CALLBACK_KEY, &recordKey); });
    qmoDeviceTerminate(QMO_MODULE_KEYBOARD);
    DeviceLoopTest::TearDown();
    screen(0, 0, 0);
  }

  // The native surface W x H pixels; the application surface turned by the rotation.
  static void screen(uint32_t w, uint32_t h, uint32_t rotation) {
    qmoSurfaceGlobals& s = g_qmoSurfaceGlobals;
    s.native.width = w;
    s.native.height = h;
    s.rotation = rotation;
    s.blitDirection = rotation;
    s.app.width = rotation % 2 != 0 ? h : w;
    s.app.height = rotation % 2 != 0 ? w : h;
  }
  // Starts the module again (after a configuration change).
  static void restart() {
    qmoDeviceTerminate(QMO_MODULE_POINTER);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_POINTER), QMO_SUCCESS);
  }
  // Runs f on a thread of its own, as the UI thread's touch handlers do.
  static void onUI(const std::function<void()>& f) {
    std::thread ui(f);
    ui.join();
  }
  static void down(uint64_t id, int32_t x, int32_t y, int32_t pressure = -1) {
    onUI([=] { qmoPointerSetTouchState(id, 1, x, y, pressure); });
  }
  static void up(uint64_t id, int32_t x, int32_t y, int32_t pressure = -1) {
    onUI([=] { qmoPointerSetTouchState(id, 0, x, y, pressure); });
  }
  static void move(uint64_t id, int32_t x, int32_t y, int32_t pressure = -1) {
    onUI([=] { qmoPointerSetPos(x, y, id, pressure); });
  }
  static qmoResult update() { return locked([] { return qmoPointerUpdate(); }); }

  // ---- Events --------------------------------------------------------------------

  static std::mutex& seenLock() {
    static std::mutex m;
    return m;
  }
  static std::vector<Seen>& seenList() {
    static std::vector<Seen> v;
    return v;
  }
  static std::vector<std::string>& keys() {
    static std::vector<std::string> v;
    return v;
  }
  static void clearSeen() {
    std::lock_guard<std::mutex> hold(seenLock());
    seenList().clear();
  }
  static int32_t recordEvent(void* data, void* user) {
    const auto id = int32_t(reinterpret_cast<intptr_t>(user));
    static constexpr uint32_t kWords[] = {5, 3, 5, 4};
    std::vector<int32_t> words(kWords[id]);
    std::memcpy(words.data(), data, words.size() * sizeof(int32_t));
    std::lock_guard<std::mutex> hold(seenLock());
    seenList().push_back({id, std::move(words)});
    return 0;
  }
  // Registers the calling thread for event ids 0-3.
  static void registerAll() {
    for (intptr_t id = 0; id < 4; ++id)
      ASSERT_EQ(locked([&] { return qmoPointerRegister(int32_t(id), &recordEvent, reinterpret_cast<void*>(id)); }),
                QMO_SUCCESS);
  }
  // Delivers what is queued for the calling thread and takes what arrived.
  static std::vector<Seen> deliver() {
    locked([] {
      qmoCallbacksDispatch();
      return 0;
    });
    std::lock_guard<std::mutex> hold(seenLock());
    std::vector<Seen> taken;
    taken.swap(seenList());
    return taken;
  }
  // A device key's event (abstract keys follow their device keys and are left out).
  static int32_t recordKey(void* data, void*) {
    qmoKeyboardEvent e;
    std::memcpy(&e, data, sizeof e);
    if (e.key >= uint32_t(QMO_KEY_ABS_FIRST) && e.key <= uint32_t(QMO_KEY_ABS_LAST)) return 0;
    std::lock_guard<std::mutex> hold(seenLock());
    // The record says 1 for down and 0 for up; any other value shows as "?".
    keys().push_back((e.pressed == 1 ? "+" : e.pressed == 0 ? "-" : "?") + std::to_string(e.key));
    return 0;
  }
  static std::vector<std::string> takeKeys() {
    locked([] {
      qmoCallbacksDispatch();
      return 0;
    });
    std::lock_guard<std::mutex> hold(seenLock());
    std::vector<std::string> taken;
    taken.swap(keys());
    return taken;
  }
};

// Event records as the application sees them.
inline Seen button(int32_t b, int32_t pressed, int32_t x, int32_t y, int32_t pressure) {
  return {QMO_POINTER_CALLBACK_BUTTON, {b, pressed, x, y, pressure}};
}
inline Seen motion(int32_t x, int32_t y, int32_t pressure) { return {QMO_POINTER_CALLBACK_MOTION, {x, y, pressure}}; }
inline Seen touch(int32_t slot, int32_t pressed, int32_t x, int32_t y, int32_t pressure) {
  return {QMO_POINTER_CALLBACK_TOUCH, {slot, pressed, x, y, pressure}};
}
inline Seen touchMotion(int32_t slot, int32_t x, int32_t y, int32_t pressure) {
  return {QMO_POINTER_CALLBACK_TOUCH_MOTION, {slot, x, y, pressure}};
}

}  // namespace quillon::test
