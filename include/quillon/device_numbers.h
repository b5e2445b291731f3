/* Numbers of the device module read by hosted programs (through device.h) and by the
 * runtime alike. */
#ifndef QUILLON_DEVICE_NUMBERS_H
#define QUILLON_DEVICE_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Properties of qmoDeviceGetInt; qmoDeviceSetInt takes only QMO_DEVICE_EXIT_VALUE. */
typedef QMO_ENUM(qmoDeviceProperty, int32_t) {
  QMO_DEVICE_OS = 0,                  /* the OS id: 14 */
  QMO_DEVICE_ID = 2,                  /* a hash of the hardware model text */
  QMO_DEVICE_LANGUAGE = 4,            /* the first preferred language's id */
  QMO_DEVICE_APP_STATE = 5,           /* a qmoDeviceAppState */
  QMO_DEVICE_FREE_MEMORY = 6,         /* bytes: QMO_DEVICE_FREE_MEMORY_KB times 1024, so -1024
                                         when unknown; 0x7FFFFFFF when there are more */
  QMO_DEVICE_TOTAL_MEMORY = 7,        /* bytes: QMO_DEVICE_PHYSICAL_MEMORY_KB times 1024, so -1024
                                         when unknown; 0x7FFFFFFF when there are more */
  QMO_DEVICE_ARCHITECTURE = 8,        /* a qmoDeviceArchitecture; its name: qmoDeviceGetString(8) */
  QMO_DEVICE_RUNTIME_VERSION = 9,     /* major << 16 | minor << 8 | revision */
  QMO_DEVICE_BATTERY_LEVEL = 10,      /* percent; -100 when the level is unknown */
  QMO_DEVICE_MAINS_POWER = 12,        /* 1 while charging or full */
  QMO_DEVICE_OS_VERSION = 13,         /* major << 16 | minor */
  QMO_DEVICE_EXIT_VALUE = 15,         /* read: the exit value handed on by the program that ran
                                         before this one in the same run, 0 (a run holds one
                                         program); set: this program's exit value (the low
                                         byte), which a read does not show; main's return and
                                         qmoDeviceExit replace it, so it holds when the main
                                         thread leaves by the thread extension's exit */
  QMO_DEVICE_FPU = 16,                /* the floating-point unit's kind: 1 on "iPhone1,1", "iPhone1,2",
                                         "iPod1,1", "iPod2,1" and the simulator, 3 on other models (a
                                         headless run: 3); the [QMO] setting SysOverrideVfp replaces it */
  QMO_DEVICE_SDK_VERSION = 19,        /* 0x080400: 8.4.0 */
  QMO_DEVICE_PROXIMITY = 24,          /* 0 or 1; -1 when not watched */
  QMO_DEVICE_UNIQUE_ID = 25,          /* a hash of the device identifier */
  QMO_DEVICE_PROCESSORS = 28,         /* physical processors (cores, not hardware threads), -1 unknown */
  QMO_DEVICE_PHYSICAL_MEMORY_KB = 29, /* -1 unknown; 0x7FFFFFFF when there are more */
  QMO_DEVICE_FREE_MEMORY_KB = 30,     /* -1 unknown; 0x7FFFFFFF when there are more */
  QMO_DEVICE_PROCESS_ID = 33,
  QMO_DEVICE_DPI = 39,                /* screen pixels per inch */
  QMO_DEVICE_DPI_SCALED = 40          /* QMO_DEVICE_DPI at the display scale in use */
} qmoDeviceProperty;

/* Properties of qmoDeviceGetString. */
typedef QMO_ENUM(qmoDeviceStringProperty, int32_t) {
  QMO_DEVICE_STRING_OS = 0,              /* "IPHONE" */
  QMO_DEVICE_STRING_CLASS = 1,           /* "iPhone" */
  QMO_DEVICE_STRING_ARCHITECTURE = 8,    /* the name of QMO_DEVICE_ARCHITECTURE */
  QMO_DEVICE_STRING_RUNTIME_VERSION = 9, /* "4.40.0" */
  QMO_DEVICE_STRING_SDK_VERSION = 19     /* "8.4.0 [475431]" */
} qmoDeviceStringProperty;

/* QMO_DEVICE_APP_STATE. */
typedef QMO_ENUM(qmoDeviceAppState, uint32_t) {
  QMO_DEVICE_APP_PAUSED = 3,
  QMO_DEVICE_APP_QUITTING = 4,
  QMO_DEVICE_APP_RUNNING = 5
} qmoDeviceAppState;

/* Callback ids of qmoDeviceRegister (device 0); none carries data but CHARGER. Each runs
 * inside a yield of every registered thread, or a wait of it that takes a suspend
 * (docs/programs/rules.md) (PAUSE and UNPAUSE around the time the application is not
 * active: from its resign, which it also makes on its way to the background, until it is
 * active again or a quit is asked for meanwhile). PAUSE and UNPAUSE of one trip come
 * inside the same call: the qmoDeviceYield (or a call that yields while it waits, such
 * as qmoDebugErrorShow's dialog, or a wait that only sleeps, such as an image picker's
 * pick or a modal web view) in which the thread waits while the application is not
 * active. So a flag set at the pause and cleared at the unpause reads clear once that
 * call returns; qmoDeviceCheckPauseRequest keeps the pause until it is read. */
typedef QMO_ENUM(qmoDeviceCallbackId, int32_t) {
  QMO_DEVICE_CALLBACK_PAUSE = 0,          /* the application stops being active */
  QMO_DEVICE_CALLBACK_UNPAUSE = 1,        /* it is active again, or a quit was asked for
                                             while it was not */
  QMO_DEVICE_CALLBACK_EXIT = 2,           /* a quit was asked for: by the system, at the
                                             automatic quit time (SysQuitAfterTime or
                                             AutoStop) or by qmoDeviceRequestQuit */
  QMO_DEVICE_CALLBACK_MEMORY_WARNING = 16,/* the system runs short of memory */
  QMO_DEVICE_CALLBACK_CHARGER = 20,       /* the battery began charging (data: a uint32_t 1) or
                                             was unplugged (0); a full battery, or one whose
                                             state is unknown, raises nothing */
  QMO_DEVICE_CALLBACK_NETWORK_UP = 24,    /* registering starts the network watch */
  QMO_DEVICE_CALLBACK_NETWORK_DOWN = 25,
  QMO_DEVICE_CALLBACK_MAX = 34
} qmoDeviceCallbackId;

/* Processor architectures: QMO_DEVICE_ARCHITECTURE answers QMO_ARCH_ARMV8A_AARCH64 on
 * arm64 ("ARMv8-A_AARCH64", family "AARCH64") and QMO_ARCH_AMD64 on x86_64 ("AMD64",
 * family "X86_64"), unless the [QMO] setting SysOverrideArch gives another, which its
 * name follows; the others name what programs of other devices were built for. */
typedef QMO_ENUM(qmoDeviceArchitecture, int32_t) {
  QMO_ARCH_UNKNOWN = -1,
  QMO_ARCH_ARMV4T = 0,
  QMO_ARCH_ARMV4 = 1,
  QMO_ARCH_ARMV5T = 2,
  QMO_ARCH_ARMV5TE = 3,
  QMO_ARCH_ARMV5TEJ = 4,
  QMO_ARCH_ARMV6 = 5,
  QMO_ARCH_ARMV6K = 6,
  QMO_ARCH_ARMV6T2 = 7,
  QMO_ARCH_ARMV6Z = 8,
  QMO_ARCH_X86 = 9,
  QMO_ARCH_PPC = 10,
  QMO_ARCH_AMD64 = 11,
  QMO_ARCH_ARMV7A = 12,
  QMO_ARCH_ARMV8A = 14,
  QMO_ARCH_ARMV8A_AARCH64 = 15,
  QMO_ARCH_NACLX86_64 = 16
} qmoDeviceArchitecture;

#ifdef __cplusplus
}
#endif

#endif
