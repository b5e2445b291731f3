// Threads, semaphores, thread-local keys and mutexes of the runtime.
// This header holds the platform layer over POSIX threads; the application-thread
// core builds on it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/types/types.h"

using qmoPlatformThread = pthread_t;  // 0: no thread
using qmoThreadTLSKey = uint64_t;     // the POSIX key plus 1; 0: no key

struct qmoThreadCreateParams {
  void* (*entry)(void*);
  void* argument;
  uint32_t stackSize;  // 0: the platform's default size
  void* stackMemory;   // null: the platform allocates the stack
};
static_assert(offsetof(qmoThreadCreateParams, argument) == sizeof(void*));
static_assert(offsetof(qmoThreadCreateParams, stackSize) == 2 * sizeof(void*));
static_assert(offsetof(qmoThreadCreateParams, stackMemory) == 3 * sizeof(void*));
static_assert(sizeof(qmoThreadCreateParams) == 4 * sizeof(void*));

// Counting semaphore with millisecond time-outs on which every wait of the runtime rests.
struct _qmoThreadSem {
  std::atomic<uint32_t> count;  // read without the mutex by qmoThreadSemGetValue_platform
  pthread_mutex_t mutex;
  pthread_cond_t condition;
};
static_assert(offsetof(_qmoThreadSem, count) == 0);
static_assert(offsetof(_qmoThreadSem, mutex) == alignof(pthread_mutex_t));
static_assert(offsetof(_qmoThreadSem, condition) == offsetof(_qmoThreadSem, mutex) + sizeof(pthread_mutex_t));
static_assert(sizeof(_qmoThreadSem) == offsetof(_qmoThreadSem, condition) + sizeof(pthread_cond_t));

extern "C" {

int32_t qmoThreadInit_platform() noexcept;
void qmoThreadTerminate_platform() noexcept;
void qmoThreadDestroy_platform(qmoPlatformThread thread) noexcept;
qmoPlatformThread qmoThreadCreate_platform(const qmoThreadCreateParams* params) noexcept;
int32_t qmoThreadJoin_platform(qmoPlatformThread thread) noexcept;
qmoPlatformThread qmoThreadGetCurrent_platform() noexcept;
uint8_t qmoThreadEqual_platform(qmoPlatformThread a, qmoPlatformThread b) noexcept;

// Waits take -1 (forever), 0 (a single try) or a time-out in ms; 0 taken, 1 not taken.
_qmoThreadSem* qmoThreadSemCreate_platform(uint32_t initialCount) noexcept;
int32_t qmoThreadSemDestroy_platform(_qmoThreadSem* sem) noexcept;
int32_t qmoThreadSemPost_platform(_qmoThreadSem* sem) noexcept;
int32_t qmoThreadSemWait_platform(_qmoThreadSem* sem, int32_t ms) noexcept;
int32_t qmoThreadSemGetValue_platform(_qmoThreadSem* sem, uint32_t* value) noexcept;

qmoThreadTLSKey qmoThreadTLSCreate_platform() noexcept;
void* qmoThreadTLSGet_platform(qmoThreadTLSKey key) noexcept;
int32_t qmoThreadTLSSet_platform(qmoThreadTLSKey key, void* value) noexcept;
int32_t qmoThreadTLSDestroy_platform(qmoThreadTLSKey key) noexcept;

// Plain, non-recursive mutexes; acquisition takes -1 (block) or 0 (single try).
pthread_mutex_t* qmoThreadLockCreate_platform() noexcept;
int32_t qmoThreadLockDestroy_platform(pthread_mutex_t* mutex) noexcept;
int32_t qmoThreadLockAcquire_platform(pthread_mutex_t* mutex, int32_t ms) noexcept;
int32_t qmoThreadLockRelease_platform(pthread_mutex_t* mutex) noexcept;

}  // extern "C"

// The stack size a new thread gets for a requested size (0 keeps the platform default).
uint64_t qmoThreadStackSizeFor(uint32_t requested) noexcept;

// The thread extension's error code for a time-out or a busy single try.
inline constexpr int32_t QMO_THREAD_ERR_TIMEOUT = 1000;
