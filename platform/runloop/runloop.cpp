// The UI thread's run loop: posted tasks, timers, runs and stops.
#include "platform/runloop/runloop.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/log/log.h"

namespace quillon::platform {

// Collects tasks from many threads and runs them on the one thread bound to the loop. post fills
// the queue and postAfter the timers; runOnce moves due timers behind the queued tasks, takes the
// whole queue under the mutex and runs it unlocked, so tasks may post and cancel freely. run and
// runUntil repeat such turns. bindToCurrentThread has to come first, since runOnce does nothing on
// a thread that is not bound.
struct RunLoop::State {
  struct Timer {
    uint64_t deadline;
    UITask task;
  };
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond{};
  std::deque<UITask> queue;
  std::map<UITimerId, Timer> timers;  // few at a time: scanned for the earliest
  UITimerId nextTimer = 1;

  // With the mutex held: moves every due timer into the queue, earliest first.
  void moveDueTimers() {
    const uint64_t now = clockNowMs();
    for (;;) {
      // The map is ordered by id and the comparison is strict, so equal deadlines keep their
      // posting order. At time 100, timers 1, 2 and 3 with deadlines 90, 80 and 90 are queued as
      // 2, 1, 3.
      auto due = timers.end();
      for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->second.deadline <= now && (due == timers.end() || it->second.deadline < due->second.deadline)) due = it;
      if (due == timers.end()) return;
      queue.push_back(std::move(due->second.task));
      timers.erase(due);
    }
  }
  uint64_t earliestTimer() const noexcept {
    uint64_t earliest = kWaitForever;
    for (const auto& [id, timer] : timers)
      if (timer.deadline < earliest) earliest = timer.deadline;
    return earliest;
  }
};

namespace {

class Locked {
 public:
  explicit Locked(pthread_mutex_t* m) noexcept : m_(m) { pthread_mutex_lock(m_); }
  ~Locked() { pthread_mutex_unlock(m_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pthread_mutex_t* m_;
};

void runGuarded(UITask& task) noexcept {
  try {
    if (task) task();
  } catch (...) {
    // Swallowed here so that the rest of the batch still runs and nothing escapes the noexcept
    // runOnce.
    logWrite("runloop: a task ended with an exception");
  }
}

}  // namespace

// A failed allocation leaves a null state, which the methods test for: post then returns false and
// postAfter returns 0.
RunLoop::RunLoop() noexcept : state_(new (std::nothrow) State) {
  if (state_ != nullptr) condInit(&state_->cond);
}

RunLoop& RunLoop::main() noexcept {
  static RunLoop loop;
  return loop;
}

void RunLoop::bindToCurrentThread() noexcept {
  // The handle is stored before the flag, so a thread that sees bound_ as true also sees a valid
  // handle.
  uiThread_.store(pthread_self(), std::memory_order_release);
  bound_.store(true, std::memory_order_release);
}

bool RunLoop::isUIThread() const noexcept {
  return bound_.load(std::memory_order_acquire) && pthread_equal(uiThread_.load(std::memory_order_acquire), pthread_self());
}

bool RunLoop::post(UITask task) noexcept {
  if (state_ == nullptr) return false;
  try {
    Locked lock(&state_->mutex);
    state_->queue.push_back(std::move(task));
  } catch (...) {
    return false;
  }
  pthread_cond_signal(&state_->cond);
  return true;
}

UITimerId RunLoop::postAfter(uint64_t ms, UITask task) noexcept {
  if (state_ == nullptr) return 0;
  UITimerId id = 0;
  try {
    Locked lock(&state_->mutex);
    id = state_->nextTimer++;
    state_->timers.emplace(id, State::Timer{clockDeadlineAfter(ms), std::move(task)});
  } catch (...) {
    return 0;
  }
  // A sleeping loop must wake and work out its wait again, as the new timer may be due before the
  // others.
  pthread_cond_signal(&state_->cond);
  return id;
}

void RunLoop::cancel(UITimerId timer) noexcept {
  if (state_ == nullptr || timer == 0) return;
  UITask dropped;  // destroyed outside the lock: a task's captures may post again
  // Declared after dropped and therefore destroyed first; swapping the two would destroy the task
  // with the mutex held.
  Locked lock(&state_->mutex);
  auto it = state_->timers.find(timer);
  // A timer that is already in the queue has lost its entry here, so cancelling it has no effect.
  if (it == state_->timers.end()) return;
  dropped = std::move(it->second.task);
  state_->timers.erase(it);
}

size_t RunLoop::runOnce(uint64_t waitMs) noexcept {
  if (state_ == nullptr || !uiThreadCheck("RunLoop::runOnce")) return 0;
  const uint64_t deadline = clockDeadlineAfter(waitMs);
  std::deque<UITask> batch;
  {
    Locked lock(&state_->mutex);
    for (;;) {
      try {
        state_->moveDueTimers();
      } catch (...) {
        break;
      }
      if (!state_->queue.empty() || stop_.load(std::memory_order_acquire)) break;
      const uint64_t timer = state_->earliestTimer();
      // Waits for the nearer of the two times. With a deadline of 150 and a timer at 120, the wait
      // ends at 120 and the loop goes round to queue that timer.
      const int rc = timedWaitStep(&state_->cond, &state_->mutex, timer < deadline ? timer : deadline);
      if (rc == ETIMEDOUT && clockNowMs() >= deadline) {
        try {
          state_->moveDueTimers();
        } catch (...) {
        }
        break;
      }
      // An unexpected wait error ends the turn, as retrying could spin without sleeping.
      if (rc != 0 && rc != ETIMEDOUT) break;
    }
    // Tasks posted by this batch land in the emptied queue and wait for the next turn, so a task
    // that reposts itself cannot hold the turn forever.
    batch.swap(state_->queue);
  }
  for (UITask& task : batch) runGuarded(task);
  if (void (*hook)() = endOfTurn_.load(std::memory_order_acquire)) hook();
  return batch.size();
}

bool RunLoop::runUntil(const std::function<bool()>& done, uint64_t timeoutMs) noexcept {
  const uint64_t deadline = clockDeadlineAfter(timeoutMs);
  for (;;) {
    try {
      // Asked before the stop and the time-out, so a condition that already holds wins even with a
      // time-out of 0.
      if (done && done()) return true;
    } catch (...) {
      return false;
    }
    // The stop is left set, unlike in run, so an enclosing run sees it too.
    if (stop_.load(std::memory_order_acquire)) return false;
    const uint64_t now = clockNowMs();
    if (now >= deadline) return false;
    runOnce(deadline == kWaitForever ? kWaitForever : deadline - now);
  }
}

void RunLoop::run() noexcept {
  if (!uiThreadCheck("RunLoop::run")) return;
  while (!stop_.load(std::memory_order_acquire)) runOnce(kWaitForever);
  // Cleared on the way out and not on entry, so a stop requested before run makes it return at
  // once.
  stop_.store(false, std::memory_order_release);
}

void RunLoop::stop() noexcept {
  stop_.store(true, std::memory_order_release);
  if (state_ == nullptr) return;
  // runOnce tests the stop flag with this mutex held, so the broadcast cannot slip in between its
  // test and its wait.
  Locked lock(&state_->mutex);
  pthread_cond_broadcast(&state_->cond);
}

bool RunLoop::stopRequested() const noexcept { return stop_.load(std::memory_order_acquire); }

void RunLoop::discardPending() noexcept {
  stop_.store(false, std::memory_order_release);
  if (state_ == nullptr) return;
  std::deque<UITask> queue;
  std::map<UITimerId, State::Timer> timers;
  {
    Locked lock(&state_->mutex);
    // Swapped into locals so that the tasks are destroyed after the unlock, when their captures
    // may post again.
    queue.swap(state_->queue);
    timers.swap(state_->timers);
  }
}

size_t RunLoop::queuedTasks() const noexcept {
  if (state_ == nullptr) return 0;
  Locked lock(&state_->mutex);
  return state_->queue.size();
}

bool uiThreadCheck(const char* what) noexcept {
  if (RunLoop::main().isUIThread()) return true;
  char line[160];
  std::snprintf(line, sizeof line, "platform: %s called off the UI thread", what != nullptr ? what : "?");
  logWrite(line);
  return false;
}

}  // namespace quillon::platform
