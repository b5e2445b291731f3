/* The test-hook extension's numbers and records ("qmoTest"), read by test programs (through
 * testhooks.h) and by the runtime alike. */
#ifndef QUILLON_TESTHOOKS_NUMBERS_H
#define QUILLON_TESTHOOKS_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_TEST_EXT_NAME "qmoTest"
#define QMO_TEST_EXT_HASH 0x0490B3F2u

/* The callback ids (for the table's Register). */
QMO_NUMBER(QMO_TEST_CALLBACK_DO, 0);          /* raised by DoCallback, no data */
QMO_NUMBER(QMO_TEST_CALLBACK_COMPLETION, 1);  /* raised by CompletionFunctionCall, no data */

/* One screenshot: width x height pixels, one per point of the screen, 3 bytes each
 * (blue, green, red), rows from the top without gaps. The caller's until released. */
typedef struct qmoTestScreenShot {
  int32_t width;
  int32_t height;
  uint8_t* data;
} qmoTestScreenShot;
QMO_STATIC_ASSERT(offsetof(qmoTestScreenShot, height) == 4 && offsetof(qmoTestScreenShot, data) == 8 &&
                      sizeof(qmoTestScreenShot) == 16,
                  "qmoTestScreenShot layout");

/* The text RunOnOSThreadDirect accepts (18 characters). */
#define QMO_TEST_NESTED_TEXT "qmoTest nested OS!"

#ifdef __cplusplus
}
#endif

#endif
