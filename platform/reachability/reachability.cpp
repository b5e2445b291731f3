// Network reachability watches and the flags changes they report on the UI loop.
#include "platform/reachability/reachability.h"

#include <mutex>
#include <vector>

#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform {
namespace {

// Holds one flags value for the whole process and carries its changes to the registered watches.
// reachabilitySetFlags posts a task for each listed watch, and the task decides on the UI loop
// whether the callback runs. The list holds weak references, so a watch lives only as long as its
// callers keep it.
std::atomic<uint32_t> gFlags{kReachabilityReachable};
std::atomic<bool> gFailSchedule{false};
std::mutex gMutex;
std::vector<std::weak_ptr<Reachability>> gWatches;  // under gMutex

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const void* address, size_t length) {
  if (address == nullptr || length == 0) return nullptr;
  auto watch = std::make_shared<Reachability>();
  std::lock_guard<std::mutex> lock(gMutex);
  // Dead entries are removed only here, when a new watch is made, which keeps the list from
  // growing with every watch ever created.
  std::erase_if(gWatches, [](const auto& w) { return w.expired(); });
  gWatches.push_back(watch);
  return watch;
}

bool Reachability::setCallback(ReachabilityCallback callback, void* info) noexcept {
  // The exchange reads and clears the request in one step, so it fails a single call, and the
  // earlier callback stays in place.
  if (gFailSchedule.exchange(false)) return false;
  callback_.store(callback);
  info_.store(info);
  return true;
}

bool Reachability::scheduleWithMainRunLoop() noexcept {
  if (!uiThreadCheck("Reachability::scheduleWithMainRunLoop")) return false;
  if (gFailSchedule.exchange(false)) return false;
  scheduled_.store(true);
  return true;
}

bool Reachability::unscheduleFromMainRunLoop() noexcept {
  if (!uiThreadCheck("Reachability::unscheduleFromMainRunLoop")) return false;
  // Answers whether the watch was scheduled, so a second call in a row returns false.
  return scheduled_.exchange(false);
}

bool Reachability::isScheduled() const noexcept { return scheduled_.load(); }

bool Reachability::getFlags(uint32_t* flags) const noexcept {
  if (flags == nullptr) return false;
  *flags = gFlags.load();
  return true;
}

void reachabilitySetFlags(uint32_t flags) noexcept {
  if (gFlags.exchange(flags) == flags) return;
  try {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const auto& weak : gWatches) {
      // The flags are captured by value: two quick changes report their own values, not the latest
      // one twice.
      RunLoop::main().post([weak, flags] {
        auto watch = weak.lock();
        // Checked when the task runs, so a watch unscheduled after the change but before its turn
        // is not called.
        if (!watch || !watch->scheduled_.load()) return;
        if (ReachabilityCallback callback = watch->callback_.load()) callback(watch.get(), flags, watch->info_.load());
      });
    }
  } catch (...) {
    logWrite("reachability: a change was lost: out of memory");
  }
}

uint32_t reachabilityFlags() noexcept { return gFlags.load(); }

void reachabilityFailNextSchedule(bool fail) noexcept { gFailSchedule.store(fail); }

}  // namespace quillon::platform
