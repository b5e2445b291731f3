/* Debug output. */
#ifndef QUILLON_DEBUG_H
#define QUILLON_DEBUG_H

#include "quillon/debug_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the text to the system log, with a newline after it when it has none (such a
 * text is cut to 510 characters first); NULL writes nothing. A text of 23 characters or
 * more whose third and sixth are '/' (a date's shape) loses its first 22. */
void qmoDebugOutputString(const char* text);
/* Draws text into the application surface at (x, y) pixels when its pixels are of 2 or
 * 4 bytes: nothing on 3-byte pixels, nor when y is negative or fewer than 8 rows (times
 * the text scale) lie from y to the bottom. */
void qmoDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap);
/* With the setting SysErrorDontStop=0 (any number but 1 and -1, false and off among
 * them; configuration.md), shows an error dialog and returns the button, a qmoErrorShowResult;
 * the calling thread yields while the dialog waits, so its queued callbacks and timers
 * run meanwhile. The application's termination ends the wait: 0. With SysQuitAfterTime
 * (or AutoStop) 0 or more as well it ends the run (exit status 1) instead. By default
 * (SysErrorDontStop absent, or a text that is no number) and with 1, -1, or a text
 * beginning with true or on in any case, it shows nothing and returns 0.
 * While another report is under way on any thread (its dialog waiting, say), it returns
 * 0 at once and nothing is shown, logged or handed to QMO_DEBUG_CALLBACK_ERROR.
 * Otherwise, on the UI thread or a thread the runtime did not start, and from a callback
 * run while the same thread's text prompt (osreadstring.h) waits, the dialog is not
 * shown: the text goes to the log and it returns 0 at once. A QMO_DEBUG_CALLBACK_ERROR
 * that returns 0 swallows the error first: 0, nothing shown. */
int32_t qmoDebugErrorShow(qmoMessageType type, const char* text);
/* Assertions are never shown: returns QMO_ERROR_SHOW_CONTINUE. */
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
/* QMO_DEBUG_CALLBACK_ERROR (an error reported, before SysErrorDontStop decides whether
 * it is shown): runs at once, inside qmoDebugErrorShow, on the thread that reports the
 * error, and only when that thread registered it: an error reported on another thread
 * does not reach it. Returning 0 swallows the error. */
qmoResult qmoDebugRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoDebugUnRegister(int32_t callbackId, qmoCallback fn);
int32_t qmoDebugGetError(void);
const char* qmoDebugGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
