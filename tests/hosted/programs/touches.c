/* Which scripted touches reach a touch callback: one made before the first frame though
 * the callback was registered, one made after it while no callback is registered, and
 * one made once the callback is registered again. Each memory warning of the script
 * tells the program that the touches before it have been made. It says the x of each
 * touch event it got and whether the finger went down. */
#include "quillon/quillon.h"
#include "say.h"

static volatile int warnings, events;
static volatile int32_t seenX[8], seenPressed[8];

static int32_t onTouch(void* systemData, void* userData) {
  (void)userData;
  const qmoPointerTouchEvent* t = (const qmoPointerTouchEvent*)systemData;
  if (events < 8) {
    seenX[events] = t->x;
    seenPressed[events] = (int32_t)t->pressed;
  }
  ++events;
  return 0;
}

static void waitForWarning(int n) {
  for (int i = 0; i < 60000 && warnings < n; ++i) qmoDeviceYield(10);
}

int main(void) {
  qmoDeviceRegister(QMO_DEVICE_CALLBACK_MEMORY_WARNING, countCall, (void*)&warnings);
  qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, 0);
  waitForWarning(1);
  qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch);
  qmoSurfaceShow();
  waitForWarning(2);
  qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, 0);
  qmoSurfaceShow();
  for (int i = 0; i < 60000 && events < 2; ++i) qmoDeviceYield(10);
  say("touches: warnings, events", 2, (int32_t)warnings, (int32_t)events);
  for (int i = 0; i < events && i < 8; ++i) say("touches: x, down", 2, seenX[i], seenPressed[i]);
  return 0;
}
