/* The clipboard extension "qmoClipboard": the text of the system pasteboard.
 *
 *   qmoClipboardFns clip;
 *   qmoExtGet(QMO_CLIPBOARD_EXT_NAME, &clip, sizeof clip);
 *   int32_t need = clip.GetText(0, 0);   bytes for the text and its zero
 *
 * Both text entries wait inside the call while the UI thread reads or writes the
 * pasteboard; called on a thread the runtime did not start, they read or write it on
 * that thread, with no wait. No entry records an error code. */
#ifndef QUILLON_CLIPBOARD_H
#define QUILLON_CLIPBOARD_H

#include "quillon/clipboard_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 4 entries. */
typedef struct qmoClipboardFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* Always 0. */
  int32_t (*GetError)(void);
  /* Puts a UTF-8 text on the pasteboard; 1 for a null text. */
  qmoResult (*SetText)(const char* text);
  /* The bytes the pasteboard's text needs with its zero, but 0 for the empty text; 0
   * when it holds no text (the buffer untouched). With a buffer, the text is stored in at
   * most size bytes with its zero, cut between characters (the empty text too: a zero). */
  int32_t (*GetText)(char* buffer, int32_t size);
} qmoClipboardFns;
QMO_STATIC_ASSERT(sizeof(qmoClipboardFns) == 4 * 8, "qmoClipboardFns: 4 slots");

#ifdef __cplusplus
}
#endif

#endif
