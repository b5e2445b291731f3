/* The records of the e-mail extension ("qmoEMail"), read by hosted programs (through
 * email.h) and by the runtime alike. */
#ifndef QUILLON_EMAIL_NUMBERS_H
#define QUILLON_EMAIL_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_EMAIL_EXT_NAME "qmoEMail"
#define QMO_EMAIL_EXT_HASH 0x959BD81Au

/* One attachment: its bytes are copied into the mail. */
typedef struct qmoEMailAttachment {
  const void* data;
  uint32_t size; /* bytes */
  const char* mimeType; /* "image/png", ... */
  const char* fileName;
} qmoEMailAttachment;
QMO_STATIC_ASSERT(offsetof(qmoEMailAttachment, size) == 8 && offsetof(qmoEMailAttachment, mimeType) == 16 &&
                      offsetof(qmoEMailAttachment, fileName) == 24 && sizeof(qmoEMailAttachment) == 32,
                  "qmoEMailAttachment layout");

/* The mail the composer is filled with; every text UTF-8. A recipient list (to, cc,
 * bcc) is left out when its array is NULL or its count 0. SendMail refuses the mail (1,
 * no composer shown) for a negative count, array given or not; for a NULL text among a
 * given list's first count entries; for attachments counted but NULL; and for an
 * attachment without mimeType or fileName, or without data for a size above 0. An empty
 * attachment (size 0) may leave data NULL: it is shown, with no bytes. */
typedef struct qmoEMailMessage {
  const char* subject;
  const char** to;
  int32_t toCount;
  const char** cc;
  int32_t ccCount;
  const char** bcc;
  int32_t bccCount;
  const char* body;
  uint8_t isHTML; /* non-zero: the body is HTML */
  const qmoEMailAttachment* attachments;
  int32_t attachmentCount;
} qmoEMailMessage;
QMO_STATIC_ASSERT(offsetof(qmoEMailMessage, to) == 8 && offsetof(qmoEMailMessage, toCount) == 16 &&
                      offsetof(qmoEMailMessage, cc) == 24 && offsetof(qmoEMailMessage, ccCount) == 32 &&
                      offsetof(qmoEMailMessage, bcc) == 40 && offsetof(qmoEMailMessage, bccCount) == 48 &&
                      offsetof(qmoEMailMessage, body) == 56 && offsetof(qmoEMailMessage, isHTML) == 64 &&
                      offsetof(qmoEMailMessage, attachments) == 72 &&
                      offsetof(qmoEMailMessage, attachmentCount) == 80 && sizeof(qmoEMailMessage) == 88,
                  "qmoEMailMessage layout");

#ifdef __cplusplus
}
#endif

#endif
