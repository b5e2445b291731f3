// The keyboard started over the device loop's test bed (the test's thread is the main
// application thread), with its key and character events recorded as the application
// receives them: "+8" / "-8" for a key, "c97" for a character.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/callbacks/callbacks.h"
#include "input/keyboard/keyboard.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

class KeyboardTest : public DeviceLoopTest {
 protected:
  void SetUp() override {
    DeviceLoopTest::SetUp();
    if (HasFatalFailure()) return;
    start({});
  }
  void TearDown() override {
    stop();
    DeviceLoopTest::TearDown();
  }

  // Starts the module over these [QMO] settings and registers for its events.
  void start(std::initializer_list<ConfigSettings::Setting> settings) {
    config_ = std::make_unique<ConfigSettings>(settings);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_KEYBOARD), QMO_SUCCESS);
    events().clear();
    for (int32_t id : {QMO_KEYBOARD_CALLBACK_KEY, QMO_KEYBOARD_CALLBACK_CHAR})
      ASSERT_EQ(locked([id] { return qmoKeyboardRegister(id, recorder(id), nullptr); }), QMO_SUCCESS);
  }
  void stop() {
    for (int32_t id : {QMO_KEYBOARD_CALLBACK_KEY, QMO_KEYBOARD_CALLBACK_CHAR})
      locked([id] { return qmoKeyboardUnRegister(id, recorder(id)); });
    qmoDeviceTerminate(QMO_MODULE_KEYBOARD);
    config_.reset();
    g_qmoDeviceGlobals.keyboardLayout[0] = g_qmoDeviceGlobals.keyboardLayout[1] = 0;
  }
  void restart(std::initializer_list<ConfigSettings::Setting> settings) {
    stop();
    start(settings);
  }

  // Runs f on a thread of its own, as the UI thread's key input does.
  static void onUI(const std::function<void()>& f) {
    std::thread ui(f);
    ui.join();
  }
  static void key(int32_t k, uint32_t pressed) {
    onUI([=] { qmoKeyboardSetKeyState(k, pressed); });
  }
  static void update() { ASSERT_EQ(locked([] { return qmoKeyboardUpdate(); }), QMO_SUCCESS); }

  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& events() {
    static std::vector<std::string> v;
    return v;
  }
  static int32_t recordKey(void* data, void*) {
    qmoKeyboardEvent k;
    std::memcpy(&k, data, sizeof k);
    std::lock_guard<std::mutex> hold(lock());
    // The record says 1 for down and 0 for up; any other value shows as "?".
    events().push_back((k.pressed == 1 ? "+" : k.pressed == 0 ? "-" : "?") + std::to_string(k.key));
    return 0;
  }
  static int32_t recordChar(void* data, void*) {
    uint16_t c;
    std::memcpy(&c, data, sizeof c);
    std::lock_guard<std::mutex> hold(lock());
    events().push_back("c" + std::to_string(c));
    return 0;
  }
  static qmoCallback recorder(int32_t id) { return id == QMO_KEYBOARD_CALLBACK_KEY ? &recordKey : &recordChar; }
  // Delivers what is queued for this thread and takes what arrived.
  static std::vector<std::string> delivered() {
    locked([] {
      qmoCallbacksDispatch();
      return 0;
    });
    std::lock_guard<std::mutex> hold(lock());
    std::vector<std::string> taken;
    taken.swap(events());
    return taken;
  }

 private:
  std::unique_ptr<ConfigSettings> config_;
};

}  // namespace quillon::test
