/* Vibration. */
#ifndef QUILLON_VIBRA_H
#define QUILLON_VIBRA_H

#include "quillon/vibra_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* With QMO_VIBRA_MIN_LEVEL at 50, level 49 fails with QMO_VIBRA_ERR_REFUSED, while 50 meets the
   minimum. */
qmoResult qmoVibraVibrate(uint8_t level, uint32_t ms);
void qmoVibraStop(void);
/* A qmoVibraProperty. */
int32_t qmoVibraGetInt(int32_t property);
qmoResult qmoVibraSetInt(int32_t property, int32_t value);
/* Keep the result: reading clears the calling thread's code. */
int32_t qmoVibraGetError(void);
const char* qmoVibraGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
