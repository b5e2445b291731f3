/* The platform utilities extension's names, read by hosted programs (through platformutils.h) and by the
 * runtime alike. */
#ifndef QUILLON_PLATFORMUTILS_NUMBERS_H
#define QUILLON_PLATFORMUTILS_NUMBERS_H

#define ZEL_PLATFORM_UTILS_EXT_NAME "zelPlatformUtils"
#define ZEL_PLATFORM_UTILS_EXT_HASH 0xDEE871A6u

#endif
