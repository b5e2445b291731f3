// The made-up extension of the kit's one-screen example: what its SDK header and its
// own header would give the example's source.
#pragma once

#include <cstdint>

#include "core/edk/edk.h"

#define ZEL_TORCH_EXT_NAME "zelTorch"
#define ZEL_TORCH_EXT_HASH 0x762BC3F0u
inline constexpr int32_t ZEL_TORCH_SLOTS = 7;

uint32_t zelTorchHash() noexcept;
void zelTorchRegisterExt() noexcept;
