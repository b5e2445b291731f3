// Fibres: stacks of their own with a saved register image, switched cooperatively
// on one OS thread. Also holds the globals of the stack-switching layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/thread/thread.h"
#include "base/types/types.h"

using qmoFibreStartFunc = uint64_t (*)(void* argument);

struct qmoFibre {
  uint64_t savedStackPtr;  // the register image while the fibre is not running
  void* stackBase;         // lowest byte of the stack; null for a main fibre
  int32_t stackSize;       // -1: a main fibre, on the OS thread's own stack
  uint8_t guarded;
  uint8_t ownsStack;
  qmoFibreStartFunc start;
  void* startArgument;
  uint64_t exitValue;
  uint8_t finished;
  qmoFibre* returnFibre;  // gets control back when this one ends
};
static_assert(offsetof(qmoFibre, stackBase) == 8);
static_assert(offsetof(qmoFibre, stackSize) == 16);
static_assert(offsetof(qmoFibre, guarded) == 20);
static_assert(offsetof(qmoFibre, ownsStack) == 21);
static_assert(offsetof(qmoFibre, start) == 24);
static_assert(offsetof(qmoFibre, startArgument) == 32);
static_assert(offsetof(qmoFibre, exitValue) == 40);
static_assert(offsetof(qmoFibre, finished) == 48);
static_assert(offsetof(qmoFibre, returnFibre) == 56);
static_assert(sizeof(qmoFibre) == 64);

inline constexpr int QMO_FIBRE_RECORDS = 3;

// One per registered OS thread; every fibre of the thread is one of its records.
struct qmoFibreTLS {
  qmoFibre* current;
  qmoFibre* main;
  uint8_t inUse[QMO_FIBRE_RECORDS];
  qmoFibre records[QMO_FIBRE_RECORDS];
  int64_t next;  // where the search for a free record starts (mod 3)
};
static_assert(offsetof(qmoFibreTLS, main) == 8);
static_assert(offsetof(qmoFibreTLS, inUse) == 16);
static_assert(offsetof(qmoFibreTLS, records) == 24);
static_assert(offsetof(qmoFibreTLS, next) == 216);
static_assert(sizeof(qmoFibreTLS) == 224);

// Module globals (globals number 23), shared with the stack-switching layer.
struct qmoFibreGlobals {
  qmoThreadTLSKey fibreKey;
  qmoThreadTLSKey stackSwitchMarkerKey;  // marks threads that run without stack switching
  std::atomic<uint8_t> stackSwitchEnabled;
};
static_assert(offsetof(qmoFibreGlobals, stackSwitchMarkerKey) == 8);
static_assert(offsetof(qmoFibreGlobals, stackSwitchEnabled) == 16);
static_assert(sizeof(qmoFibreGlobals) == 24);

extern qmoFibreGlobals g_qmoFibreGlobals;

// Stacks smaller than this are raised to it when allocated here and refused when given.
inline constexpr int32_t QMO_FIBRE_MIN_STACK = 16 * 1024;

extern "C" {

qmoResult qmoFibreInit() noexcept;
void qmoFibreTerminate() noexcept;
void qmoFibreInitTLS() noexcept;
void qmoFibreTermTLS() noexcept;

qmoFibre* qmoFibreGetCurrent() noexcept;
qmoFibre* qmoFibreGetMain() noexcept;
qmoFibre* qmoFibreCreate(qmoFibreStartFunc start, int32_t stackSize, void* argument, void* stackMemory,
                         uint8_t guarded) noexcept;
void qmoFibreSwitch(qmoFibre* fibre) noexcept;
void qmoFibreExit(qmoFibre* target, uint64_t value) noexcept;
// 0 for a fibre that is not valid (free, finished and joined, or another thread's).
uint64_t qmoFibreJoin(qmoFibre* fibre) noexcept;

// Start trampoline of every new fibre (machine code; calls qmoFibreRunStart).
void qmoFibreCallStartFunc() noexcept;
[[noreturn]] void qmoFibreRunStart() noexcept;

// What the register-level half (fibre_platform.h) reads and records of the fibres.
void qmoFibreSaveCurrentStackPtr(uint64_t stackPtr) noexcept;
uint64_t qmoFibreGetStackPtr(qmoFibre* fibre) noexcept;
void qmoFibreSetCurrent(qmoFibre* fibre) noexcept;

}  // extern "C"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QMO_FIBRE_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define QMO_FIBRE_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QMO_FIBRE_ASAN)
#define QMO_FIBRE_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(QMO_FIBRE_TSAN)
#define QMO_FIBRE_TSAN 1
#endif

// Tells AddressSanitizer about switches; gives the context that the caller hands to
// __tsan_switch_to_fiber right before the switch (TSan builds). Nothing in other builds.
#if defined(QMO_FIBRE_ASAN) || defined(QMO_FIBRE_TSAN)
void* qmoFibreSanitizerLeave(qmoFibre* from, qmoFibre* to, bool ending) noexcept;
void qmoFibreSanitizerArrive() noexcept;
#else
inline void* qmoFibreSanitizerLeave(qmoFibre*, qmoFibre*, bool) noexcept { return nullptr; }
inline void qmoFibreSanitizerArrive() noexcept {}
#endif
// The bytes become usable as a fresh stack (stale stack poisoning is dropped).
void qmoFibreSanitizerStackReady(void* base, size_t size) noexcept;

// Bytes of the register image the switch leaves on a suspended fibre's stack.
#if defined(__x86_64__)
inline constexpr size_t QMO_FIBRE_IMAGE_SIZE = 64;
#else
inline constexpr size_t QMO_FIBRE_IMAGE_SIZE = 176;
#endif
