/* Pointer and touch input. */
#ifndef QUILLON_POINTER_H
#define QUILLON_POINTER_H

#include "quillon/pointer_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

qmoResult qmoPointerUpdate(void);
int32_t qmoPointerGetX(void);
int32_t qmoPointerGetY(void);
int32_t qmoPointerGetPressure(void);
int32_t qmoPointerGetState(int32_t button);
int32_t qmoPointerGetTouchX(uint32_t slot);
int32_t qmoPointerGetTouchY(uint32_t slot);
int32_t qmoPointerGetTouchPressure(uint32_t slot);
int32_t qmoPointerGetTouchState(uint32_t slot);
int32_t qmoPointerGetInt(int32_t property);
qmoResult qmoPointerSetInt(int32_t property, int32_t value);
/* A registration with a negative id is refused (QMO_ERR_PARAM), NULL callback or not. A
 * removal with a negative id is not: with id -1 it removes every function this thread
 * registered for any id, whatever fn names, and answers 0 even when there was none; with
 * another it finds none (QMO_ERR_NOT_FOUND). Another application thread's registrations
 * are its own: the same function registered there does not count, and no removal here
 * takes it. A thread the runtime did not start registers for no thread: its registration hears
 * no event, a function any thread registered for the id counts as registered already,
 * and its removals (of a function, of NULL, with id -1) take every thread's
 * registrations they name. */
qmoResult qmoPointerRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoPointerUnRegister(int32_t callbackId, qmoCallback fn);
/* The calling thread's last code, then cleared: QMO_ERR_PARAM for a callback id, callback,
 * property or value not taken (a registration of a NULL callback, a read of a set-only
 * property, a set of one that is not settable, a negative QMO_POINTER_PRESSURE_THRESHOLD);
 * QMO_ERR_ALREADY_REGISTERED for a function this thread registered for that id already;
 * QMO_ERR_NOT_FOUND for a removal that finds none of this thread's, but one with id -1 (a removal of NULL
 * removes every function this thread registered for the id);
 * QMO_ERR_NOT_INITIALISED for a position read (qmoPointerGetX, GetY,
 * GetTouchX, GetTouchY) or qmoPointerGetTouchPressure while the module is off, answering
 * 0, and for QMO_POINTER_PRESSURE_THRESHOLD without force touch. While the module is off
 * the state reads and qmoPointerGetPressure (which does not look whether the module runs)
 * answer 0 and qmoPointerUpdate 1, with no code; qmoPointerGetInt, qmoPointerSetInt and
 * the registrations answer as a module just started does, before any touch, refusals
 * included: QMO_POINTER_AVAILABLE 0, and a force touch felt while it ran is forgotten
 * (QMO_POINTER_FORCE_TOUCH 0, the threshold QMO_ERR_NOT_INITIALISED, the pressures -1). */
int32_t qmoPointerGetError(void);
const char* qmoPointerGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
