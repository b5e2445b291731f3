/* The device: properties, callbacks, the device loop and leaving the program. */
#ifndef QUILLON_DEVICE_H
#define QUILLON_DEVICE_H

#include "quillon/device_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Properties of qmoDeviceGetInt; qmoDeviceSetInt takes only QMO_DEVICE_EXIT_VALUE. */
typedef enum qmoDeviceProperty {
  QMO_DEVICE_OS = 0,                  /* the OS id: 14 */
  QMO_DEVICE_ID = 2,                  /* a hash of the hardware model text */
  QMO_DEVICE_LANGUAGE = 4,            /* the first preferred language's id */
  QMO_DEVICE_APP_STATE = 5,           /* a qmoDeviceAppState */
  QMO_DEVICE_FREE_MEMORY = 6,         /* bytes, kept in 32 bits */
  QMO_DEVICE_TOTAL_MEMORY = 7,        /* bytes, kept in 32 bits */
  QMO_DEVICE_ARCHITECTURE = 8,        /* a qmoDeviceArchitecture; its name: qmoDeviceGetString(8) */
  QMO_DEVICE_RUNTIME_VERSION = 9,     /* major << 16 | minor << 8 | revision */
  QMO_DEVICE_BATTERY_LEVEL = 10,      /* percent */
  QMO_DEVICE_MAINS_POWER = 12,        /* 1 while charging or full */
  QMO_DEVICE_OS_VERSION = 13,         /* major << 16 | minor */
  QMO_DEVICE_EXIT_VALUE = 15,         /* the exit value of the previous run (low byte); settable */
  QMO_DEVICE_FPU = 16,                /* the floating-point unit's kind */
  QMO_DEVICE_SDK_VERSION = 19,        /* 0x080400: 8.4.0 */
  QMO_DEVICE_PROXIMITY = 24,          /* 0 or 1; -1 when not watched */
  QMO_DEVICE_UNIQUE_ID = 25,          /* a hash of the device identifier */
  QMO_DEVICE_PROCESSORS = 28,         /* physical processors, -1 unknown */
  QMO_DEVICE_PHYSICAL_MEMORY_KB = 29, /* -1 unknown */
  QMO_DEVICE_FREE_MEMORY_KB = 30,     /* -1 unknown */
  QMO_DEVICE_PROCESS_ID = 33,
  QMO_DEVICE_DPI = 39,                /* screen pixels per inch */
  QMO_DEVICE_DPI_SCALED = 40          /* QMO_DEVICE_DPI at the display scale in use */
} qmoDeviceProperty;

/* Properties of qmoDeviceGetString. */
typedef enum qmoDeviceStringProperty {
  QMO_DEVICE_STRING_OS = 0,              /* "IPHONE" */
  QMO_DEVICE_STRING_CLASS = 1,           /* "iPhone" */
  QMO_DEVICE_STRING_ARCHITECTURE = 8,    /* the name of QMO_DEVICE_ARCHITECTURE */
  QMO_DEVICE_STRING_RUNTIME_VERSION = 9, /* "4.40.0" */
  QMO_DEVICE_STRING_SDK_VERSION = 19     /* "8.4.0 [475431]" */
} qmoDeviceStringProperty;

/* QMO_DEVICE_APP_STATE. */
typedef enum qmoDeviceAppState {
  QMO_DEVICE_APP_PAUSED = 3,
  QMO_DEVICE_APP_QUITTING = 4,
  QMO_DEVICE_APP_RUNNING = 5
} qmoDeviceAppState;

/* Callback ids of qmoDeviceRegister (device 0); none carries data. Each runs inside
 * qmoDeviceYield of every registered thread (PAUSE and UNPAUSE around the application
 * going to the background and back). */
typedef enum qmoDeviceCallbackId {
  QMO_DEVICE_CALLBACK_PAUSE = 0,          /* the application goes to the background */
  QMO_DEVICE_CALLBACK_UNPAUSE = 1,        /* it is back */
  QMO_DEVICE_CALLBACK_EXIT = 2,           /* the system asks the program to quit */
  QMO_DEVICE_CALLBACK_MEMORY_WARNING = 16,/* the system runs short of memory */
  QMO_DEVICE_CALLBACK_CHARGER = 20,       /* the charger was plugged in or out */
  QMO_DEVICE_CALLBACK_NETWORK_UP = 24,    /* registering starts the network watch */
  QMO_DEVICE_CALLBACK_NETWORK_DOWN = 25,
  QMO_DEVICE_CALLBACK_MAX = 34
} qmoDeviceCallbackId;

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

/* Yields for up to ms milliseconds (0x7FFFFFFF: until an un-yield; 0 or less: no
 * wait); returns the time in ms at the end. */
uint64_t qmoDeviceYield(int32_t ms);
/* Yields until an event arrives, a timer falls due or ms pass (0: no limit). */
void qmoDeviceYieldUntilEvent(uint32_t ms);
void qmoDeviceUnYield(void);
void qmoDeviceRequestQuit(void);
uint8_t qmoDeviceCheckQuitRequest(void);
uint8_t qmoDeviceCheckPauseRequest(void);

/* Leaves the program with code as its exit value; does not return. */
__attribute__((noreturn)) void qmoDeviceExit(int32_t code);
__attribute__((noreturn)) void qmoDeviceAbort(void);

#ifdef __cplusplus
}
#endif

#endif
