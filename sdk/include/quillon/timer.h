/* The runtime's clock. These entries take no lock and may be called from any thread. */
#ifndef QUILLON_TIMER_H
#define QUILLON_TIMER_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Milliseconds since the runtime started. */
uint64_t qmoTimerGetMs(void);
int64_t qmoTimerGetUST(void);
int32_t qmoTimerGetInt(int32_t property);

#ifdef __cplusplus
}
#endif

#endif
