/* Helpers for OpenGL ES and EGL; the GL and EGL entries come from Khronos's headers.
 *
 * glGetString(GL_VERSION) and GL_SHADING_LANGUAGE_VERSION say the level of the context
 * (QMO_GL_VERSION), not more: "OpenGL ES 2.0 ..." with "OpenGL ES GLSL ES 1.00" at level 2,
 * "OpenGL ES 3.0 ..." with "OpenGL ES GLSL ES 3.00" at level 3 (the 3.1 entries do nothing),
 * and the system's "OpenGL ES-CM 1.1 ..." at level 1. The version numbers agree:
 * glGetIntegerv, glGetInteger64v, glGetFloatv and glGetBooleanv of GL_MAJOR_VERSION and
 * GL_MINOR_VERSION give 3 and 0 at level 3; at level 2, as OpenGL ES 2.0, which has no
 * such names, GL_INVALID_ENUM with the value left as it was, and so do glGetIntegerv,
 * glGetFloatv and glGetBooleanv at level 1.
 * The level is the setting SysGlesVersion, read as a number (true and on are 1): 2 when it
 * is absent or no number, 1 for a number other than 2 or 3; a level the device cannot
 * make gives the next one down (3 gives 2, 2 gives 1).
 * eglChooseConfig gives the one config whatever is asked, into an array of at least one
 * (no array or a size below 1: EGL_FALSE with count 0); the buffers the context gets
 * follow the settings of [GL], each read as a number (true and on are 1, false and off
 * 0), and the level: EGL_STENCIL_SIZE 1 or more gives depth 24 with stencil 8, else depth
 * 16 without stencil;
 * EGL_SAMPLE_BUFFERS not 0 gives, at levels 2 and 3, a multisample framebuffer of at least
 * EGL_SAMPLES samples (default 4; none when that is 0 or less, or more than the system
 * has, GL_MAX_SAMPLES), and at level 1 none. What the context has, glGetIntegerv tells:
 * GL_SAMPLE_BUFFERS, GL_SAMPLES (which may be more than asked: 4 for 2 on Mesa's software
 * renderer), GL_DEPTH_BITS, GL_STENCIL_BITS. eglGetConfigAttrib answers 8 bits each of red, green, blue and alpha
 * (EGL_BUFFER_SIZE 32), the depth and stencil above, and for the samples: before
 * eglCreateContext, EGL_SAMPLE_BUFFERS 1 and EGL_SAMPLES the setting whenever both
 * settings are not 0, at every level (a level-1 context then has GL_SAMPLES 0); once the
 * context exists, the samples it uses (0 and 0 at level 1 or without multisampling, else
 * 1 and EGL_SAMPLES). eglSwapBuffers shows the frame and leaves the program's GL state as
 * it was; then it takes up a pending size change (the device turned): the buffers and
 * EGL_WIDTH and EGL_HEIGHT take the new size, and QMO_SURFACE_CALLBACK_SCREENSIZE runs
 * inside it (surface_numbers.h).
 * eglTerminate ends OpenGL ES but not the handles: each EGL entry that takes the display,
 * the config, the surface or a context answers after it as before it, the ended context
 * still the current one (eglGetCurrentContext answers it, eglDestroyContext of it
 * EGL_TRUE) until eglMakeCurrent records another; only eglQuerySurface writes 0 for the
 * size until eglCreateContext starts OpenGL ES again.
 * eglGetProcAddress hands out the extension entries, glBindFramebufferAsyncQMO and
 * glWaitForAsyncCommandCompletionQMO of GL_QMO_async among them.
 * The GL and EGL entries may be called through their addresses (a dispatch table), as
 * every function the SDK declares: the SDK's flags declare them hidden.
 * The APPLE multisample pair of eglGetProcAddress works at every level and in every colour
 * format the storage takes but the integer ones (RGBA8, RGB8, RGB565, RGBA4 and RGB5_A1 at
 * every level; from level 2 also RGB10_A2, SRGB8_ALPHA8, R8, RG8 and the floating-point
 * formats): the resolve converts to the format of the framebuffer it resolves into. The
 * storage takes an integer format (RGBA8UI, R8I, ...) from level 2 too, but its resolve,
 * which no conversion serves, raises GL_INVALID_OPERATION and leaves the framebuffer it
 * would resolve into as it was. A context of level 1 (OpenGL ES 1) cannot multisample: it
 * gets single-sample storage and a resolve that copies, so the picture arrives, not
 * antialiased (one log line says so). Level 2 multisamples as level 3 does, also on a
 * device that cannot make level 3 contexts. The resolve reads colour
 * attachment 0 whatever read buffer the program set, keeps to the scissor box while the
 * scissor test is enabled, and leaves the read and draw framebuffers bound as the program
 * set them. glDiscardFramebufferEXT takes GL_READ_FRAMEBUFFER_APPLE and
 * GL_DRAW_FRAMEBUFFER_APPLE at every level; at level 1 the read binding cannot be asked
 * for (GL_INVALID_ENUM). */
#ifndef QUILLON_GL_H
#define QUILLON_GL_H

#include "quillon/gl_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* callbackId: a qmoGLCallbackId. The same whether the module runs or not. A removal of
 * NULL removes every function this thread registered for the id (and fails with
 * QMO_ERR_NOT_FOUND when there is none). A negative id is taken as a valid one is,
 * though no event has a negative id: its registration answers 0, and 1 for a NULL
 * callback or one this thread registered for that id already; a removal with id -1
 * removes every function this thread registered for any id, whatever fn names, and
 * answers 0 even when there was none. Another application thread's registrations are
 * its own: the same function registered there does not count, and no removal here takes
 * it. A thread the runtime did not start registers for no thread: its registration hears
 * no event, a function any thread registered for the id counts as registered already,
 * and its removals (of a function, of NULL, with id -1) take every thread's
 * registrations they name. */
qmoResult qmoGLRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoGLUnRegister(int32_t callbackId, qmoCallback fn);
/* A qmoGLProperty. */
int32_t qmoGLGetInt(int32_t property);
void* qmoGLGetNativeWindow(void);
/* Stands in for a GL entry that the device lacks; returns 0. */
int32_t qmoGLUnavailable(void);
/* The calling thread's last code, then cleared: QMO_ERR_PARAM for a property not known, a
 * callback id above 1 or a registration of a NULL callback, and for QMO_GL_MUST_SUSPEND
 * without GL; QMO_ERR_ALREADY_REGISTERED for a function this thread registered for that id
 * already; QMO_ERR_NOT_FOUND for a removal that finds none of this thread's, but one with
 * id -1. */
int32_t qmoGLGetError(void);
const char* qmoGLGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
