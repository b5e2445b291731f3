// The platform half's part of the run: the drive bindings made while the configuration
// is read, and the device tick of every yield.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/debug/debug.h"
#include "core/device/device.h"
#include "core/device/device_platform.h"
#include "core/file/file.h"
#include "core/seam/seams.h"
#include "platform/sandbox/sandbox.h"

namespace {

constexpr int32_t kRamSlot = 1;
constexpr const char* kCachesSuffix = "/Library/Caches";
constexpr size_t kPathMax = 255;

// Moves every entry of the folder to the same name under `to` (which ends in '/'),
// one move each, as the file manager does: an entry whose name is taken there stays.
// Failures are ignored.
void moveFolderEntries(const char* from, const std::string& to) {
  DIR* dir = opendir(from);
  if (dir == nullptr) return;
  std::string source(from);
  if (!source.empty() && source.back() != '/') source += '/';
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string target = to + name;
    struct stat taken {};
    if (lstat(target.c_str(), &taken) == 0) continue;
    std::rename((source + name).c_str(), target.c_str());
  }
  closedir(dir);
}

}  // namespace

extern "C" {

void qmoDeviceReadConfig_platform() noexcept {
  try {
    const std::string tmp = quillon::platform::Sandbox::current().temporaryDirectory();
    if (!tmp.empty() && tmp.size() <= sizeof g_qmoDeviceGlobals.tmpPath - 2) {
      NyStrlcpy(g_qmoDeviceGlobals.tmpPath, tmp.c_str(), sizeof g_qmoDeviceGlobals.tmpPath);
      qmoFileSetDrivePrefix("tmp://", g_qmoDeviceGlobals.tmpPath);
    }

    const bool useCacheForRam = qmoConfigGetBool("IOSFileUseCacheForRam", 0) != 0;
    const bool moveDataToCache = qmoConfigGetBool("IOSFileMoveDataToCache", 0) != 0;
    const char* home = std::getenv("HOME");
    if (home == nullptr || NyStrlen(home) + NyStrlen(kCachesSuffix) + 1 > kPathMax) return;
    const std::string cache = std::string(home) + kCachesSuffix;
    qmoFileSetDrivePrefix("cache://", cache.c_str());

    // Moving the data away is only sound when "ram://" follows it to the caches:
    // otherwise the program would lose its files.
    if (moveDataToCache && useCacheForRam) {
      const char* ram = qmoFileGetDrivePrefix(kRamSlot);
      if (ram != nullptr && *ram != '\0') moveFolderEntries(ram, cache + "/");
    }
    if (useCacheForRam) qmoFileSetDrivePrefix("ram://", cache.c_str());
  } catch (...) {
    // Out of memory: the drives keep their bindings.
  }
}

void qmoDeviceTick(uint64_t nowMs) noexcept {
  if (qmoDeviceShellTerminating_platform() && qmoDeviceCheckQuitRequest() == 0) qmoDeviceRequestQuit();
  // The warning is taken whatever the setting says, so a later tick never sees it again.
  if (qmoDeviceShellTakeMemoryWarning_platform() && qmoConfigGet("iPhoneErrorOnMemoryWarning", 0) == 1)
    NyDebugErrorShow("iOS low memory warning occured");
  qmoSocketTick();
  qmoVideoTick();
  qmoSoundTick(nowMs);
}

}  // extern "C"
