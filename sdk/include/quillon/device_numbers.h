/* Numbers of the device module read by hosted programs (through device.h) and by the
 * runtime alike. */
#ifndef QUILLON_DEVICE_NUMBERS_H
#define QUILLON_DEVICE_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Processor architectures: QMO_DEVICE_ARCHITECTURE answers QMO_ARCH_ARMV8A_AARCH64 on
 * arm64 ("ARMv8-A_AARCH64", family "AARCH64") and QMO_ARCH_AMD64 on x86_64 ("AMD64",
 * family "X86_64"); the others name what programs of other devices were built for. */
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
