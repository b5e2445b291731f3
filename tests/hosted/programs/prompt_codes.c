/* Asks the device's prompt (the script answers it) and says what the wait left in the
 * sound and socket modules' error slots, which are read empty first. */
#include "quillon/quillon.h"
#include "say.h"

int main(void) {
  qmoOSReadStringFns prompt;
  if (qmoExtGet(QMO_OSREADSTRING_EXT_NAME, &prompt, sizeof prompt) != QMO_SUCCESS)
    return say("prompt codes: no table", 0), 1;
  qmoSoundGetError();
  qmoSocketGetError();
  const char* name = prompt.Utf8("Name?", 0);
  say("prompt codes: answered, sound, socket", 3, (int32_t)(name != 0), qmoSoundGetError(), qmoSocketGetError());
  return 0;
}
