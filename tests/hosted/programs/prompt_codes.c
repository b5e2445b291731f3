/* Asks the device's prompt and says what its wait left in the sound and socket modules'
 * error slots, which are read empty first. A timer set before the prompt can only run
 * inside a yield of this thread: it shows the first frame, the script's cue to answer,
 * so the wait has yielded before the answer comes. */
#include "quillon/quillon.h"
#include "say.h"

static int32_t showFrame(void* systemData, void* userData) {
  (void)systemData, (void)userData;
  /* A first show may only apply the surface's size: shown again until one is shown. */
  for (int i = 0; i < 3 && qmoSurfaceShow() != QMO_SUCCESS; ++i) {
  }
  return 0;
}

int main(void) {
  qmoOSReadStringFns prompt;
  if (qmoExtGet(QMO_OSREADSTRING_EXT_NAME, &prompt, sizeof prompt) != QMO_SUCCESS)
    return say("prompt codes: no table", 0), 1;
  qmoSoundGetError();
  qmoSocketGetError();
  if (qmoTimerSetTimer(1, showFrame, 0) != QMO_SUCCESS) return say("prompt codes: no timer", 0), 1;
  const char* name = prompt.Utf8("Name?", 0);
  say("prompt codes: answered, sound, socket", 3, (int32_t)(name != 0), qmoSoundGetError(), qmoSocketGetError());
  return 0;
}
