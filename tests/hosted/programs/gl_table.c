/* OpenGL ES and EGL called through a table of their addresses, as an engine's dispatch
   table is: filled by code at run time and held in initialised data, the same address
   either way and each one callable; a runtime function among them. Through it, the
   version numbers the context's level answers, and a cleared frame swapped. */
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include "quillon/gl.h"
#include "say.h"

#define ENTRIES(X)                                                                                        \
  X(eglGetDisplay) X(eglInitialize) X(eglChooseConfig) X(eglCreateWindowSurface) X(eglCreateContext)     \
  X(eglSwapBuffers) X(eglTerminate) X(glClearColor) X(glClear) X(glReadPixels) X(glGetIntegerv)           \
  X(glGetError) X(qmoGLGetInt) X(qmoGLGetNativeWindow)
#define FIELD(fn) __typeof__(&fn) fn;
#define IN_DATA(fn) .fn = fn,
#define FILL(fn) t->fn = fn;
#define SAME(fn) same += t->fn == kInData.fn;
#define COUNT(fn) +1

typedef struct {
  ENTRIES(FIELD)
} Table;

static const Table kInData = {ENTRIES(IN_DATA)};
static Table gTable;

/* Kept apart, so that the addresses are taken by code of its own. */
__attribute__((noinline)) static void fill(Table* t) { ENTRIES(FILL) }

int main(void) {
  Table* t = &gTable;
  fill(t);
  int32_t same = 0;
  ENTRIES(SAME)
  say("gltable: entries, same in code and in data", 2, (int32_t)(0 ENTRIES(COUNT)), same);

  EGLDisplay display = t->eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint count = 0;
  EGLConfig config = 0;
  const EGLBoolean initialised = t->eglInitialize(display, 0, 0);
  t->eglChooseConfig(display, 0, &config, 1, &count);
  EGLSurface surface =
      t->eglCreateWindowSurface(display, config, (EGLNativeWindowType)t->qmoGLGetNativeWindow(), 0);
  EGLContext context = t->eglCreateContext(display, config, EGL_NO_CONTEXT, 0);
  say("gltable: initialised, context, level", 3, (int32_t)initialised, (int32_t)(context != EGL_NO_CONTEXT),
      t->qmoGLGetInt(0));

  GLint major = -7, minor = -7;
  t->glGetIntegerv(GL_MAJOR_VERSION, &major);
  const GLenum majorError = t->glGetError();
  t->glGetIntegerv(GL_MINOR_VERSION, &minor);
  const GLenum minorError = t->glGetError();
  say("gltable: version numbers: major, error, minor, error", 4, (int32_t)major, (int32_t)majorError,
      (int32_t)minor, (int32_t)minorError);

  t->glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  t->glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {0, 0, 0, 0};
  t->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  const EGLBoolean swapped = t->eglSwapBuffers(display, surface);
  say("gltable: cleared blue, swapped", 4, (int32_t)pixel[0], (int32_t)pixel[1], (int32_t)pixel[2],
      (int32_t)swapped);
  say("gltable: terminated", 1, (int32_t)t->eglTerminate(display));
  return 0;
}
