// The debug heap extension ("qmoDebugHeap", also "qmoExtDebugHeap"): one raw block of
// OS memory, sized by MemSizeDebug, for the hosted program's own debugging
// allocator. The block is allocated on the first request and freed when the
// extension registry stops.
#pragma once

#include <cstdint>

#include "quillon/debugheap_numbers.h"

extern "C" {

// Registers the table under both names.
void qmoDebugHeapRegisterExt() noexcept;

// The block; null when it cannot be allocated (the next call tries again).
void* qmoExtDebugHeap() noexcept;
// The size of the block once it exists, else the value of MemSizeDebug.
int32_t qmoExtDebugHeapSize() noexcept;

}  // extern "C"
