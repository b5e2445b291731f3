/* The device facts extension "zelDeviceInfo": an identifier made once per run, the
 * hardware model, the free space of the file system that holds the Documents folder, an
 * internet check, and queries this platform has no value for.
 *
 *   zelDeviceInfoFns info;
 *   qmoExtGet(ZEL_DEVICE_INFO_EXT_NAME, &info, sizeof info);
 *   char id[37];
 *   info.GetID(id, sizeof id);      36 characters and a zero
 *
 * Every entry runs on the calling thread and records no error code. */
#ifndef QUILLON_DEVICEINFO_H
#define QUILLON_DEVICEINFO_H

#include "quillon/deviceinfo_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "zelDeviceInfo": 13 entries. */
typedef struct zelDeviceInfoFns {
  /* Not available: -1. */
  int32_t (*GetRealWidth)(void);
  int32_t (*GetRealHeight)(void);
  /* Not available: 0, the buffer untouched. */
  int32_t (*GetSdCardPath)(char* buffer, int32_t size);
  /* Not available: 0. */
  uint64_t (*GetCRC)(void);
  /* A random identifier, the same for the whole run (a new one each run): 36 characters
   * (hexadecimal in groups of 8-4-4-4-12 joined by '-'), stored with its zero when size
   * is at least 37, else nothing is written. Answers 36. */
  int64_t (*GetID)(char* buffer, int32_t size);
  /* Not available: 0, the buffer untouched. */
  int32_t (*GetSMSC)(char* buffer, int32_t size);
  int32_t (*GetPackageName)(char* buffer, int32_t size);
  /* 1 when the internet is reachable over the cellular network, or over another route
   * with no connection to set up first; else 0. */
  int32_t (*CheckInternetConnection)(void);
  /* The free bytes of the file system that holds the Documents folder (where "ram://"
   * lives unless IOSFileUseCacheForRam moves it), -1 when there is no Documents folder.
   * The flag is not used. */
  int64_t (*GetFreeSpace)(uint8_t unused);
  /* The hardware model ("iPhone8,1"): answers its length with the zero, and stores it
   * when buffer is given and size is at least that. */
  int32_t (*GetSysId)(char* buffer, int32_t size);
  /* Not available: 0, the buffer untouched. */
  int32_t (*ExternalFilesDir)(char* buffer, int32_t size);
  int32_t (*GetManifestParamater)(const char* key, char* buffer, int32_t size);
  /* Not available: 0. */
  uint64_t (*GetNetworkConnectionInfo)(void);
} zelDeviceInfoFns;
QMO_STATIC_ASSERT(sizeof(zelDeviceInfoFns) == 13 * 8, "zelDeviceInfoFns: 13 slots");

#ifdef __cplusplus
}
#endif

#endif
