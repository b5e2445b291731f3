// The memory module's platform half: the system allocator and the page size.
#include <cstdlib>

#include "core/memory/memory.h"
#include "core/memory/memory_platform.h"

extern "C" {

void* qmoMallocOS_platform(size_t size) noexcept { return std::malloc(size); }

// The C library's realloc(p, 0) may free p and return null, which every caller would
// take for a failure that left p valid: a size of 0 keeps a minimal block instead,
// as the heaps do.
void* qmoReallocOS_platform(void* pointer, size_t size) noexcept { return std::realloc(pointer, size == 0 ? 1 : size); }

void qmoFreeOS_platform(void* pointer) noexcept { std::free(pointer); }

qmoResult qmoMemoryBootstrap_platform() noexcept {
  g_qmoMemoryGlobals.pageSize = QMO_MEMORY_PAGE_SIZE;
  return QMO_SUCCESS;
}

}  // extern "C"
