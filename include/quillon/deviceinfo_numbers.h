/* The device information extension's names, read by hosted programs (through deviceinfo.h) and by the
 * runtime alike. */
#ifndef QUILLON_DEVICEINFO_NUMBERS_H
#define QUILLON_DEVICEINFO_NUMBERS_H

#define ZEL_DEVICE_INFO_EXT_NAME "zelDeviceInfo"
#define ZEL_DEVICE_INFO_EXT_HASH 0xC3E852ECu

#endif
