/*
 * Supplies 32-bit random numbers from arc4random, which needs no seeding.
 */
#include <cstdlib>

#include "services/crypto/crypto.h"

extern "C" uint32_t qmoCryptoRand_platform() noexcept { return arc4random(); }
