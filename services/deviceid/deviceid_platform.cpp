// The device identifier from the stand-in's generator.
#include "services/deviceid/deviceid_platform.h"

#include <cstring>

#include "core/memory/memory.h"
#include "platform/identifier/identifier.h"

extern "C" {

char* qmoDeviceIdentifierCopy_platform() noexcept {
  const std::string identifier = quillon::platform::identifierForVendor();
  if (identifier.empty()) return nullptr;
  // One byte more for the closing zero. The extension frees this with qmoFreeOS, so it must come
  // from qmoMallocOS; a failed allocation returns null, like a missing identifier.
  auto* copy = static_cast<char*>(qmoMallocOS(identifier.size() + 1, 1));
  if (copy != nullptr) std::memcpy(copy, identifier.c_str(), identifier.size() + 1);
  return copy;
}

}  // extern "C"
