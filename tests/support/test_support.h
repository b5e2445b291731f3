// Helpers shared by the unit tests.
#pragma once

#include <string>

namespace quillon::test {

// Runs the scope under virtual time and returns to real time after it.
class VirtualTime {
 public:
  VirtualTime() noexcept;
  ~VirtualTime();
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;
  void advance(unsigned long long ms) noexcept;
};

// Clears the captured system log for the scope and gives what was written since.
class LogCapture {
 public:
  LogCapture() noexcept;
  std::string text() const;
};

}  // namespace quillon::test
