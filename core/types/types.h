// Types shared by every module of the runtime and by the hosted program's interface.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 success, 1 failure.
using qmoResult = int32_t;
inline constexpr qmoResult QMO_SUCCESS = 0;
inline constexpr qmoResult QMO_FAILURE = 1;

// Module numbers used for errors and callbacks. An extension uses the name hash
// of its name in place of one of these.
enum qmoDeviceID : uint32_t {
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
  QMO_DEVICE_ACCELEROMETER = 25,
  QMO_DEVICE_MAX = 26,
  QMO_DEVICE_APP_EVENTS = 200,
};

// Common error codes; module-specific codes start at 1000.
enum qmoErrorCode : int32_t {
  QMO_ERR_NONE = 0,
  QMO_ERR_PARAM = 1,
  QMO_ERR_NO_SLOT = 2,
  QMO_ERR_ALREADY_REGISTERED = 3,
  QMO_ERR_NOT_FOUND = 4,
  QMO_ERR_NOT_INITIALISED = 5,
  QMO_ERR_SYSTEM = 6,
  QMO_ERR_UNSUPPORTED = 7,
  QMO_ERR_NO_MEMORY = 8,
  QMO_ERR_HOST = 9,
  QMO_ERR_MODULE_BASE = 1000,
};

// A callback of the hosted program: (system data, user data) -> result.
using qmoCallback = int32_t (*)(void* systemData, void* userData);

// One recorded error.
struct qmoErrorSlot {
  uint32_t code;
  uint32_t priority;
};
static_assert(sizeof(qmoErrorSlot) == 8 && offsetof(qmoErrorSlot, priority) == 4);
