// The device facts extension's table, its identifier and its answers.
#include "extensions/deviceinfo/deviceinfo.h"

#include <cstring>
#include <mutex>

#include "extensions/deviceinfo/deviceinfo_platform.h"
#include "extensions/kit/kit.h"
#include "platform/reachability/reachability.h"
#include "quillon/deviceinfo_numbers.h"

namespace {

namespace kit = quillon::extkit;
namespace pf = quillon::platform;

// Answers the device queries, some through the platform half and the others with fixed values.
// Init has the platform half write a new identifier into theUUID, GetID copies it out and
// Terminate blanks it, all three under gUUIDMutex. Before the first start and after a stop, GetID
// therefore finds an empty text. The other entries share no state.
constinit const kit::Name kName(ZEL_DEVICE_INFO_EXT_NAME, ZEL_DEVICE_INFO_EXT_HASH);

std::mutex gUUIDMutex;
char theUUID[ZEL_DEVICE_ID_LENGTH + 1];  // empty until the first fetch

int32_t GetRealWidth() noexcept { return -1; }
int32_t GetRealHeight() noexcept { return -1; }
// Fills four slots of the table; the buffer is left untouched.
int32_t Unavailable(char*, int32_t) noexcept { return 0; }
uint64_t GetCRC() noexcept { return 0; }

int64_t GetID(char* buffer, int32_t size) noexcept {
  std::lock_guard<std::mutex> lock(gUUIDMutex);
  const size_t length = std::strlen(theUUID);
  // The copy is all or nothing: the 36 characters need a size of 37, and with 36 nothing is
  // written. The sign is tested before the cast, as -1 would turn into a huge size_t.
  if (buffer != nullptr && size >= 0 && size_t(size) >= length + 1) std::memcpy(buffer, theUUID, length + 1);
  // Returned even when nothing was copied, so a null buffer can be used to ask for the length. It
  // leaves out the terminator, which the length from GetSysId includes.
  return int64_t(length);
}

const char* yesNo(bool b) noexcept { return b ? "true" : "false"; }

// Decided from the reachability flags alone: no request leaves the device.
int32_t CheckInternetConnection() noexcept {
  uint32_t flags = 0;
  const bool received = zelDeviceInfoReachability_platform(&flags);
  // Testing received first makes flags that could not be read count as not set.
  const bool reachable = received && (flags & pf::kReachabilityReachable) != 0;
  const bool needsConnection = received && (flags & pf::kReachabilityConnectionRequired) != 0;
  const bool wwan = received && (flags & pf::kReachabilityIsWWAN) != 0;
  kit::log("receivedFlags = %s\n", yesNo(received));
  kit::log("isReachable = %s\n", yesNo(reachable));
  kit::log("needsConnection = %s\n", yesNo(needsConnection));
  kit::log("isWWAN = %s\n", yesNo(wwan));
  // A connection that must first be set up counts as offline, except on WWAN: reachable with
  // connection required gives 0 without the WWAN flag and 1 with it.
  if (!reachable || (needsConnection && !wwan)) return 0;
  return 1;
}

// The argument is ignored, and the platform half's -1 for a failure is passed on.
int64_t GetFreeSpace(bool) noexcept {
  const int64_t bytes = zelDeviceInfoFreeSpace_platform();
  kit::log("freeSpaceInBytes = %lld\n", static_cast<long long>(bytes));
  return bytes;
}

int32_t GetSysId(char* buffer, int32_t size) noexcept { return zelDeviceInfoMachine_platform(buffer, size); }
int32_t GetManifestParamater(const char*, char*, int32_t) noexcept { return 0; }
uint64_t GetNetworkConnectionInfo() noexcept { return 0; }

void* const kTable[ZEL_DEVICE_INFO_SLOTS] = {
    kit::entry(&GetRealWidth),          kit::entry(&GetRealHeight),
    kit::entry(&Unavailable),           kit::entry(&GetCRC),
    kit::entry(&GetID),                 kit::entry(&Unavailable),
    kit::entry(&Unavailable),           kit::entry(&CheckInternetConnection),
    kit::entry(&GetFreeSpace),          kit::entry(&GetSysId),
    kit::entry(&Unavailable),           kit::entry(&GetManifestParamater),
    kit::entry(&GetNetworkConnectionInfo),
};

qmoResult Init() {
  std::lock_guard<std::mutex> lock(gUUIDMutex);
  zelDeviceInfoMakeUUID_platform(theUUID);
  return QMO_SUCCESS;
}
void Terminate() {
  std::lock_guard<std::mutex> lock(gUUIDMutex);
  std::memset(theUUID, 0, sizeof theUUID);
}

}  // namespace

void zelDeviceInfoRegisterExt() noexcept {
  kit::registerTable(kName, kTable, ZEL_DEVICE_INFO_SLOTS, &Init, &Terminate);
}
