/* Helpers for OpenGL ES and EGL; the GL and EGL entries come from Khronos's headers.
 * What glGetString(GL_VERSION) says at each level (QMO_GL_VERSION) and how the APPLE
 * multisample pair behaves where a context cannot multisample: docs/programs/display.md. */
#ifndef QUILLON_GL_H
#define QUILLON_GL_H

#include "quillon/gl_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* callbackId: a qmoGLCallbackId. */
qmoResult qmoGLRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoGLUnRegister(int32_t callbackId, qmoCallback fn);
/* A qmoGLProperty. */
int32_t qmoGLGetInt(int32_t property);
void* qmoGLGetNativeWindow(void);
/* Stands in for a GL entry that the device lacks; returns 0. */
int32_t qmoGLUnavailable(void);
int32_t qmoGLGetError(void);
const char* qmoGLGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
