// Memory manager: allocation from the operating system. The loader heap and the
// application heaps join this interface as they are built.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// System allocator wrappers. On failure they show "Out of memory in ..." when
// `message` is non-zero, always set the out-of-memory flag and return null.
void* qmoMallocOS(size_t size, int32_t message) noexcept;
void* qmoReallocOS(void* pointer, size_t size, int32_t message) noexcept;
// As qmoMallocOS; the tag and the last word are accepted for callers that pass them.
void* qmoMallocOSGuarded(size_t size, const char* tag, int32_t message, uintptr_t extra) noexcept;
void qmoFreeOS(void* pointer) noexcept;
void qmoFreeOSGuarded(void* pointer) noexcept;

void* qmoMallocOS_platform(size_t size) noexcept;
void* qmoReallocOS_platform(void* pointer, size_t size) noexcept;
void qmoFreeOS_platform(void* pointer) noexcept;

// The module-wide flag set by every failed OS allocation; the loader reads and clears it.
bool qmoMemoryOutOfMemory() noexcept;
void qmoMemoryClearOutOfMemory() noexcept;

// Tests: make the next `count` OS allocations fail.
void qmoMemoryFailNextOSAllocations(uint32_t count) noexcept;

}  // extern "C"
