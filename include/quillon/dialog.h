/* The alert box extension "qmoDialog": a title, a message and up to three buttons;
 * the pressed button comes back as an event.
 *
 *   qmoDialogFns dlg;
 *   qmoExtGet(QMO_DIALOG_EXT_NAME, &dlg, sizeof dlg);
 *   dlg.Register(QMO_DIALOG_EVENT_BUTTON, onButton, 0);
 *   qmoDialogAlertInfo alert = {"Save your game?", "Quit", "Yes", "No", 0, 7};
 *   dlg.AlertBox(&alert);          onButton gets {7, 0} or {7, 1}
 *
 * The record gives the message first, then the title (here the alert is titled "Quit"
 * and asks "Save your game?").
 *
 * From system version 8, one alert at a time: one asked for while another of this
 * extension is on screen is answered 0 but not shown, and gives no event. On version 7
 * alerts stack: each is shown over the ones still up and each press is delivered; an
 * alert the system cancels there goes without an event.
 * Button events reach the registering thread inside a yield of it (ext.h). */
#ifndef QUILLON_DIALOG_H
#define QUILLON_DIALOG_H

#include "quillon/dialog_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "qmoDialog": 7 entries. */
typedef struct qmoDialogFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* Registers fn for QMO_DIALOG_EVENT_BUTTON (not one-shot), called as (pointer to a
   * qmoDialogButtonResult, user data); 0. QMO_ERR_PARAM and 1 for an id above it or a
   * null fn; QMO_ERR_ALREADY_REGISTERED and 1 for a fn this thread registered for that
   * id already. A negative id is taken as a valid one is, those refusals included, but no
   * event ever reaches it. */
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData);
  /* Removes this thread's registration of fn for that id (fn NULL: of every function);
   * QMO_ERR_PARAM and 1 for an id above the button event's, QMO_ERR_NOT_FOUND and 1 when
   * none matches. Id -1 removes this thread's registrations for every id, whatever fn
   * names, and answers 0 even when there was none. Another application thread's
   * registrations are its own (the same fn there does not count, no removal here takes
   * them); on a thread the runtime did not start a registration is refused
   * (QMO_ERR_PARAM) and a removal takes every thread's registrations it names. */
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn);
  /* Shows the alert; 0. QMO_ERR_PARAM and 1 for a null record or one whose title,
   * message or button0 is NULL (an empty text is shown as it is). From version 8 an alert asked for while another is up is
   * answered 0 but not shown and gives no event; on version 7 it is shown over it.
   * UI thread. */
  qmoResult (*AlertBox)(const qmoDialogAlertInfo* info);
  /* Always 0. */
  int32_t (*IsOpen)(void);
  /* Closing an alert is not offered here: always 1. */
  qmoResult (*Close)(int32_t id);
} qmoDialogFns;
QMO_STATIC_ASSERT(sizeof(qmoDialogFns) == 7 * 8, "qmoDialogFns: 7 slots");

#ifdef __cplusplus
}
#endif

#endif
