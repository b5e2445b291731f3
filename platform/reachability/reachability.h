// Network reachability of the platform stand-in: flags that tests and scripts set,
// and watch objects whose callbacks run on the UI loop when the flags change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillon::platform {

enum : uint32_t {
  kReachabilityTransientConnection = 1u << 0,
  kReachabilityReachable = 1u << 1,
  kReachabilityConnectionRequired = 1u << 2,
  kReachabilityIsDirect = 1u << 17,
  kReachabilityIsWWAN = 1u << 18,
};

class Reachability;
using ReachabilityCallback = void (*)(Reachability* target, uint32_t flags, void* info);

class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  // A watch for a socket address (its bytes are kept but every watch sees the same flags).
  static std::shared_ptr<Reachability> reachabilityWithAddress(const void* address, size_t length);
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  bool setCallback(ReachabilityCallback callback, void* info) noexcept;
  // UI thread. The callback runs on the UI loop for every change of the flags while scheduled.
  bool scheduleWithMainRunLoop() noexcept;
  bool unscheduleFromMainRunLoop() noexcept;
  bool isScheduled() const noexcept;
  bool getFlags(uint32_t* flags) const noexcept;

  Reachability() = default;  // use reachabilityWithAddress

 private:
  friend void reachabilitySetFlags(uint32_t) noexcept;
  std::atomic<ReachabilityCallback> callback_{nullptr};
  std::atomic<void*> info_{nullptr};
  std::atomic<bool> scheduled_{false};
};

// Any thread: the network's flags now; a change reaches every scheduled watch.
void reachabilitySetFlags(uint32_t flags) noexcept;
uint32_t reachabilityFlags() noexcept;
// Tests: make the next setCallback or scheduleWithMainRunLoop, whichever comes first, fail.
void reachabilityFailNextSchedule(bool fail) noexcept;

}  // namespace quillon::platform
