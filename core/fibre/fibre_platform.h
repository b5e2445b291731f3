// The platform half of the fibres: the register-level switch, a new fibre's register
// image, and the memory of fibre stacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fibre/fibre.h"

extern "C" {

// Suspends the fibre in *current and runs the given one, which becomes *current.
void qmoFibreSwitch_platform(qmoFibre* fibre, qmoFibre** current) noexcept;
qmoFibre* qmoFibreReset_platform(qmoFibre* fibre, qmoFibreStartFunc start, void* argument) noexcept;
void qmoFibreInit_platform(qmoFibre* fibre) noexcept;
void qmoFibreDelete_platform(qmoFibre* fibre) noexcept;

}  // extern "C"

// Stack memory for fibres: a guard page below the usable bytes; null on failure.
void* qmoFibreStackAlloc_platform(size_t size, uint8_t guarded) noexcept;
void qmoFibreStackFree_platform(void* base, uint8_t guarded) noexcept;
