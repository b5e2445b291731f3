// Shared inside the crypto module: its globals and the SHA-1 compression.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/crypto/bint.h"
#include "core/crypto/crypto.h"

struct qmoCryptoSlot {
  qmoSHA1 context;
  uint8_t inUse;
};
static_assert(sizeof(qmoCryptoSlot) == 96 && offsetof(qmoCryptoSlot, inUse) == 92);

// The module globals (globals number 24).
struct qmoCryptoGlobals {
  qmoCryptoSlot slots[QMO_CRYPTO_SHA1_CONTEXTS];
  uint64_t allocations;  // contexts handed out; the next search starts at this mod 4
  bint_library bint;
};
static_assert(offsetof(qmoCryptoGlobals, allocations) == 384 && offsetof(qmoCryptoGlobals, bint) == 392);
static_assert(sizeof(qmoCryptoGlobals) == 456);

extern qmoCryptoGlobals g_qmoCryptoGlobals;

void SHA1Init(qmoSHA1* context) noexcept;
void SHA1Update(qmoSHA1* context, const uint8_t* data, uint32_t length) noexcept;
// Writes the digest when `digest` is not null; the context is zeroed afterwards.
void SHA1Final(qmoSHA1* context, uint8_t* digest) noexcept;
// The portable compression of one block.
void SHA1Transform(uint32_t state[5], const uint8_t block[64]) noexcept;
// Compresses `blocks` consecutive 64-byte blocks, with the processor's SHA instructions
// when it has them; the result equals SHA1Transform on each block in turn.
void SHA1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks) noexcept;
