/* The application surface. */
#ifndef QUILLON_SURFACE_H
#define QUILLON_SURFACE_H

#include "quillon/surface_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

qmoResult qmoSurfaceSetup(uint32_t pixelType, uint32_t pitch, void* pixels, uint32_t blitDirection);
/* The first pixel of the application surface. */
void* qmoSurfacePtr(void);
/* Copies the surface to the screen and waits until it is there, 50 ms at most (in a
 * headless run a show whose frame is written as a picture may first wait for the
 * picture writer: docs/programs/display.md): 0 after a show; 1 when a pending size
 * change was applied instead. Once a quit is requested or the application is ending it
 * copies nothing and answers 0 at once. */
qmoResult qmoSurfaceShow(void);
void qmoSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height);
uint32_t qmoSurfaceConvertRGB(uint8_t red, uint8_t green, uint8_t blue);
qmoResult qmoSurfaceSetDisplayID(uint32_t display);
int32_t qmoSurfaceGetInt(int32_t property);
qmoResult qmoSurfaceSetInt(int32_t property, int32_t value);
qmoResult qmoSurfaceRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoSurfaceUnRegister(int32_t callbackId, qmoCallback fn);
/* The calling thread's last code, then cleared: QMO_ERR_ALREADY_REGISTERED for a function
 * this thread registered again for its callback id, QMO_ERR_NOT_FOUND for one it
 * unregistered that it has not registered (another application thread's registrations
 * are that thread's own; on a thread the runtime did not start, any thread's count, and
 * a removal takes them), QMO_ERR_PARAM for any other property, pixel type or argument not taken,
 * QMO_ERR_NO_MEMORY when a surface buffer cannot be had. */
int32_t qmoSurfaceGetError(void);
const char* qmoSurfaceGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
