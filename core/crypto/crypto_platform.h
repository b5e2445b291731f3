// The platform half of the crypto module: the system's random generator.
#pragma once

#include <cstdint>

extern "C" uint32_t qmoCryptoRand_platform() noexcept;
