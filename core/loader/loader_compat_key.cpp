// The execution globals, the compatibility check of the program's recorded version,
// architecture and FPU need, and the loader key.
#include <cstring>

#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/file/file.h"
#include "core/loader/loader.h"
#include "core/loader/loader_platform.h"
#include "core/loader/qmo_image.h"
#include "core/seam/seams.h"

// Defines the execution globals that the loader's files share, gives access to the platform's
// loader key, and compares what a program was built for with the loader and device about to run
// it. The check works on the version, architecture and FPU fields of the device globals, so these
// must be filled in before it is called. Most mismatches are only reported, and the program may
// still start.
qmoExecGlobals g_qmoExecGlobals;

namespace {

// The accessors below return pointers into this platform-held block, not copies, so callers must
// not free them.
const qmoLoaderKey& key() noexcept { return *qmoLoaderGetKey_platform(); }

}  // namespace

// [program][device]; not symmetric, and rows 10 and 13 are empty.
const uint8_t qmoArchCompatibility[QMO_ARCH_COUNT][QMO_ARCH_COUNT] = {
    {1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv4T
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv4
    {0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv5T
    {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv5TE
    {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv5TEJ
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv6
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv6K
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv6T2
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv6Z
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  // X86
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // PPC
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},  // AMD64
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0},  // ARMv7-A
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // (no name)
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},  // ARMv8-A
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  // ARMv8-A_AARCH64
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // NACLX86_64
};

extern "C" {

const uint8_t* qmoLoaderKeyGetModulus() noexcept { return key().modulus; }
uint32_t qmoLoaderKeyGetModulusLength() noexcept { return QMO_LOADER_KEY_MODULUS_SIZE; }
const uint8_t* qmoLoaderKeyGetExponent() noexcept { return key().exponent; }
uint32_t qmoLoaderKeyGetExponentLength() noexcept { return QMO_LOADER_KEY_EXPONENT_SIZE; }
bool qmoLoaderKeyIsActive() noexcept {
  // The volatile read makes the compiler load the byte on every call instead of folding in a value
  // known at build time. Any value but the inactive one counts as active.
  return *static_cast<const volatile uint8_t*>(&key().marker) != QMO_LOADER_KEY_INACTIVE;
}

bool qmoLoaderNoProgram(const void* code) noexcept {
  uint32_t first = 0;
  if (code == nullptr) return false;
  // Copying four bytes avoids an aligned 32-bit load from an address that may not be aligned; the
  // code block must have at least four readable bytes.
  std::memcpy(&first, code, sizeof first);
  return first == QMO_NO_PROGRAM_MARKER;
}

// Returns 1 only for a program architecture outside the table; version, device and FPU mismatches
// show a message and still give 0. The revision is printed but never compared.
int32_t qmoExecCheckCompat(uint8_t revision) noexcept {
  const qmoDeviceGlobals& g = g_qmoDeviceGlobals;
  const int32_t major = g.imageVersionMajor, minor = g.imageVersionMinor;
  const bool permitted = qmoConfigGetBool("SysAppVersionPermitNewer", 0) != 0 ||
                         qmoFileCheckExists("ignore_version_mismatch") != 0;
  // Major version 1 passes whatever the loader's version is. Otherwise the major must match and
  // the minor must not be greater: a 2.5 loader would accept 2.3 and 2.5 but report 2.6 and 3.0.
  if (major != 1 && !permitted &&
      (major != int32_t(QMO_LOADER_VERSION_MAJOR) || minor > int32_t(QMO_LOADER_VERSION_MINOR))) {
    NyDebugErrorShow(
        "Game QMO version %d.%d.%d is incompatible with loader QMO version %d.%d.%d\n(%s)\nThere may be unexpected "
        "behaviour\n",
        major, minor, int32_t(revision), int32_t(QMO_LOADER_VERSION_MAJOR), int32_t(QMO_LOADER_VERSION_MINOR),
        int32_t(QMO_LOADER_VERSION_REVISION),
        major == int32_t(QMO_LOADER_VERSION_MAJOR) ? "Game minor version number is greater"
                                                   : "Major versions are different");
  }

  const int32_t program = g.imageArchitecture;
  // This must come before the table lookup, where the number is used as the row index.
  if (program < 0 || program >= QMO_ARCH_COUNT) {
    NyDebugErrorShow("Unknown processor architecture %d in game binary\n", program);
    return 1;
  }
  // SysOverrideArch may name any number: one outside the table runs nothing.
  const int32_t device = qmoDeviceGetInt(8);
  // The range tests come first so that the lookup never leaves the table. Order of the indices
  // matters: an ARMv7-A program on an AArch64 device reads [12][15], which is 1, while the reverse
  // reads [15][12], which is 0.
  if (device < 0 || device >= QMO_ARCH_COUNT || qmoArchCompatibility[program][device] == 0) {
    NyDebugErrorShow(
        "Architecture (%s) used by this application is not compatible with the architecture (%s) of this device.  "
        "This application may crash.\n",
        qmoDeviceArchitectureToString(program), qmoDeviceArchitectureToString(device));
  }
  if (g.imageFpu != 0 && qmoDeviceGetInt(16) == 0) {
    NyDebugErrorShow(
        "This application was build to run on devices with floating point units.  This application is likely to "
        "crash");
  }
  return 0;
}

}  // extern "C"
