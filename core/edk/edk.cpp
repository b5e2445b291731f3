// The extension kit's forwarders: registration, errors, globals, OS memory, symbols
// and the thread services.
#include "core/edk/edk.h"
#include "core/edk/edk_platform.h"

#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/thread/thread.h"

extern "C" {

// Forwards the extension kit's calls to the runtime's own registration, error, memory, symbol and
// thread services. Most entries pass their arguments through unchanged and keep no state here. The
// exceptions are the error texts, which are dropped, and sleeping, which first checks what kind of
// thread is calling.
void qmoEdkRegister(const char* name, const void* table, int32_t tableBytes, const uint32_t* flags, qmoExtInitFn init,
                    qmoExtTerminateFn terminate, int32_t globalsBytes) noexcept {
  qmoExtRegister(name, table, tableBytes, flags, init, terminate, globalsBytes);
}

// The returned 0 does not tell whether the error was kept: qmoErrorSet_internal drops it while the
// calling thread's error recording is off.
int32_t qmoEdkErrorSet(uint32_t id, int32_t code, int32_t priority) noexcept {
  qmoErrorSet_internal(id, code, priority);
  return 0;
}

int32_t qmoEdkErrorGet(uint32_t id) noexcept { return qmoErrorGet(id); }

void qmoEdkErrorSetString(const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  qmoEdkErrorSetStringV(format, arguments);
  va_end(arguments);
}

// Both error text forms end here, so neither the format nor its arguments are read.
void qmoEdkErrorSetStringV(const char*, va_list) noexcept {}

void* qmoEdkGlobalsGet(uint32_t id) noexcept { return qmoExtGlobalsGet(id); }

void* qmoEdkMallocOS(size_t bytes, int32_t report) noexcept { return qmoMallocOS(bytes, report); }

void* qmoEdkReallocOS(void* pointer, size_t bytes, int32_t report) noexcept {
  return qmoReallocOS(pointer, bytes, report);
}

void qmoEdkFreeOS(void* pointer) noexcept { qmoFreeOS(pointer); }

void* qmoEdkLibraryGetSymbol(void* library, const char* symbol) noexcept {
  return qmoLibraryGetSymbol(library, symbol);
}

uint64_t qmoEdkThreadRunOnOSV(void* function, int32_t count, va_list arguments) noexcept {
  return qmoThreadRunOnOSVA(function, 0, count, arguments);
}

int32_t qmoEdkThreadSleep(uint32_t ms) noexcept {
  // A thread unknown to the runtime is turned away before qmoDeviceSleep is reached.
  if (qmoThreadGetCurrent_internal() == nullptr) return 1;
  qmoDeviceSleep(ms);
  return 0;
}

}  // extern "C"
