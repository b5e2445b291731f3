/* The device's own text prompt, the extension "qmoOSReadString": an alert with one text
 * field and the buttons "Cancel" (button 0) and "OK" (button 1). The call waits for the
 * answer or the application's termination, yielding meanwhile so that callbacks and
 * timers run.
 *
 *   qmoOSReadStringFns prompt;
 *   qmoExtGet(QMO_OSREADSTRING_EXT_NAME, &prompt, sizeof prompt);
 *   const char* name = prompt.Utf8WithDefault("Your name?", "Ada", 0);
 *   if (name != NULL) ...   copy it: it is valid until the next prompt
 *
 * No entry records an error code of its own. While the prompt waits for its answer the
 * call yields, and each yield leaves QMO_ERR_NOT_INITIALISED in the sound or the socket
 * module's slot while that module is not started (DisableSound, DisableSocket). */
#ifndef QUILLON_OSREADSTRING_H
#define QUILLON_OSREADSTRING_H

#include "quillon/osreadstring_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 4 entries. */
typedef struct qmoOSReadStringFns {
  /* Shows the prompt with message prompt (also the title when the setting
   * IOSReadStringUseTitle is on: a text beginning with true or on, in any case, or a
   * number whose low byte is not 0), an empty
   * field and qmoOSReadStringFlags, and returns
   * once it is answered: the text in the field as UTF-8 (at most 511 bytes, cut before
   * a character that does not fit) for "OK" or the return key; NULL for "Cancel", an
   * empty field and the application's termination, and NULL at once, nothing shown, for
   * a call from the UI thread or from a thread the runtime did not start, which cannot
   * wait, and for one from a callback run while the same thread's prompt or error dialog
   * waits. The text stays valid until the next prompt. A null prompt is empty. An
   * application that ends while it is not active ends the waiting thread inside the
   * call, which then never returns. */
  const char* (*Utf8)(const char* prompt, uint32_t flags);
  /* As Utf8, the field filled with defaultText (null: empty). */
  const char* (*Utf8WithDefault)(const char* prompt, const char* defaultText, uint32_t flags);
  /* The same two entries again. */
  const char* (*Utf8Again)(const char* prompt, uint32_t flags);
  const char* (*Utf8WithDefaultAgain)(const char* prompt, const char* defaultText, uint32_t flags);
} qmoOSReadStringFns;
QMO_STATIC_ASSERT(sizeof(qmoOSReadStringFns) == 4 * 8, "qmoOSReadStringFns: 4 slots");

#ifdef __cplusplus
}
#endif

#endif
