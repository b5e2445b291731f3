// The UI run loop of the platform stand-in: the loop of the thread that called
// UIApplicationMain (or that a test bound to it), with thread-safe posting and timers.
// Every wait goes through platform/clock, so virtual time drives the loop's timers.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace quillon::platform {

using UITask = std::function<void()>;
using UITimerId = uint64_t;  // 0: no timer

class RunLoop {
 public:
  static RunLoop& main() noexcept;

  // Makes the calling thread the UI thread (UIApplicationMain does this).
  void bindToCurrentThread() noexcept;
  bool isUIThread() const noexcept;

  // Any thread. False only when the task could not be stored.
  bool post(UITask task) noexcept;
  UITimerId postAfter(uint64_t ms, UITask task) noexcept;
  void cancel(UITimerId timer) noexcept;

  // UI thread. Runs the tasks and due timers queued when it starts, waiting up to
  // waitMs for the first; returns how many ran.
  size_t runOnce(uint64_t waitMs) noexcept;
  // Runs the loop until `done` answers true (true), or the time-out or a stop (false).
  // `done` is asked after every turn: another thread that changes what it looks at
  // posts a task to wake the loop.
  bool runUntil(const std::function<bool()>& done, uint64_t timeoutMs) noexcept;
  // Runs the loop until stop(); the stop is used up when run returns.
  void run() noexcept;
  void stop() noexcept;  // any thread
  bool stopRequested() const noexcept;

  // Called on the UI thread at the end of every runOnce (the views' layout pass).
  void setEndOfTurnHook(void (*hook)()) noexcept { endOfTurn_.store(hook, std::memory_order_release); }

  // Tests: drops queued tasks and timers, forgets a pending stop.
  void discardPending() noexcept;
  // Tests: how many posted tasks wait for their turn (timers not yet due not counted).
  size_t queuedTasks() const noexcept;

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

 private:
  RunLoop() noexcept;
  struct State;
  State* state_;
  std::atomic<bool> bound_{false};
  std::atomic<pthread_t> uiThread_{};
  std::atomic<bool> stop_{false};
  std::atomic<void (*)()> endOfTurn_{nullptr};
};

// Checks that a UI-only call runs on the UI thread; logs the call and answers false when not.
bool uiThreadCheck(const char* what) noexcept;

}  // namespace quillon::platform
