// Runtime paths from arbitrary bytes: validation and translation to host paths. A
// host path that is handed out always lies inside its drive's folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/device/device.h"
#include "core/file/file.h"

namespace {

std::string gDrive;

bool setUp() {
  char dir[] = "/tmp/quillon-file-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  gDrive = dir;
  std::atexit([] { ::rmdir(gDrive.c_str()); });
  if (qmoDeviceInit(QMO_MODULE_FILE) != QMO_SUCCESS) return false;
  return qmoFileSetDrivePrefix("ram://", gDrive.c_str()) == QMO_SUCCESS &&
         qmoFileSetDrivePrefix("tmp://", gDrive.c_str()) == QMO_SUCCESS;
}

// Inside: the drive's folder itself, or below it with no ".." segment.
bool inside(const char* host) {
  if (std::strncmp(host, gDrive.c_str(), gDrive.size()) != 0) return false;
  const char* rest = host + gDrive.size();
  if (*rest != '\0' && *rest != '/') return false;
  for (const char* s = rest; *s != '\0';) {
    while (*s == '/') ++s;
    const char* e = s;
    while (*e != '\0' && *e != '/') ++e;
    if (e - s == 2 && s[0] == '.' && s[1] == '.') return false;
    s = e;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready) std::abort();
  if (size > 400) return 0;
  std::string path(reinterpret_cast<const char*>(data), size);
  path = path.c_str();  // up to the first zero byte

  char out[256];
  if (qmoFileCheckPath(out, path.c_str(), QMO_DEVICE_FILE) == QMO_SUCCESS && std::strlen(out) >= 256) std::abort();
  for (int32_t slot : {1, 4}) {
    std::memset(out, 0x5A, sizeof out);
    if (qmoFileGetSystemPathManual(out, path.c_str(), slot, sizeof out, QMO_DEVICE_FILE) == QMO_SUCCESS && !inside(out))
      std::abort();
    if (std::memchr(out, 0, sizeof out) == nullptr) std::abort();
    std::memset(out, 0x5A, sizeof out);
    if (qmoFileTranslateSysPath(slot, path.c_str(), out, sizeof out) == QMO_SUCCESS && !inside(out)) std::abort();
    char small[24];
    if (qmoFileTranslateSysPath(slot, path.c_str(), small, sizeof small) == QMO_SUCCESS &&
        std::memchr(small, 0, sizeof small) == nullptr)
      std::abort();
  }
  return 0;
}
