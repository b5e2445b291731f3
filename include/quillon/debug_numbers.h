/* The debug module's numbers, read by hosted programs (through debug.h) and by the
 * runtime alike. */
#ifndef QUILLON_DEBUG_NUMBERS_H
#define QUILLON_DEBUG_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of error dialog: the buttons it offers. */
typedef QMO_ENUM(qmoMessageType, int32_t) {
  QMO_MESSAGE_CONTINUE = 0,
  QMO_MESSAGE_CONTINUE_STOP = 1,
  QMO_MESSAGE_CONTINUE_STOP_IGNORE = 2
} qmoMessageType;

/* The button that ended an error dialog (the result of qmoDebugErrorShow). */
typedef QMO_ENUM(qmoErrorShowResult, uint32_t) {
  QMO_ERROR_SHOW_CONTINUE = 0,
  QMO_ERROR_SHOW_STOP = 1,
  QMO_ERROR_SHOW_IGNORE = 2
} qmoErrorShowResult;

/* Properties of qmoDebugGetInt and qmoDebugSetInt. Of 0-3, qmoDebugGetInt answers 0;
 * qmoDebugSetInt answers 0 for 0-2, changing nothing, and fails for 3 (QMO_ERR_PARAM). */
typedef QMO_ENUM(qmoDebugProperty, int32_t) {
  QMO_DEBUG_TEXT_SCALE = 4,  /* get/set: qmoDebugPrint's scale, 1-40 (a value set is clamped) */
  QMO_DEBUG_CELL_WIDTH = 5,  /* get: the width of one character, 6 x the scale */
  QMO_DEBUG_CELL_HEIGHT = 6  /* get: the height of one line, 9 x the scale */
} qmoDebugProperty;

/* Callback ids of qmoDebugRegister (device 7). Id 0 is taken too, and never raised. */
typedef QMO_ENUM(qmoDebugCallbackId, int32_t) {
  QMO_DEBUG_CALLBACK_ERROR = 1 /* the text of an error reported on the registering thread,
                                  whether or not it would be shown; returning 0 swallows it */
} qmoDebugCallbackId;

#ifdef __cplusplus
}
#endif

#endif
