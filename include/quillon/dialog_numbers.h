/* The records of the alert box extension ("qmoDialog"), read by hosted programs
 * (through dialog.h) and by the runtime alike. */
#ifndef QUILLON_DIALOG_NUMBERS_H
#define QUILLON_DIALOG_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_DIALOG_EXT_NAME "qmoDialog"
#define QMO_DIALOG_EXT_HASH 0x46795E42u

/* An alert as the program describes it; texts UTF-8. Title, message and button0 are
 * needed; button2 is used only together with button1. */
typedef struct qmoDialogAlertInfo {
  const char* message;
  const char* title;
  const char* button0;
  const char* button1; /* or NULL */
  const char* button2; /* or NULL */
  int32_t id;          /* returned with the pressed button */
} qmoDialogAlertInfo;
QMO_STATIC_ASSERT(offsetof(qmoDialogAlertInfo, title) == 8 && offsetof(qmoDialogAlertInfo, button0) == 16 &&
                      offsetof(qmoDialogAlertInfo, button1) == 24 && offsetof(qmoDialogAlertInfo, button2) == 32 &&
                      offsetof(qmoDialogAlertInfo, id) == 40 && sizeof(qmoDialogAlertInfo) == 48,
                  "qmoDialogAlertInfo layout");

/* The record of QMO_DIALOG_EVENT_BUTTON. */
typedef struct qmoDialogButtonResult {
  int32_t id;     /* the alert's id */
  int32_t button; /* 0, 1 or 2: the pressed button, in the order given */
} qmoDialogButtonResult;
QMO_STATIC_ASSERT(offsetof(qmoDialogButtonResult, button) == 4 && sizeof(qmoDialogButtonResult) == 8,
                  "qmoDialogButtonResult layout");

/* The callback id: a button was pressed; the data is a qmoDialogButtonResult. */
QMO_NUMBER(QMO_DIALOG_EVENT_BUTTON, 0);

#ifdef __cplusplus
}
#endif

#endif
