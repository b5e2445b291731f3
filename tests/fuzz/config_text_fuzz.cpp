// Feeds arbitrary configuration text to the reader, then reads back every setting the
// text could have touched. The screen size comes from the first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/config/config.h"
#include "core/device/device.h"
#include "core/file/file.h"
#include "core/memory/memory.h"
#include "platform/view/view.h"
#include "tests/fuzz/fuzz_runtime.h"

namespace {

void setUpOnce() noexcept { quillon::fuzz::startRuntimeOnce(QMO_MODULE_ERROR | QMO_MODULE_CONFIG); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  setUpOnce();
  // A screen of that many pixels: points at scale 1.
  quillon::platform::UIScreen::mainScreen().configure(data[0] * 31, data[1] * 29, 1, 1);
  qmoConfigTerminate();
  qmoConfigInit();
  qmoFile* f = qmoFileOpenFromMemory(const_cast<uint8_t*>(data + 2), int64_t(size - 2));
  if (f == nullptr) std::abort();
  if (qmoConfigReadFile(f, "IPHONE", "PHONE", 7, "QMO", "ARM", "fuzz") != QMO_SUCCESS) std::abort();
  qmoFileClose(f);
  char out[QMO_CONFIG_STRING_MAX];
  if (qmoConfigGetString("QMO", "DispArea", out) != QMO_SUCCESS) std::abort();
  int32_t v = 0;
  qmoConfigGetInt("QMO", "A", &v);
  qmoConfigGet("B", 0);
  if (qmoConfigGetStringQMO("C", out) == QMO_SUCCESS && std::strlen(out) >= QMO_CONFIG_STRING_MAX) std::abort();
  return 0;
}
