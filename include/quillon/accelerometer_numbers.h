/* The accelerometer's numbers, read by hosted programs (through accelerometer.h) and by
 * the runtime alike. */
#ifndef QUILLON_ACCELEROMETER_NUMBERS_H
#define QUILLON_ACCELEROMETER_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Properties of qmoAccelerometerGetInt. */
typedef QMO_ENUM(qmoAccelerometerProperty, int32_t) {
  QMO_ACCELEROMETER_AVAILABLE = 0, /* 1 while the module runs */
  QMO_ACCELEROMETER_ACTIVE = 2,    /* 1 while the device's sensor delivers values */
  QMO_ACCELEROMETER_RATE = 3       /* updates a second: 20 */
} qmoAccelerometerProperty;

#ifdef __cplusplus
}
#endif

#endif
