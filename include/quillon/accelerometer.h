/* The accelerometer. */
#ifndef QUILLON_ACCELEROMETER_H
#define QUILLON_ACCELEROMETER_H

#include "quillon/accelerometer_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 also when already started. */
qmoResult qmoAccelerometerStart(void);
void qmoAccelerometerStop(void);
/* The current values in thousandths of g, turned with the screen (flat, face up: about
 * 0, 0, -1000), unless the configuration changes the samples; 0 while stopped, 0, 0,
 * -1000 from the start until the first sample. The configuration's changes to a sample,
 * by default none: AccelRot adds quarter turns to the screen's, AccelScaleFactor s
 * (percent, 0: none; a negative one also turns the sign; a result past the int32 range
 * stays at its nearer end) makes each value s / 100 of itself, and AccelFlipX, AccelFlipY,
 * AccelFlipZ, each when on (a text beginning with true or on, in any case, or a number
 * whose low byte is not 0), turn an
 * axis's sign. Each sample is then damped into the value held: with AccelDampingFactor d
 * (0-99, default 20; a setting outside counts as the nearer end) the value becomes
 * ((100 - d) x sample + d x value) / 100, so by default one sample of 0.5, -0.25, -1 g
 * after the start reads 400, -200, -1000. */
int32_t qmoAccelerometerGetX(void);
int32_t qmoAccelerometerGetY(void);
int32_t qmoAccelerometerGetZ(void);
/* A qmoAccelerometerProperty. */
int32_t qmoAccelerometerGetInt(int32_t property);
/* The calling thread's last code, then cleared: QMO_ERR_PARAM for a property not known,
 * also while the module is off; QMO_ERR_NOT_INITIALISED for a start (1), a stop or a
 * value read (0) while the module is off; qmoAccelerometerGetInt then answers a known
 * property without a code. */
int32_t qmoAccelerometerGetError(void);
const char* qmoAccelerometerGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
