// The memory module's platform half: the system allocator under the OS wrappers and
// the start of the memory module before any other.
#pragma once

#include <cstddef>

#include "base/types/types.h"

extern "C" {

void* qmoMallocOS_platform(size_t size) noexcept;
// The system's realloc, except that a size of 0 keeps a minimal block: a null result
// always means that the old block is still valid and unchanged.
void* qmoReallocOS_platform(void* pointer, size_t size) noexcept;
void qmoFreeOS_platform(void* pointer) noexcept;
qmoResult qmoMemoryBootstrap_platform() noexcept;

}  // extern "C"
