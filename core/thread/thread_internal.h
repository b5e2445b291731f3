// What the parts of the thread module share and no other module uses: the run-on-OS
// service's start and stop, its request entry, and the slot and list helpers.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"

extern "C" {

// ThreadCore's start opens the run-on-OS service and its stop closes it before the
// request block goes.
void qmoThreadRunOnOSOpen() noexcept;
void qmoThreadRunOnOSClose() noexcept;
uint64_t qmoThreadRunOnOS_internal(void* function, uint8_t asynchronous, int32_t count,
                                   const uint64_t* arguments) noexcept;
void qmoThreadJoinZombies() noexcept;

}  // extern "C"

// Shared by the parts of the thread module.
namespace quillon::thread {

// Whether a thread slot holds a thread.
inline bool inUse(uint32_t slot) noexcept {
  return g_qmoThreadGlobals.threadInUse[slot].load(std::memory_order_acquire) != 0;
}
bool up() noexcept;
// Records an error for the thread extension.
void fail(int32_t code, int32_t priority) noexcept;
// The slot search: the first free slot from the search start on; -1 when all are in use.
int64_t takeSlot(std::atomic<uint8_t>* inUse, uint32_t count, uint64_t& searchStart) noexcept;
_qmoThread* threadFromHandle(qmoThreadHandle handle) noexcept;
uint32_t slotOf(const _qmoThread* thread) noexcept;
void listLock() noexcept;
void listUnlock() noexcept;
// Registration by the thread itself; destroying a record (slot freed).
void registerThread() noexcept;
void destroy(_qmoThread* thread) noexcept;
// Marks a thread as blocked for a suspension (qmoThreadSetSuspended for a given record,
// also one whose thread has no runtime record).
void markSuspended(_qmoThread* thread) noexcept;
// Marks every lock and semaphore slot closed until its creation completes.
void closeAllSlots() noexcept;
}  // namespace quillon::thread
