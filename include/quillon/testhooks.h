/* Test hooks, the extension "qmoTest": for a test program run as the hosted program. It
 * reaches a few of the runtime's internal functions, checks that arguments cross the
 * call boundary and the hand-over to the UI thread intact, runs functions on the UI
 * thread, simulates a suspend and resume, and takes screenshots of the screen.
 *
 *   qmoTestFns t;
 *   qmoExtGet(QMO_TEST_EXT_NAME, &t, sizeof t);
 *   qmoTestScreenShot* shot = t.TakeScreenShot();
 *   ...                          shot->data: blue, green, red for each pixel
 *   t.ReleaseScreenShot(shot);
 *
 * Every entry runs under the runtime's lock but RunOnOSThread and NoLock. Events
 * (QMO_TEST_CALLBACK_*) are delivered inside a yield of the thread that registered
 * (ext.h). Entries that take a runtime record (an event, a file: CallbacksEnqueueEvent,
 * CallbacksNotifyEvent, ConfigReadFile) use the runtime's internal layout: a program
 * without it has no record to give them, and NULL in its place is refused (1). */
#ifndef QUILLON_TESTHOOKS_H
#define QUILLON_TESTHOOKS_H

#include "quillon/testhooks_numbers.h"
#include "quillon/thread.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 35 entries. */
typedef struct qmoTestFns {
  /* Registers fn for a QMO_TEST_CALLBACK_* id; a negative id is taken too, an id of 2
   * or more or a null fn is refused (QMO_ERR_PARAM). Other functions may join it for the
   * same id, each called; fn again on the same thread fails with
   * QMO_ERR_ALREADY_REGISTERED. Another application thread's registrations are its own
   * (the same fn there does not count, no removal here takes them); on a thread the
   * runtime did not start a registration is refused (QMO_ERR_PARAM) and a removal takes
   * every thread's registrations it names. */
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData);
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn);
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The extension's last error code. */
  int32_t (*GetError)(void);
  /* The runtime's internal functions: the configuration, the callback queue (an event
   * record of the runtime's layout) and the registrations of any module. */
  qmoResult (*ConfigSetString)(const char* section, const char* key, const char* value, int32_t overwrite);
  qmoResult (*CallbacksEnqueueEvent)(void* event);
  qmoResult (*CallbacksNotifyEvent)(void* event, int32_t* result);
  /* Always 1: memory protection is not offered. */
  int32_t (*MemoryProtect)(void* address, size_t size, int32_t flags);
  qmoResult (*ConfigReadFile)(void* file, const char* os, const char* deviceClass, uint32_t deviceId,
                              const char* runtime, const char* arch, const char* label);
  void (*CallbacksDispatch)(void);
  qmoResult (*CallbacksRegister)(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                 void* userData, uint8_t unique);
  qmoResult (*CallbacksUnRegister)(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                   void* instance);
  qmoResult (*CallbacksRegisterSpecific)(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                         void* userData, uint8_t unique, void* instance);
  /* Always 0. */
  int32_t (*GetAndroidTargetAPILevel)(void);
  /* Checks that eight arguments cross the call boundary: -2 for a null fn; -3 (fn not
   * called) unless b..g are a+1..a+6; else the result of fn(a, b, c, d). */
  int32_t (*StackSwitch)(void* fn, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g);
  /* Queues QMO_TEST_CALLBACK_DO for every thread registered for it; 0 once queued. */
  qmoResult (*DoCallback)(void);
  /* Suspends and resumes the application (the pause and unpause callbacks follow);
   * returns 1 at once. */
  int32_t (*SimulateSuspendResume)(void);
  /* Always 0; do nothing. */
  int32_t (*SimulateMultipleSuspendResume)(void);
  int32_t (*QueryMultipleSuspendResumeFinished)(void);
  /* Runs fn(p1, p2) on the UI thread: with async 0 waits and returns its result, else
   * returns 0 at once. Called on a thread the runtime did not start, or on the UI
   * thread, fn runs on the calling thread before the entry returns, with no wait. Without
   * the runtime's lock. A qmoDeviceExit inside fn ends fn alone, and the program leaves with its value at its next runtime call, as from a sound
   * callback (docs/programs/rules.md). */
  uint64_t (*RunOnOSThread)(void* fn, int32_t async, uint64_t p1, uint64_t p2);
  /* Makes the UI thread wait on semaphore (of the thread extension) for up to ms (-1:
   * until it is posted; 0 or below -1: no longer than it takes what is posted already),
   * serving RunOnOSThread meanwhile; returns 1 at once. The semaphore and time are one
   * for the process, read as the UI thread starts the wait: a second DoOSWait, from any
   * thread, before the first wait has started makes both waits the second's. */
  int32_t (*DoOSWait)(qmoThreadHandle semaphore, int32_t ms);
  /* Does nothing. */
  void (*PostRotate)(void);
  /* 1 when an internal callback registered and raised on the UI thread reached its
   * function there with its user data, else 0. */
  int32_t (*OSThreadCallback)(void);
  /* A new screenshot; NULL when memory runs out. */
  qmoTestScreenShot* (*TakeScreenShot)(void);
  /* Frees shot; 0. NULL, a shot already released and one TakeScreenShot did not make
   * are left alone (0 too). */
  int32_t (*ReleaseScreenShot)(qmoTestScreenShot* shot);
  /* Do nothing: the call with and without the runtime's lock. */
  void (*Lock)(void);
  void (*NoLock)(void);
  /* Queues QMO_TEST_CALLBACK_COMPLETION for instance; 0 once queued. Once it has been
   * delivered (or found no listener), *counter goes up by 1. */
  qmoResult (*CompletionFunctionCall)(void* instance, uint32_t* counter);
  /* Backtraces and signal handlers are not offered: 0 frames, NULL, then 1 for each
   * of the other four. */
  int32_t (*DebugBacktrace)(void** frames, int32_t count);
  char** (*DebugBacktraceSymbols)(void* const* frames, int32_t count);
  int32_t (*DebugBacktraceSymbolsFree)(char** symbols);
  int32_t (*DebugSignalAction)(int32_t signal, void* action);
  int32_t (*DebugSignalStack)(void* stack, int32_t size);
  int32_t (*SetBacktraceCallback)(void* callback);
  /* Hands text to the UI thread, which hands it on to itself again: 0 when it arrives
   * as QMO_TEST_NESTED_TEXT exactly, else 1. */
  int32_t (*RunOnOSThreadDirect)(const char* text);
} qmoTestFns;
QMO_STATIC_ASSERT(sizeof(qmoTestFns) == 35 * 8, "qmoTestFns: 35 slots");

#ifdef __cplusplus
}
#endif

#endif
