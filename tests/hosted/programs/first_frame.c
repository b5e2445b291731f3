/* Counts the touches that reach it before and after its first frame. It registers for
 * touches, then asks Game Center to sign in (the script's "gamekit answer" waits for
 * that ask, so the script's first touch comes after the registration), waits for an
 * accelerometer sample, which the script sends after that touch, and only then shows
 * its first frame; then it waits for a touch. With FIRST_FRAME_GL its first frame is
 * an OpenGL ES swap. */
#ifdef FIRST_FRAME_GL
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include "quillon/gl.h"
#endif
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

static volatile int touchesDown = 0;

static int32_t onTouch(void* systemData, void* userData) {
  const qmoPointerTouchEvent* touch = (const qmoPointerTouchEvent*)systemData;
  (void)userData;
  if (touch != 0 && touch->pressed) ++touchesDown;
  return 0;
}

static int32_t onAuth(void* data, void* user) {
  (void)data;
  (void)user;
  return 0;
}

int main(void) {
#ifdef FIRST_FRAME_GL
  /* The context the view's first swap presents. */
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLConfig config = 0;
  EGLint count = 0;
  if (!eglInitialize(display, 0, 0) || !eglChooseConfig(display, 0, &config, 1, &count))
    return say("firstframe: no display", 0), 1;
  EGLSurface surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)qmoGLGetNativeWindow(), 0);
  if (eglCreateContext(display, config, EGL_NO_CONTEXT, 0) == EGL_NO_CONTEXT) return say("firstframe: no context", 0), 1;
#endif
  qmoIOSGameCenterFns gc;
  if (qmoExtGet(QMO_GAMECENTER_EXT_NAME, &gc, sizeof gc)) return say("firstframe: no game center", 0), 1;
  if (qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, 0) != QMO_SUCCESS) return say("firstframe: no touches", 0), 1;
  if (qmoAccelerometerStart() != QMO_SUCCESS) return say("firstframe: no accelerometer", 0), 1;
  say("firstframe: registered, sign-in asked", 1, (int32_t)gc.Authenticate(onAuth, 0, 0));
  while (qmoAccelerometerGetX() == 0) qmoDeviceYield(1);
  const int before = touchesDown;
#ifdef FIRST_FRAME_GL
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  eglSwapBuffers(display, surface);
#else
  qmoSurfaceShow();
#endif
  while (touchesDown == before) qmoDeviceYield(1);
  say("firstframe: touches before the first frame, after it", 2, (int32_t)before, (int32_t)(touchesDown - before));
  qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch);
#ifdef FIRST_FRAME_GL
  eglTerminate(display);
#endif
  return 0;
}
