/* Which scripted touches reach a touch callback: one made before the first frame though
 * the callback was registered, one made after it while no callback is registered, and
 * one made once the callback is registered again. The script tells the program that
 * the touches before a mark have been made by setting the battery's level: a state the
 * program reads whenever it starts, where an event sent before it has registered would be
 * lost. It says the x of each touch event it got and whether the finger went down. */
#include "quillon/quillon.h"
#include "say.h"

static volatile int events;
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

/* Waits until the script has set the battery's level to the mark. */
static int waitForMark(int32_t level) {
  for (int i = 0; i < 60000; ++i) {
    if (qmoDeviceGetInt(QMO_DEVICE_BATTERY_LEVEL) == level) return 1;
    qmoDeviceYield(10);
  }
  return 0;
}

int main(void) {
  int marks = 0;
  qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, 0);
  marks += waitForMark(51);
  qmoPointerUnRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch);
  qmoSurfaceShow();
  marks += waitForMark(52);
  qmoPointerRegister(QMO_POINTER_CALLBACK_TOUCH, onTouch, 0);
  qmoSurfaceShow();
  for (int i = 0; i < 60000 && events < 2; ++i) qmoDeviceYield(10);
  say("touches: marks, events", 2, (int32_t)marks, (int32_t)events);
  for (int i = 0; i < events && i < 8; ++i) say("touches: x, down", 2, seenX[i], seenPressed[i]);
  return 0;
}
