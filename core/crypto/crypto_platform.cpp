// The system's random generator behind the crypto module's random numbers.
#include <cstdlib>

#include "core/crypto/crypto_platform.h"

extern "C" uint32_t qmoCryptoRand_platform() noexcept { return arc4random(); }
