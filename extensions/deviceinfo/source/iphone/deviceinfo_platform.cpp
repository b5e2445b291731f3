// The device facts' system half: the random identifier, "hw.machine", the reachability
// flags and the Documents file system's free space.
#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "extensions/deviceinfo/deviceinfo_platform.h"
#include "platform/reachability/reachability.h"
#include "platform/sandbox/sandbox.h"
#include "platform/system/system.h"

namespace pf = quillon::platform;

extern "C" {

// Reads the device facts from the system and turns failures into plain results: 0, false or -1.
// The identifier starts as 16 random bytes; if the random device throws, all 16 are drawn again
// from a generator seeded by the clock. Two bytes then get their fixed bits before the text is
// printed. The functions share no state and can be called in any order.
void zelDeviceInfoMakeUUID_platform(char out[ZEL_DEVICE_ID_LENGTH + 1]) noexcept {
  uint8_t b[16];
  try {
    std::random_device device;
    for (uint8_t& byte : b) byte = uint8_t(device());
  } catch (...) {
    std::mt19937_64 fallback(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (uint8_t& byte : b) byte = uint8_t(fallback());
  }
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4: random
  // Keeps the low six bits and sets the top two to 10, so the fourth group starts with 8, 9, A or
  // B: 0xFF becomes 0xBF and 0x00 becomes 0x80.
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  std::snprintf(out, ZEL_DEVICE_ID_LENGTH + 1, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

int32_t zelDeviceInfoMachine_platform(char* buffer, int32_t size) noexcept {
  size_t length = 0;
  // Without a buffer this only asks for the length.
  if (pf::sysctlByName("hw.machine", nullptr, &length) != 0) return 0;
  if (buffer != nullptr && size >= 0 && size_t(size) >= length) {
    // The call overwrites its size argument, so it gets a copy and length stays as first reported.
    size_t room = size_t(size);
    if (pf::sysctlByName("hw.machine", buffer, &room) != 0) return 0;
  }
  return int32_t(length);
}

bool zelDeviceInfoReachability_platform(uint32_t* flags) noexcept {
  try {
    // The probe host stands for the public internet; every watch sees the network's flags.
    static const char kProbeHost[] = "www.apple.com";
    auto probe = pf::Reachability::reachabilityWithAddress(kProbeHost, sizeof kProbeHost);
    return probe != nullptr && probe->getFlags(flags);
  } catch (...) {
    return false;
  }
}

int64_t zelDeviceInfoFreeSpace_platform() noexcept {
  std::string documents;
  try {
    documents = pf::Sandbox::current().documentsPath();
  } catch (...) {
    return -1;
  }
  struct statvfs fs {};
  if (documents.empty() || statvfs(documents.c_str(), &fs) != 0) return -1;
  // Both factors are widened before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000,
  // too many for 32 bits.
  return int64_t(uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize));
}

}  // extern "C"
