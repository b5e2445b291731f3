/* The test-hook extension's numbers ("qmoTest"), read by test programs (through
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

/* The text RunOnOSThreadDirect accepts (18 characters). */
#define QMO_TEST_NESTED_TEXT "qmoTest nested OS!"

#ifdef __cplusplus
}
#endif

#endif
