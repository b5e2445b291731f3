#include <cstdlib>

#include "core/memory/memory.h"

extern "C" {

void* qmoMallocOS_platform(size_t size) noexcept { return std::malloc(size); }
void* qmoReallocOS_platform(void* pointer, size_t size) noexcept { return std::realloc(pointer, size); }
void qmoFreeOS_platform(void* pointer) noexcept { std::free(pointer); }

qmoResult qmoMemoryBootstrap_platform() noexcept {
  g_qmoMemoryGlobals.pageSize = QMO_MEMORY_PAGE_SIZE;
  return QMO_SUCCESS;
}

}  // extern "C"
