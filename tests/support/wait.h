// The tests' waits. A wait loops until what it waits for has come; one that gives up
// fails the test at the caller's line. A task handed to another thread never outlives
// the frame it writes into, and a call that may deadlock is watched from outside.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace quillon::test {

namespace wait_detail {
inline std::atomic<int64_t> boundMs{120000};
inline std::atomic<uint64_t> givenUp{0};
}  // namespace wait_detail

// How long a wait goes on before it gives up: 120 s, far beyond what an awaited event
// takes on a loaded machine under the thread checker (a UI turn of the hostile-answer
// tests has taken over 30 s there), and short of ctest's 300 s for a suite, so that a
// wait that never ends is reported at its line.
inline std::chrono::milliseconds waitBound() { return std::chrono::milliseconds(wait_detail::boundMs.load()); }
// The waits of this process that have given up.
inline uint64_t waitsGivenUp() { return wait_detail::givenUp.load(); }

// Shortens the bound for its scope, for the tests of the waits themselves.
class ShortWaits {
 public:
  explicit ShortWaits(std::chrono::milliseconds bound) : saved_(wait_detail::boundMs.exchange(bound.count())) {}
  ~ShortWaits() { wait_detail::boundMs.store(saved_); }
  ShortWaits(const ShortWaits&) = delete;
  ShortWaits& operator=(const ShortWaits&) = delete;

 private:
  int64_t saved_;
};

// Calls pause() until arrived() holds. One that gives up fails the test at the
// caller's line and answers false: the caller stops there (ASSERT_TRUE), or goes on
// only as far as is safe.
template <class P, class Pause>
bool waitUntil(P&& arrived, Pause&& pause, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  const auto bound = waitBound();
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!arrived()) {
    if (std::chrono::steady_clock::now() >= end) {
      if (arrived()) return true;
      wait_detail::givenUp.fetch_add(1);
      ADD_FAILURE_AT(file, line) << "the wait gave up after " << bound.count() << " ms";
      return false;
    }
    pause();
  }
  return true;
}

// Polls in real time until pred() holds.
template <class P>
bool eventually(P&& pred, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  return waitUntil(
      pred, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, file, line);
}

// A task handed to another thread (the UI loop, an application thread), which runs
// closure(). The task may write into its giver's frame: a wait for it that gives up,
// and the end of this handle, take back a task that has not begun and wait without
// bound for one under way (a task that never ends is left to ctest's time-out).
class HandedTask {
 public:
  template <class F>
  explicit HandedTask(F task) : stage_(std::make_shared<std::atomic<int>>(kWaiting)) {
    closure_ = [stage = stage_, task = std::move(task)]() mutable {
      int waiting = kWaiting;
      if (!stage->compare_exchange_strong(waiting, kRunning)) return;
      task();
      stage->store(kDone);
    };
  }
  HandedTask(HandedTask&&) noexcept = default;
  HandedTask& operator=(HandedTask&&) = delete;
  HandedTask(const HandedTask&) = delete;
  HandedTask& operator=(const HandedTask&) = delete;
  ~HandedTask() { settle(); }

  // What the other thread runs; taken once.
  std::function<void()> closure() { return std::move(closure_); }
  bool done() const { return stage_->load() == kDone; }
  // Waits until the task has run; false (the test fails) when the wait gave up.
  bool wait(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (eventually([this] { return done(); }, file, line)) return true;
    settle();
    return false;
  }

 private:
  static constexpr int kWaiting = 0, kRunning = 1, kDone = 2, kTakenBack = 3;
  void settle() {
    if (stage_ == nullptr) return;
    int waiting = kWaiting;
    if (stage_->compare_exchange_strong(waiting, kTakenBack)) return;
    while (stage_->load() == kRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::shared_ptr<std::atomic<int>> stage_;
  std::function<void()> closure_;
};

// Runs `body` on a thread of its own until it returns. One that has not returned when
// the wait gives up is taken for a deadlock: the test fails, and the process ends
// there, as the stuck thread can be neither joined nor left to the tests after.
template <class F>
void runWatchedForDeadlock(F body, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  auto returned = std::make_shared<std::atomic<bool>>(false);
  std::thread runner([returned, body = std::move(body)]() mutable {
    body();
    returned->store(true);
  });
  if (eventually([&] { return returned->load(); }, file, line)) {
    runner.join();
    return;
  }
  std::fprintf(stderr, "%s:%d: deadlocked: the test program ends here\n", file, line);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace quillon::test
