// The per-thread autorelease pool slot, renewed at every wait step of a yield.
#include <new>

#include "core/device/device_platform.h"
#include "app/shell/shell.h"
#include "core/thread/thread.h"

namespace shell = quillon::shell;

namespace {

std::atomic<qmoThreadTLSKey> gSlot{0};

// The thread's pool, also kept here so that it goes when a thread ends with one
// (the slot has no destructor).
struct ThreadPool {
  shell::AutoreleasePool* pool = nullptr;
  uint64_t made = 0;
  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool() { shell::autoreleasePoolRelease(pool); }
};
thread_local ThreadPool tPool;

void renew(qmoThreadTLSKey slot) noexcept {
  ThreadPool& mine = tPool;
  auto* old = static_cast<shell::AutoreleasePool*>(qmoThreadTLSGet(slot));
  if (mine.pool != old) shell::autoreleasePoolRelease(mine.pool);  // made under an earlier slot
  shell::autoreleasePoolRelease(old);
  mine.pool = shell::autoreleasePoolCreate(++mine.made);
  qmoThreadTLSSet(slot, mine.pool);
}

}  // namespace

shell::AutoreleasePool* shell::autoreleasePoolCreate(uint64_t serial) noexcept {
  auto* pool = new (std::nothrow) AutoreleasePool;
  if (pool != nullptr) pool->serial = serial;
  return pool;
}

void shell::autoreleasePoolRelease(AutoreleasePool* pool) noexcept { delete pool; }

qmoThreadTLSKey shell::poolSlot() noexcept { return gSlot.load(std::memory_order_acquire); }

void shell::poolSlotStart(qmoThreadTLSKey slot) noexcept {
  if (slot == 0) return;
  gSlot.store(slot, std::memory_order_release);
  renew(slot);
}

void shell::poolSlotEnd(qmoThreadTLSKey slot) noexcept {
  if (slot == 0) return;
  gSlot.store(0, std::memory_order_release);
  autoreleasePoolRelease(static_cast<AutoreleasePool*>(qmoThreadTLSGet(slot)));
  tPool.pool = nullptr;
  qmoThreadTLSSet(slot, nullptr);
  qmoThreadTLSDestroy(slot);
}

extern "C" void qmoDeviceYield_platform() noexcept {
  const qmoThreadTLSKey slot = gSlot.load(std::memory_order_acquire);
  if (slot != 0) renew(slot);
}
