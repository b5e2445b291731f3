/* Counts the touches that reach it before and after its first frame. It registers for
 * touches, then asks Game Center to sign in (the script's "gamekit answer" waits for
 * that ask, so the script's first touch comes after the registration), waits for an
 * accelerometer sample, which the script sends after that touch, and only then shows
 * its first frame; then it waits for a touch. */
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
  qmoIOSGameCenterFns gc;
  if (qmoExtGet(QMO_GAMECENTER_EXT_NAME, &gc, sizeof gc)) return say("firstframe: no game center", 0), 1;
  if (qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, 0) != QMO_SUCCESS) return say("firstframe: no touches", 0), 1;
  if (qmoAccelerometerStart() != QMO_SUCCESS) return say("firstframe: no accelerometer", 0), 1;
  say("firstframe: registered, sign-in asked", 1, (int32_t)gc.Authenticate(onAuth, 0, 0));
  while (qmoAccelerometerGetX() == 0) qmoDeviceYield(1);
  const int before = touchesDown;
  qmoSurfaceShow();
  while (touchesDown == before) qmoDeviceYield(1);
  say("firstframe: touches before the first frame, after it", 2, (int32_t)before, (int32_t)(touchesDown - before));
  qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch);
  return 0;
}
