/* SHA-1, RSA signature checks and random numbers. While the module is off every entry
 * but the two error getters fails with QMO_ERR_NOT_INITIALISED, in place of its own
 * codes below: qmoCryptoRand answers 0, qmoCryptoSha1Init NULL, the others 1. */
#ifndef QUILLON_CRYPTO_H
#define QUILLON_CRYPTO_H

#include "quillon/crypto_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes one of the four contexts for the call: 1 with QMO_ERR_PARAM for a NULL digest,
 * whatever the contexts; else 1 with QMO_ERR_SYSTEM while all four are in use. */
qmoResult qmoCryptoSha1(const void* data, uint32_t length, uint8_t digest[QMO_SHA1_DIGEST_SIZE]);
/* One of four contexts, held until qmoCryptoSha1Final or the module's stop; NULL with
 * QMO_ERR_NO_SLOT when every one is in use. */
qmoSHA1* qmoCryptoSha1Init(void);
/* Update and Final refuse a context that is not held (NULL, one Final released, one
 * taken before the module last started, any other pointer) with QMO_ERR_PARAM; while
 * the module runs an Update of no data (NULL or length 0) answers 0 whatever the
 * context. A released context's pointer comes back from a later qmoCryptoSha1Init. */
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
