/* The GL module's numbers, read by hosted programs (through gl.h) and by the runtime
 * alike. */
#ifndef QUILLON_GL_NUMBERS_H
#define QUILLON_GL_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Properties of qmoGLGetInt. */
typedef QMO_ENUM(qmoGLProperty, int32_t) {
  QMO_GL_VERSION = 0,      /* the OpenGL ES version word (QMO_GL_VERSION_ES1 ...); 0 without GL */
  QMO_GL_EGL_VERSION = 1,  /* 0x103 (EGL 1.3); 0 without GL */
  QMO_GL_MUST_SUSPEND = 2  /* 1 when the program must release its GL resources each time
                              the application stops being active (the setting
                              SysGlesSuspendWithApp on: a text beginning with true or on,
                              in any case, or a number whose low byte is not 0), else 0; -1 with QMO_ERR_PARAM without GL */
} qmoGLProperty;

/* OpenGL ES version words of QMO_GL_VERSION. */
QMO_NUMBER(QMO_GL_VERSION_ES1, 0x101);
QMO_NUMBER(QMO_GL_VERSION_ES2, 0x200);
QMO_NUMBER(QMO_GL_VERSION_ES3, 0x300);

/* Callback ids of qmoGLRegister (device 20); neither carries data. With the setting
 * SysGlesSuspendWithApp on (as for QMO_GL_MUST_SUSPEND), each runs on every registered thread as that thread stops when
 * the application stops being active (it resigns, also on its way to the background),
 * inside its qmoDeviceYield or a wait of it that takes the suspend
 * (docs/programs/rules.md), and as it goes on when the application is active again, or
 * when a quit is asked for while it is not. */
typedef QMO_ENUM(qmoGLCallbackId, int32_t) {
  QMO_GL_CALLBACK_SUSPEND = 0, /* release the GL resources the program gives up while not
                                  active; the runtime keeps the context and its objects as
                                  they are */
  QMO_GL_CALLBACK_RESUME = 1   /* active again: make again what the suspend released */
} qmoGLCallbackId;

#ifdef __cplusplus
}
#endif

#endif
