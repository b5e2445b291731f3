/* Types shared by the runtime's entries. */
#ifndef QUILLON_TYPES_H
#define QUILLON_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 success, 1 failure. */
typedef int32_t qmoResult;
#define QMO_SUCCESS 0
#define QMO_FAILURE 1

/* C++ sees the enumerations with the types the runtime stores them in. */
#ifdef __cplusplus
#define QMO_ENUM(name, type) enum name : type
#else
#define QMO_ENUM(name, type) enum name
#endif

/* Module numbers, used for errors and callbacks. */
typedef QMO_ENUM(qmoDeviceID, uint32_t) {
  QMO_DEVICE_DEVICE = 0,
  QMO_DEVICE_FILE = 1,
  QMO_DEVICE_SURFACE = 2,
  QMO_DEVICE_AUDIO = 3,
  QMO_DEVICE_POINTER = 6,
  QMO_DEVICE_DEBUG = 7,
  QMO_DEVICE_VIDEO = 8,
  QMO_DEVICE_MEMORY = 9,
  QMO_DEVICE_SOUND = 11,
  QMO_DEVICE_SOCKET = 12,
  QMO_DEVICE_KEYBOARD = 13,
  QMO_DEVICE_TIMER = 14,
  QMO_DEVICE_SECURESTORAGE = 16,
  QMO_DEVICE_VIBRA = 17,
  QMO_DEVICE_CONFIG = 18,
  QMO_DEVICE_GL = 20,
  QMO_DEVICE_COMPRESSION = 21,
  QMO_DEVICE_CRYPTO = 22,
  QMO_DEVICE_EXT = 24,
  QMO_DEVICE_ACCELEROMETER = 25
} qmoDeviceID;

/* Common error codes; a module's own codes start at 1000, but for the file module's 10,
 * 11 and 12 (file_errors.h) and the audio module's QMO_AUDIO_ERR_STREAMING, which is 7,
 * QMO_ERR_UNSUPPORTED's number (audio_numbers.h). A failed call records one for the
 * calling thread and its module, unless its entry says it records none; the module's
 * GetError reads it and clears it. */
typedef QMO_ENUM(qmoErrorCode, int32_t) {
  QMO_ERR_NONE = 0,               /* no error recorded */
  QMO_ERR_PARAM = 1,              /* an argument out of range, null, or an unknown id */
  QMO_ERR_NO_SLOT = 2,            /* a table is full */
  QMO_ERR_ALREADY_REGISTERED = 3, /* the callback is registered already */
  QMO_ERR_NOT_FOUND = 4,          /* no such registration, handle, file, setting or entry */
  QMO_ERR_NOT_INITIALISED = 5,    /* the module is not started (or the device lacks the feature) */
  QMO_ERR_SYSTEM = 6,             /* the system service failed; a setting that is not a number */
  QMO_ERR_UNSUPPORTED = 7,        /* not supported on this device */
  QMO_ERR_NO_MEMORY = 8,          /* out of memory */
  QMO_ERR_HOST = 9,               /* the host failed (a file whose file system has gone) */
  QMO_ERR_MODULE_BASE = 1000
} qmoErrorCode;

/* A named number: an int constant in C, a constexpr int32_t in C++ (error codes, which
 * mix freely with the common ones). */
#ifdef __cplusplus
#define QMO_NUMBER(name, value) inline constexpr int32_t name = (value)
#else
#define QMO_NUMBER(name, value) enum { name = (value) }
#endif

/* Checks a record layout at compile time. */
#ifdef __cplusplus
#define QMO_STATIC_ASSERT(cond, what) static_assert(cond, what)
#else
#define QMO_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif

/* A callback: (system data, user data) -> result. */
typedef int32_t (*qmoCallback)(void* systemData, void* userData);

/* A callback registered for one object (a socket, a saved picture, ...), called with
 * that object first: (instance, system data, user data) -> result. */
typedef int32_t (*qmoInstanceCallback)(void* instance, void* systemData, void* userData);

#ifdef __cplusplus
}
#endif

#endif
