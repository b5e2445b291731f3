// Helpers shared by the unit tests.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace quillon::test {

// Runs the scope under virtual time and returns to real time after it.
class VirtualTime {
 public:
  VirtualTime() noexcept;
  ~VirtualTime();
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;
  void advance(unsigned long long ms) noexcept;
  // Puts the clock at `ms` since its start.
  void setNow(unsigned long long ms) noexcept;
};

// Moves virtual time on by 1 ms at a time while it lives, so that yields under
// virtual time come to an end.
class VirtualTicker {
 public:
  explicit VirtualTicker(VirtualTime& time) : time_(time), thread_([this] { run(); }) {}
  ~VirtualTicker() {
    stop_.store(true);
    thread_.join();
  }
  VirtualTicker(const VirtualTicker&) = delete;
  VirtualTicker& operator=(const VirtualTicker&) = delete;

 private:
  void run() {
    while (!stop_.load()) {
      time_.advance(1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  VirtualTime& time_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What a shell command printed (standard output only: add 2>&1 for both) and its
// exit status (-1 when it could not run or did not exit).
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult runCommand(const std::string& command);

// Clears the captured system log for the scope and gives what was written since.
class LogCapture {
 public:
  LogCapture() noexcept;
  std::string text() const;
};

}  // namespace quillon::test
