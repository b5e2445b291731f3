/* SHA-1, RSA signature checks and random numbers. */
#ifndef QUILLON_CRYPTO_H
#define QUILLON_CRYPTO_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_SHA1_DIGEST_SIZE 20

typedef struct qmoSHA1 {
  uint32_t state[5];
  uint32_t count[2]; /* message bits, low word first */
  uint8_t block[64];
} qmoSHA1;
QMO_STATIC_ASSERT(sizeof(qmoSHA1) == 92, "qmoSHA1 size");
QMO_STATIC_ASSERT(offsetof(qmoSHA1, count) == 20, "qmoSHA1.count");
QMO_STATIC_ASSERT(offsetof(qmoSHA1, block) == 28, "qmoSHA1.block");

qmoResult qmoCryptoSha1(const void* data, uint32_t length, uint8_t digest[QMO_SHA1_DIGEST_SIZE]);
/* NULL when every context is in use. */
qmoSHA1* qmoCryptoSha1Init(void);
qmoResult qmoCryptoSha1Update(qmoSHA1* context, const void* data, uint32_t length);
/* Releases the context; digest may be NULL. */
qmoResult qmoCryptoSha1Final(qmoSHA1* context, uint8_t* digest);
/* Big-endian numbers; 0 when the signature is valid, 1 otherwise. */
int32_t qmoCryptoVerifyRsa(const uint8_t* signature, uint32_t signatureSize, const uint8_t* digest,
                           uint32_t digestSize, const uint8_t* modulus, uint32_t modulusSize,
                           const uint8_t* exponent, uint32_t exponentSize);
uint32_t qmoCryptoRand(void);
int32_t qmoCryptoGetError(void);
const char* qmoCryptoGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
