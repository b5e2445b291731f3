/* Reads scripted input through the runtime's entries: text typed on the soft keyboard,
 * a key, an accelerometer sample, a compass heading and a location fix, then vibrates.
 * Its dialog tells the script that everything is listening. */
#include "quillon/ext.h"
#include "quillon/quillon.h"
#include "say.h"

/* Starts the sources before the dialog, then polls them in one loop that ends once each has
   delivered or 6000 turns have passed. Location is also watched through a callback, which is
   handed the address of this counter. What was read is printed either way, so missing input shows
   in the output. */
static volatile int fixes;

int main(void) {
  qmoLocationFns location;
  qmoCompassFns compass;
  if (qmoExtGet(QMO_LOCATION_EXT_NAME, &location, sizeof location) != 0 ||
      qmoExtGet(QMO_COMPASS_EXT_NAME, &compass, sizeof compass) != 0) {
    qmoDebugOutputString("input: no location or compass");
    return 1;
  }
  /* The third value is 0 only if both Register and Start returned 0. */
  say("input: soft keyboard, accelerometer, location, compass", 4, (int32_t)qmoKeyboardSetInt(4, 1),
      (int32_t)qmoAccelerometerStart(),
      (int32_t)(location.Register(QMO_LOCATION_CALLBACK_UPDATE, countCall, (void*)&fixes) | location.Start()),
      (int32_t)compass.Start());
  qmoDebugErrorShow(QMO_MESSAGE_CONTINUE, "input: ready");

  char text[17];
  int typed = 0, okSeen = 0;
  for (int i = 0; i < 6000; ++i) {
    qmoDeviceYield(10);
    qmoKeyboardUpdate();
    /* Testing typed first leaves text[16] free for the terminator and takes no character it cannot
       store. */
    for (uint16_t c; typed < 16 && (c = qmoKeyboardGetChar()) != 0xFFFF;) text[typed++] = (char)c;
    /* Latched, as the key may be up again before the other inputs arrive. */
    if (qmoKeyboardGetState(78) & 1) okSeen = 1;
    if (typed >= 3 && okSeen && qmoAccelerometerGetX() != 0 && compass.Get() >= 0 && fixes > 0) break;
  }
  text[typed] = 0;
  qmoDebugOutputString("input: typed");
  qmoDebugOutputString(text);
  say("input: key Ok down, its display name is", 1, okSeen);
  char name[16] = {0};
  qmoKeyboardGetDisplayName(name, 78, 1);
  qmoDebugOutputString(name);
  say("input: accelerometer", 3, qmoAccelerometerGetX(), qmoAccelerometerGetY(), qmoAccelerometerGetZ());
  qmoCompassHeading h = {0, 0, 0, -1};
  compass.GetHeading(&h);
  say("input: compass", 4, h.x, h.y, h.z, h.heading);
  qmoLocation fix;
  const int32_t got = (int32_t)location.Get(&fix);
  /* The casts drop the fraction: -0.1278 degrees prints as -127. */
  say("input: fix, events, latitude and longitude in thousandths", 4, got, (int32_t)fixes,
      (int32_t)(fix.latitude * 1000), (int32_t)(fix.longitude * 1000));
  qmoVibraSetInt(2, 10);
  const int32_t below = (int32_t)qmoVibraVibrate(5, 100);
  /* Read before the next vibrate, so it belongs to the call with 5. */
  const int32_t error = qmoVibraGetError();
  const int32_t atMinimum = (int32_t)qmoVibraVibrate(10, 100);
  say("input: vibrate below the minimum, error, at it", 3, below, error, atMinimum);
  return 0;
}
