/* The numbers and records of the cloud documents extension ("qmoIOSiCloud"), read by
 * hosted programs (through icloud.h) and by the runtime alike. */
#ifndef QUILLON_ICLOUD_NUMBERS_H
#define QUILLON_ICLOUD_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_ICLOUD_EXT_NAME "qmoIOSiCloud"
#define QMO_ICLOUD_EXT_HASH 0x45464C7Du

/* QMO_IOS_ICLOUD_FILE_DATA: the document's bytes, valid until the callback returns;
 * size 0 and data NULL when the document could not be opened. A document that does not
 * exist, is no regular file (a folder, a pipe, a device, which is not waited on) or was
 * found twice gives size 0. */
typedef struct qmoIOSiCloudFileData {
  int32_t size;
  const void* data;
} qmoIOSiCloudFileData;
QMO_STATIC_ASSERT(offsetof(qmoIOSiCloudFileData, data) == 8 && sizeof(qmoIOSiCloudFileData) == 16,
                  "qmoIOSiCloudFileData layout");

/* Callback ids of Register; neither is one-shot. */
typedef QMO_ENUM(qmoIOSiCloudEventId, int32_t) {
  QMO_IOS_ICLOUD_FILE_DATA = 0,    /* Start's read: a qmoIOSiCloudFileData */
  QMO_IOS_ICLOUD_WRITE_RESULT = 1  /* Write's outcome, passed in place of the data pointer:
                                      (intptr_t)data is QMO_IOS_ICLOUD_OK or _FAILED */
} qmoIOSiCloudEventId;

/* What Start and Write answer, and the outcome of a write. */
QMO_NUMBER(QMO_IOS_ICLOUD_OK, 0);          /* the search started; its result follows unless
                                              a Stop or another Start or Write comes first
                                              (then nothing of it follows) */
QMO_NUMBER(QMO_IOS_ICLOUD_BAD_ARGUMENT, 1); /* a name that is NULL, empty, ".", or holds "/" or
                                              ".."; data NULL (size 0 too); a negative size:
                                              no callback follows */
QMO_NUMBER(QMO_IOS_ICLOUD_NOT_STARTED, 4); /* the extension has ended (whatever the arguments),
                                              or there was no memory to start the search:
                                              no callback follows */
QMO_NUMBER(QMO_IOS_ICLOUD_UNAVAILABLE, 6); /* no iCloud: no callback follows */
QMO_NUMBER(QMO_IOS_ICLOUD_FAILED, 7);      /* the write failed */

#ifdef __cplusplus
}
#endif

#endif
