// The add-on extensions' test bed: the test's thread is the main application thread,
// which calls the extension entries under the global lock and collects their events at
// its yield; a UI thread serves the run-on-OS requests and runs the main queue, with a
// key window whose root view controller the extension kit hands out; every present and
// dismiss is recorded. Threads meet at gates (UI tasks run to their end before the
// test goes on); the device's OS version, machine name and orientation lock are
// settable (the lock is put back after the test), and the application events of
// device 200 can be raised.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "core/callbacks/callbacks.h"
#include "core/device/device.h"
#include "core/edk/edk_platform.h"
#include "core/error/error.h"
#include "core/ext/ext.h"
#include "core/surface/surface.h"
#include "display/views/views.h"
#include "platform/alert/alert.h"
#include "platform/kit/kit.h"
#include "platform/log/log.h"
#include "platform/view/view.h"
#include "tests/device/device_loop_fixture.h"
#include "tests/support/entry_answers.h"
#include "tests/support/ui_thread.h"

namespace quillon::test {

class ExtensionHarness : public DeviceLoopTest {
 protected:
  void SetUp() override {
    DeviceLoopTest::SetUp();
    savedLock_ = qmoSurfaceGetOrientationLock();
    ui_ = std::make_unique<UIThread>();
    ui_->run([this] {
      window_ = std::make_unique<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
      root_ = std::make_shared<views::MainViewController>(nullptr);
      root_->setView(std::make_shared<platform::UIView>(window_->bounds()));
      window_->setRootViewController(root_);
      window_->makeKeyAndVisible();
      presentations_ = std::make_unique<platform::PresentationLog>();
    });
    gRoot = root_.get();
    qmoEdkSetShell_platform(&kShell);
    platform::alertSetTimeout(~0ull >> 2);  // nobody answers an alert but the test
    setOSVersion("9.3");
  }
  void TearDown() override {
    ui_->run([this] {
      presentations_.reset();
      while (platform::alertPressButton(0)) {
      }
    });
    uiTurns();
    yield(0);
    qmoEdkSetShell_platform(nullptr);
    gRoot = nullptr;
    ui_->run([this] {
      root_.reset();
      window_.reset();
    });
    ui_.reset();
    platform::alertSetTimeout(10000);
    qmoSurfaceSetOrientationLock(savedLock_);
    DeviceLoopTest::TearDown();
  }

  // The table of an extension, registered by `registration` for this test.
  template <class Table>
  Table fetch(void (*registration)() noexcept, const char* name) {
    registration();
    Table table{};
    // Fetched as the runtime's own use: the plain entries, no call veneers.
    qmoInternalCallBegin();
    const qmoResult r = locked([&] { return qmoExtGet(name, &table, sizeof table); });
    qmoInternalCallEnd();
    EXPECT_EQ(r, QMO_SUCCESS) << name;
    return table;
  }
  // Calls an entry as the hosted program does: on this application thread, locked.
  template <class F, class... A>
  static auto call(F fn, A... arguments) {
    if constexpr (std::is_void_v<decltype(fn(arguments...))>) {
      locked([&] {
        fn(arguments...);
        return 0;
      });
    } else {
      return locked([&] { return fn(arguments...); });
    }
  }
  // Lets the UI loop finish what is posted (main-queue turns and appearances).
  void uiTurns(int turns = 3) {
    for (int i = 0; i < turns; ++i) ui_->run([] {});
  }
  template <class F>
  void onUI(F task) {
    ui_->run(task);
  }
  // Runs f on the UI thread and hands back its result.
  template <class F>
  auto fromUI(F f) {
    decltype(f()) result{};
    ui_->run([&] { result = f(); });
    return result;
  }
  static void setOSVersion(const char* version) { describeDevice([&](platform::DeviceDescription& d) { d.systemVersion = version; }); }
  static void setMachine(const char* machine) { describeDevice([&](platform::DeviceDescription& d) { d.hardwareModel = machine; }); }
  // 0 (none) to 4, as the views keep it.
  static void setOrientationLock(uint32_t lock) { qmoSurfaceSetOrientationLock(lock); }
  // Raises application event `id` (100-111) at once, for the internal registrations.
  void raiseAppEvent(int32_t id, void* data = nullptr) {
    onUI([&] { qmoCallbacksNotifyNow(QMO_DEVICE_APP_EVENTS, id, data, nullptr); });
  }
  // The alert on top: its title and buttons; false when none.
  bool topAlert(std::string* title, std::vector<std::string>* buttons) {
    return fromUI([&] { return platform::alertTopInfo(title, buttons); });
  }
  bool pressButton(int64_t index) { return fromUI([&] { return platform::alertPressButton(index); }); }
  // Runs f on this thread while the UI thread is held in a task of its own, for the
  // entries said to run on the calling thread: one that went to the UI thread would wait
  // until the hold gives up, which fails the test.
  template <class F>
  void whileUIHeld(F f) {
    std::atomic<bool> holding{false}, released{false};
    HandedTask hold = UIThread::post([&] {
      holding.store(true);
      eventually([&] { return released.load(); });
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }));
    f();
    released.store(true);
    hold.wait();
  }
  // Runs f on this thread while the UI thread is held, for the entries said to run on the
  // UI thread while the caller waits: true when f posted to the UI thread and waited for
  // it (the hold ends when a task comes while f has not returned), false when f returned
  // without the UI thread.
  template <class F>
  bool waitsForTheUIThread(F f) {
    std::atomic<bool> holding{false}, returned{false}, waited{false};
    HandedTask hold = UIThread::post([&] {
      holding.store(true);
      eventually([&] { return returned.load() || platform::RunLoop::main().queuedTasks() > 0; });
      waited.store(!returned.load());
    });
    if (!eventually([&] { return holding.load(); })) return false;
    f();
    returned.store(true);
    hold.wait();
    return waited.load();
  }
  // One entry of a table as a rule walks it: its name and the calls that walk it.
  struct Walked {
    const char* name;
    std::function<void()> run;
  };
  // The codes the calling thread's module slots hold, " device N: code" each; clear:
  // read them away.
  static std::string moduleCodes(bool clear = false) {
    std::string found;
    for (uint32_t device = 0; device < QMO_DEVICE_MAX; ++device)
      if (const int32_t code = clear ? qmoErrorGet(device) : qmoErrorPeek(device, nullptr); code != 0)
        found += " device " + std::to_string(device) + ": " + std::to_string(code);
    return found;
  }
  // The rule "runs on the calling thread and records no error code", over every entry:
  // each walked while the UI thread is held, then nothing recorded under `hash` nor in
  // any module's slot of the calling thread.
  template <size_t N>
  void walkOnTheCallingThread(const Walked (&entries)[N], uint32_t hash) {
    moduleCodes(true);
    for (const Walked& e : entries) {
      SCOPED_TRACE(e.name);
      whileUIHeld(e.run);
      EXPECT_EQ(qmoEdkErrorGet(hash), 0);
      EXPECT_EQ(moduleCodes(true), "");
    }
  }
  // The rule "no entry leaves an error code that a program can read", for a table without
  // an error getter: after each entry the registry, the device and every other module
  // read none.
  template <size_t N>
  void walkLeavingNoErrorToRead(const Walked (&entries)[N]) {
    call(qmoExtGetError);
    call(qmoDeviceGetError);
    moduleCodes(true);
    for (const Walked& e : entries) {
      SCOPED_TRACE(e.name);
      e.run();
      EXPECT_EQ(call(qmoExtGetError), 0);
      EXPECT_EQ(call(qmoDeviceGetError), 0);
      EXPECT_EQ(moduleCodes(true), "");
    }
  }
  // A registration pair of an extension's own table across threads, beside this (the main
  // application) thread's registration of fn at id: a second application thread's
  // registrations are its own (the same fn taken, its removals of fn, NULL and id -1
  // finding only its own); on a thread the runtime did not start a registration is
  // refused (1, QMO_ERR_PARAM) and a removal of fn or id -1 takes this thread's.
  struct RegistrationPair {
    qmoResult (*add)(int32_t, qmoCallback, void*);
    qmoResult (*remove)(int32_t, qmoCallback);
    int32_t id;
    int32_t (*getError)();
  };
  static void expectRegistrationsOfEachThread(const RegistrationPair& p) {
    static const qmoCallback fn = [](void*, void*) -> int32_t { return 0; };
    static const qmoCallback other = [](void*, void*) -> int32_t { return 1; };
    ASSERT_EQ(call(p.add, p.id, fn, nullptr), QMO_SUCCESS);
    const qmoThreadHandle second = spawn(
        [](void* argument) noexcept -> uint64_t {
          const auto& q = *static_cast<const RegistrationPair*>(argument);
          SCOPED_TRACE("a second application thread");
          expectEntryAnswers(
              {
                  {"Register the same fn", [&] { return int64_t(q.add(q.id, fn, nullptr)); }, QMO_SUCCESS, 0},
                  {"Register it again", [&] { return int64_t(q.add(q.id, fn, nullptr)); }, QMO_FAILURE,
                   QMO_ERR_ALREADY_REGISTERED},
                  {"UnRegister it", [&] { return int64_t(q.remove(q.id, fn)); }, QMO_SUCCESS, 0},
                  {"UnRegister it again", [&] { return int64_t(q.remove(q.id, fn)); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
                  {"UnRegister NULL", [&] { return int64_t(q.remove(q.id, nullptr)); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
                  {"UnRegister -1", [&] { return int64_t(q.remove(-1, nullptr)); }, QMO_SUCCESS, 0},
              },
              q.getError, true);
          return 0;
        },
        const_cast<RegistrationPair*>(&p));
    ASSERT_NE(second, 0u);
    EXPECT_EQ(join(second), QMO_SUCCESS);
    const EntryAnswer stillThere{"the main thread's registration stays", [&] { return int64_t(p.add(p.id, fn, nullptr)); },
                                 QMO_FAILURE, QMO_ERR_ALREADY_REGISTERED};
    const EntryAnswer gone{"the main thread's registration went", [&] { return int64_t(p.add(p.id, fn, nullptr)); },
                           QMO_SUCCESS, 0};
    expectEntryAnswers({stillThere}, p.getError, true);
    const auto outside = [&](std::initializer_list<EntryAnswer> steps) {
      SCOPED_TRACE("a thread the runtime did not start");
      std::thread([&] { expectEntryAnswers(steps, p.getError); }).join();
    };
    outside({
        {"Register another fn", [&] { return int64_t(p.add(p.id, other, nullptr)); }, QMO_FAILURE, QMO_ERR_PARAM},
        {"UnRegister the main thread's fn", [&] { return int64_t(p.remove(p.id, fn)); }, QMO_SUCCESS, 0},
    });
    expectEntryAnswers({gone}, p.getError, true);
    outside({{"UnRegister -1", [&] { return int64_t(p.remove(-1, nullptr)); }, QMO_SUCCESS, 0}});
    expectEntryAnswers({gone}, p.getError, true);
    call(p.remove, -1, qmoCallback(nullptr));
  }
  platform::PresentationLog& presentations() { return *presentations_; }
  views::MainViewController* root() { return root_.get(); }
  // Runs f while the application has no root view controller to show a view from.
  template <class F>
  static void withoutRootViewController(F&& f) {
    static constexpr qmoEdkShell kNoRoot{[]() noexcept -> platform::UIViewController* { return nullptr; }, nullptr,
                                         nullptr};
    qmoEdkSetShell_platform(&kNoRoot);
    f();
    qmoEdkSetShell_platform(&kShell);
  }

 private:
  template <class F>
  static void describeDevice(F change) {
    platform::UIDevice& device = platform::UIDevice::currentDevice();
    platform::DeviceDescription d;
    d.hardwareModel = device.hardwareModel();
    d.model = device.model();
    d.name = device.name();
    d.systemName = device.systemName();
    d.systemVersion = device.systemVersion();
    d.idiom = device.userInterfaceIdiom();
    change(d);
    device.configure(d);
  }
  static inline views::MainViewController* gRoot = nullptr;
  static constexpr qmoEdkShell kShell{[]() noexcept -> platform::UIViewController* { return gRoot; }, nullptr, nullptr};
  std::unique_ptr<UIThread> ui_;
  std::unique_ptr<platform::UIWindow> window_;
  std::shared_ptr<views::MainViewController> root_;
  std::unique_ptr<platform::PresentationLog> presentations_;
  uint32_t savedLock_ = 0;
};

}  // namespace quillon::test
