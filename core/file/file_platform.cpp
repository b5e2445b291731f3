// Where the application's files live: the bundle and the Documents folder of the
// sandbox.
#include <string>

#include "base/ny/ny.h"
#include "platform/sandbox/sandbox.h"
#include "core/file/file_internal.h"

namespace {

// Copies the path of the application's bundle or Documents folder into the caller's buffer, whole
// or not at all. Both entry points fetch the path from the sandbox and leave the checks to
// copyLocation.
qmoResult copyLocation(const std::string& path, char* buffer, uint32_t size) noexcept {
  if (buffer == nullptr || size == 0) return QMO_FAILURE;
  // The terminator needs room too: 64 characters do not fit a size of 64.
  if (path.empty() || path.size() + 1 > size) {
    buffer[0] = '\0';
    return QMO_FAILURE;
  }
  NyStrlcpy(buffer, path.c_str(), size);
  return QMO_SUCCESS;
}

}  // namespace

extern "C" {

qmoResult qmoFileGetInstalledLocation(char* buffer, uint32_t size) noexcept {
  // An exception leaving a noexcept function would end the program.
  try {
    return copyLocation(quillon::platform::Sandbox::current().bundlePath(), buffer, size);
  } catch (...) {
    return QMO_FAILURE;
  }
}

qmoResult qmoFileGetApplicationDataLocation(char* buffer, uint32_t size) noexcept {
  try {
    return copyLocation(quillon::platform::Sandbox::current().documentsPath(), buffer, size);
  } catch (...) {
    return QMO_FAILURE;
  }
}

}  // extern "C"
