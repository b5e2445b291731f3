// Fibre stacks with guard pages, a new fibre's register image, and the sanitizers told of switches.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "core/fibre/fibre_platform.h"
#include "core/memory/memory.h"

#if defined(QMO_FIBRE_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(QMO_FIBRE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

constexpr size_t kStackOffset = 240;  // the first stack pointer lies this far below the top
constexpr uint32_t kDefaultMxcsr = 0x1F80;
constexpr uint16_t kDefaultX87Control = 0x037F;

size_t pageSize() noexcept {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? size_t(page) : 4096;
}

// What the sanitizers need per fibre: the stack of a main fibre (learned on the first
// switch away from it), the fake stack of a suspended fibre, ThreadSanitizer's context.
struct SanitizerFibre {
  const qmoFibre* fibre;
  const void* bottom;
  size_t size;
  void* fakeStack;
  void* tsanFibre;
};

struct SanitizerThread {
  SanitizerFibre fibres[QMO_FIBRE_RECORDS];
  qmoFibre* switchingFrom;
  bool fromEnded;
};

[[maybe_unused]] thread_local SanitizerThread tSanitizer;

[[maybe_unused]] SanitizerFibre& sanitizerEntry(const qmoFibre* fibre) noexcept {
  SanitizerFibre* free = nullptr;
  for (auto& e : tSanitizer.fibres) {
    if (e.fibre == fibre) return e;
    if (free == nullptr && e.fibre == nullptr) free = &e;
  }
  SanitizerFibre& e = free != nullptr ? *free : tSanitizer.fibres[0];
  e = SanitizerFibre{fibre, nullptr, 0, nullptr, nullptr};
  return e;
}

#if defined(QMO_FIBRE_ASAN)
// Clears the marks of the stack below the caller's frame, from the stack's lowest
// address: nothing lives there once a fibre has resumed above it.
[[gnu::noinline]] void unpoisonBelowCaller(const void* lowest) noexcept {
  const char mark = 0;
  const auto low = reinterpret_cast<uintptr_t>(lowest);
  const auto below = (reinterpret_cast<uintptr_t>(&mark) - 256) & ~uintptr_t(7);
  if (low != 0 && below > low) __asan_unpoison_memory_region(lowest, below - low);
}
#endif

}  // namespace

void* qmoFibreStackAlloc_platform(size_t size, uint8_t guarded) noexcept {
  const size_t page = pageSize();
  const size_t total = size + 2 * page;
  void* raw = guarded != 0 ? qmoMallocOSGuarded(total, "Stack", 0, 0) : qmoMallocOS(total, 0);
  if (raw == nullptr) return nullptr;
  auto* guard = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(raw) + page - 1) & ~(page - 1));
  std::memcpy(guard, &raw, sizeof raw);
  // An overflow of the stack faults on this page instead of running into other memory.
  mprotect(guard, page, PROT_NONE);
  return guard + page;
}

void qmoFibreStackFree_platform(void* base, uint8_t) noexcept {
  if (base == nullptr) return;
  const size_t page = pageSize();
  unsigned char* guard = static_cast<unsigned char*>(base) - page;
  mprotect(guard, page, PROT_READ | PROT_WRITE);
  void* raw = nullptr;
  std::memcpy(&raw, guard, sizeof raw);
  qmoFreeOS(raw);
}

#if defined(QMO_FIBRE_ASAN) || defined(QMO_FIBRE_TSAN)
void* qmoFibreSanitizerLeave([[maybe_unused]] qmoFibre* from, [[maybe_unused]] qmoFibre* to,
                             [[maybe_unused]] bool ending) noexcept {
#if defined(QMO_FIBRE_ASAN) || defined(QMO_FIBRE_TSAN)
  tSanitizer.switchingFrom = from;
  tSanitizer.fromEnded = ending;
  SanitizerFibre& target = sanitizerEntry(to);
#endif
#if defined(QMO_FIBRE_ASAN)
  const void* bottom = to->stackSize == -1 ? target.bottom : to->stackBase;
  const size_t size = to->stackSize == -1 ? target.size : size_t(to->stackSize);
  __sanitizer_start_switch_fiber(ending ? nullptr : &sanitizerEntry(from).fakeStack, bottom, size);
#endif
#if defined(QMO_FIBRE_TSAN)
  return target.tsanFibre;
#else
  return nullptr;
#endif
}

void qmoFibreSanitizerArrive() noexcept {
#if defined(QMO_FIBRE_ASAN)
  SanitizerFibre& self = sanitizerEntry(qmoFibreGetCurrent());
  const void* fromBottom = nullptr;
  size_t fromSize = 0;
  __sanitizer_finish_switch_fiber(self.fakeStack, &fromBottom, &fromSize);
  self.fakeStack = nullptr;
  const qmoFibre* from = tSanitizer.switchingFrom;
  if (from != nullptr && from->stackSize == -1) {
    SanitizerFibre& e = sanitizerEntry(from);
    e.bottom = fromBottom;
    e.size = fromSize;
  }
  // A fibre that ended inside a runtime call left that call's frames on the thread's own
  // stack (the loader stack runs the calls), their scopes still marked: the frames this
  // fibre makes next would run into the marks.
  if (tSanitizer.fromEnded) {
    const qmoFibre* arrived = qmoFibreGetCurrent();
    unpoisonBelowCaller(arrived->stackSize == -1 ? self.bottom : arrived->stackBase);
  }
#endif
}

#endif

void qmoFibreSanitizerStackReady([[maybe_unused]] void* base, [[maybe_unused]] size_t size) noexcept {
#if defined(QMO_FIBRE_ASAN)
  __asan_unpoison_memory_region(base, size);
#endif
}

extern "C" {

qmoFibre* qmoFibreReset_platform(qmoFibre* fibre, qmoFibreStartFunc start, void* argument) noexcept {
  if (fibre == nullptr || fibre == qmoFibreGetCurrent()) return nullptr;
  const uintptr_t top = reinterpret_cast<uintptr_t>(fibre->stackBase) + size_t(fibre->stackSize);
  auto* image = reinterpret_cast<unsigned char*>((top - kStackOffset) & ~uintptr_t(15));
  std::memset(image, 0, QMO_FIBRE_IMAGE_SIZE);
  void (*trampoline)() noexcept = qmoFibreCallStartFunc;
  const uintptr_t resume = reinterpret_cast<uintptr_t>(trampoline);
#if defined(__x86_64__)
  std::memcpy(image, &kDefaultMxcsr, sizeof kDefaultMxcsr);
  std::memcpy(image + 4, &kDefaultX87Control, sizeof kDefaultX87Control);
  std::memcpy(image + 56, &resume, sizeof resume);
#else
  std::memcpy(image + 168, &resume, sizeof resume);
#endif
  fibre->savedStackPtr = reinterpret_cast<uint64_t>(image);
  fibre->start = start;
  fibre->startArgument = argument;
#if defined(QMO_FIBRE_ASAN) || defined(QMO_FIBRE_TSAN)
  SanitizerFibre& e = sanitizerEntry(fibre);
  e = SanitizerFibre{fibre, nullptr, 0, nullptr, nullptr};
#endif
#if defined(QMO_FIBRE_TSAN)
  e.tsanFibre = __tsan_create_fiber(0);
#endif
  return fibre;
}

void qmoFibreInit_platform([[maybe_unused]] qmoFibre* fibre) noexcept {
#if defined(QMO_FIBRE_ASAN) || defined(QMO_FIBRE_TSAN)
  SanitizerFibre& e = sanitizerEntry(fibre);
  e = SanitizerFibre{fibre, nullptr, 0, nullptr, nullptr};
#endif
#if defined(QMO_FIBRE_TSAN)
  e.tsanFibre = __tsan_get_current_fiber();
#endif
}

void qmoFibreDelete_platform([[maybe_unused]] qmoFibre* fibre) noexcept {
#if defined(QMO_FIBRE_ASAN) || defined(QMO_FIBRE_TSAN)
  SanitizerFibre& e = sanitizerEntry(fibre);
#if defined(QMO_FIBRE_TSAN)
  if (e.tsanFibre != nullptr) __tsan_destroy_fiber(e.tsanFibre);
#endif
  e = SanitizerFibre{};
#endif
}

}  // extern "C"
