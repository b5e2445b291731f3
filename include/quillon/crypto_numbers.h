/* The crypto module's numbers and records, read by hosted programs (through crypto.h)
 * and by the runtime alike. */
#ifndef QUILLON_CRYPTO_NUMBERS_H
#define QUILLON_CRYPTO_NUMBERS_H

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

#ifdef __cplusplus
}
#endif

#endif
