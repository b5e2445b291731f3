// The crypto module: SHA-1 digests, the RSA signature check and random numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/types/types.h"
#include "quillon/crypto_numbers.h"

// The SHA-1 context (qmoSHA1) and the digest size are the SDK's. The hosted program
// holds a pointer to one of the module's four contexts.
static_assert(sizeof(qmoSHA1) == 92);
static_assert(offsetof(qmoSHA1, state) == 0 && offsetof(qmoSHA1, count) == 20 && offsetof(qmoSHA1, block) == 28);

inline constexpr int32_t QMO_CRYPTO_SHA1_CONTEXTS = 4;

extern "C" {

int32_t qmoCryptoGetError() noexcept;
const char* qmoCryptoGetErrorString() noexcept;
uint32_t qmoCryptoRand() noexcept;
qmoResult qmoCryptoSha1(const uint8_t* data, uint32_t length, uint8_t* digest) noexcept;
qmoSHA1* qmoCryptoSha1Init() noexcept;
qmoResult qmoCryptoSha1Update(qmoSHA1* context, const uint8_t* data, uint32_t length) noexcept;
qmoResult qmoCryptoSha1Final(qmoSHA1* context, uint8_t* digest) noexcept;
// 0 when the signature is valid, 1 otherwise. Every number is a big-endian byte string.
int32_t qmoCryptoVerifyRsa(const uint8_t* signature, uint32_t signatureLength, const uint8_t* hash, uint32_t hashLength,
                           const uint8_t* modulus, uint32_t modulusLength, const uint8_t* exponent,
                           uint32_t exponentLength) noexcept;

qmoResult qmoCryptoInit() noexcept;
void qmoCryptoTerminate() noexcept;

}  // extern "C"
