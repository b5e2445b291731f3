/* The configuration's numbers, read by hosted programs (through config.h) and by the
 * runtime alike. */
#ifndef QUILLON_CONFIG_NUMBERS_H
#define QUILLON_CONFIG_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Text values are at most this long, terminator included. */
#define QMO_CONFIG_STRING_MAX 1024

#ifdef __cplusplus
}
#endif

#endif
