/* Debug output. */
#ifndef QUILLON_DEBUG_H
#define QUILLON_DEBUG_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of error dialog: the buttons it offers. */
typedef enum qmoMessageType {
  QMO_MESSAGE_CONTINUE = 0,
  QMO_MESSAGE_CONTINUE_STOP = 1,
  QMO_MESSAGE_CONTINUE_STOP_IGNORE = 2
} qmoMessageType;

/* Writes one line to the system log. */
void qmoDebugOutputString(const char* text);
/* Draws text into the application surface at (x, y) pixels. */
void qmoDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap);
/* Shows an error dialog; returns the button: 0 Continue, 1 Stop, 2 Ignore. */
int32_t qmoDebugErrorShow(qmoMessageType type, const char* text);
/* Assertions are never shown: returns 0 (Continue). */
int32_t qmoDebugAssertShow(qmoMessageType type, const char* text);
uint8_t qmoDebugIsDebuggerPresent(void);

/* Tracing: accepted and ignored. */
void qmoDebugTraceLine(uint32_t channel, const char* format, ...);
uint8_t qmoDebugTraceChannelSwitch(uint32_t channel);
void qmoDebugTraceChannelOverride(uint32_t channel);
void qmoDebugTraceChannelOverrideReset(void);
void qmoDebugTraceFlush(void);
void qmoDebugTraceClearFile(void);

int32_t qmoDebugGetInt(int32_t property);
qmoResult qmoDebugSetInt(int32_t property, int32_t value);
/* Callback id 1 (the error about to be shown): runs at once, inside qmoDebugErrorShow,
 * on the thread that shows the error; returning 0 swallows the error. */
qmoResult qmoDebugRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoDebugUnRegister(int32_t callbackId, qmoCallback fn);
int32_t qmoDebugGetError(void);
const char* qmoDebugGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
