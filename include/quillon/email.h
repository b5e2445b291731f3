/* The e-mail extension "qmoEMail": shows the system's mail composer filled from a
 * qmoEMailMessage and waits until the user sends, saves or cancels it, the send fails
 * or the application ends. A message the composer cannot show (a count below 0, a NULL
 * recipient within a count, attachments counted but not given, or one without its type,
 * its name or, for a size above 0, its data), a NULL message, a mail sent while a
 * composer is open and one sent while the application still shows another view over
 * the program's (a dialog on its way out) are refused at once (1), nothing shown.
 *
 *   qmoEMailFns mail;
 *   if (qmoExtGet(QMO_EMAIL_EXT_NAME, &mail, sizeof mail) == 0 && mail.CanSendMail())
 *     sentOrSaved = mail.SendMail(&message) == 0;  // 0 also for a mail saved as a draft
 *
 * No entry records an error code. */
#ifndef QUILLON_EMAIL_H
#define QUILLON_EMAIL_H

#include "quillon/email_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 2 entries. */
typedef struct qmoEMailFns {
  /* 1 when the device can send mail. */
  int32_t (*CanSendMail)(void);
  /* Shows the composer and waits inside the call (the runtime's lock held; no callbacks
   * of this thread run) until the user is done. 0 sent or saved; 1 cancelled, failed,
   * or the application ending. The message must stay valid until the call returns.
   * CanSendMail is not asked: the composer is shown whatever it gives (ask it first,
   * as above). */
  qmoResult (*SendMail)(const qmoEMailMessage* message);
} qmoEMailFns;
QMO_STATIC_ASSERT(sizeof(qmoEMailFns) == 2 * 8, "qmoEMailFns: 2 slots");

#ifdef __cplusplus
}
#endif

#endif
