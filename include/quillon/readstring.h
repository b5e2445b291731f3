/* The text prompt extension "zelReadString": an alert with one text field; the typed
 * text comes back once, as an event.
 *
 *   zelReadStringFns prompt;
 *   qmoExtGet(ZEL_READ_STRING_EXT_NAME, &prompt, sizeof prompt);
 *   prompt.Utf8Async("Your name?", "", 0, onName, 0);   onName gets the text
 *
 * One prompt at a time: its callback is registered until the text is delivered. */
#ifndef QUILLON_READSTRING_H
#define QUILLON_READSTRING_H

#include "quillon/readstring_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "zelReadString": 4 entries. */
typedef struct zelReadStringFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* Shows a prompt titled title, its field filled with defaultText, with
   * zelReadStringFlags, and returns 0 once it is shown. When the user presses "OK"
   * (button 0), the return key, or types or pastes a newline alone (which closes the
   * prompt as button 0 does and is not kept in the text), and also when the system
   * cancels the prompt, fn gets (the text, userData) inside a yield of the calling
   * thread (ext.h), once. QMO_ERR_PARAM and 1 for a null title, defaultText or fn;
   * QMO_ERR_ALREADY_REGISTERED and 1 while another prompt's text is awaited. UI thread. */
  qmoResult (*Utf8Async)(const char* title, const char* defaultText, int32_t flags, qmoCallback fn, void* userData);
  /* Always 0. */
  int32_t (*IsOpened)(void);
} zelReadStringFns;
QMO_STATIC_ASSERT(sizeof(zelReadStringFns) == 4 * 8, "zelReadStringFns: 4 slots");

#ifdef __cplusplus
}
#endif

#endif
