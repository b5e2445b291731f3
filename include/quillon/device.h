/* The device: properties, callbacks, the device loop and leaving the program. */
#ifndef QUILLON_DEVICE_H
#define QUILLON_DEVICE_H

#include "quillon/device_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t qmoDeviceGetInt(int32_t property);
qmoResult qmoDeviceSetInt(int32_t property, int32_t value);
const char* qmoDeviceGetString(int32_t property);
int32_t qmoDeviceGetError(void);
const char* qmoDeviceGetErrorString(void);
qmoResult qmoDeviceRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoDeviceUnRegister(int32_t callbackId, qmoCallback fn);
qmoResult qmoDeviceExecPushNext(void);
uint8_t qmoDeviceNetworkCheckStart(void);
uint8_t qmoDeviceNetworkCheckStop(void);
void qmoDeviceBacklightOn(void);
void qmoDeviceLoaderCallStart(int32_t lock, void* function);
void qmoDeviceLoaderCallDone(int32_t lock);

/* Yields for up to ms milliseconds (0x7FFFFFFF: until an un-yield; 0: no wait; below 0:
 * no wait and nothing delivered), delivering the thread's queued events and running its
 * due timers as they come. An event does not end it; these do: a callback's
 * qmoDeviceUnYield or qmoDeviceRequestQuit; a quit request that the yield itself makes,
 * at the system's request or at the automatic quit time (SysQuitAfterTime or AutoStop,
 * docs/programs/configuration.md); a cancel of the thread or the end of the program
 * (thread.h); an exit kept from a mixer or recording callback (quillon/sound.h) or from
 * a function the test hooks run on the UI thread (quillon/testhooks.h). A yield of under
 * 10 ms that begins less than 10 - ms ms (10 ms when ms is below 0) after the end of the
 * last full yield waits for nothing: it runs the due timers and delivers the queued
 * events (for ms below 0 not even that). A full yield is one of 0 ms or more, on a
 * thread the runtime started, that did not itself take this short way (a yield on
 * another thread, such as the UI thread of quillon/testhooks.h, is never one). Any
 * other yield, of 0 or below 0 too, that meets a suspend of the application waits until
 * the application is active again, or until a quit is asked for meanwhile, delivering
 * the PAUSE and the UNPAUSE (device_numbers.h).
 * Returns the time in ms at the end. */
uint64_t qmoDeviceYield(int32_t ms);
/* Yields until an event arrives, a timer falls due or ms pass (0, and 0x7FFFFFFF or
 * more: no limit). It does not wait, but yields as qmoDeviceYield(0), once a quit was
 * asked for, and until three shows have been made since the screen was last laid out
 * (at launch, or as its size changed): each qmoSurfaceShow or OpenGL ES swap counts
 * one, a show that fails as it takes on the new size too (at launch the runtime's start
 * of the splash screens may have counted one already). */
void qmoDeviceYieldUntilEvent(uint32_t ms);
void qmoDeviceUnYield(void);
void qmoDeviceRequestQuit(void);
/* 1 once a quit was asked for (by the system, at the automatic quit time or by
 * qmoDeviceRequestQuit; each raises QMO_DEVICE_CALLBACK_EXIT), else 0. */
uint8_t qmoDeviceCheckQuitRequest(void);
/* 1 once the application was paused since the last call (QMO_DEVICE_CALLBACK_PAUSE is
 * then sent, whether or not a thread registered it), else 0: reading clears it. */
uint8_t qmoDeviceCheckPauseRequest(void);

/* Leaves the program with code as its exit value, kept as one byte read as signed (255
 * is -1, 300 is 44); does not return. Inside a mixer or recording callback
 * (quillon/sound.h), or a function the test hooks run on the UI thread
 * (quillon/testhooks.h), it ends that function instead, and the program leaves at its
 * next yield or runtime call that takes the runtime's lock. */
__attribute__((noreturn)) void qmoDeviceExit(int32_t code);
__attribute__((noreturn)) void qmoDeviceAbort(void);

#ifdef __cplusplus
}
#endif

#endif
