// The display area published as settings, and the standard display sizes.
#include <iterator>

#include "core/config/config.h"
#include "core/config/config_platform.h"
#include "core/format/format.h"

namespace {

// Reads the screen size from the platform and publishes its area under the section "QMO", both as
// it is and with each side first rounded up to a standard length. Each result is stored under two
// keys and replaces the earlier value, so the function can run again whenever the size changes.
constexpr int32_t kStandardSizes[] = {128,  176,  208,  220,  240,  288,  320,  352,  416,  480,  512,
                                      540,  600,  640,  768,  800,  960,  1024, 1152, 1280, 1366, 1400,
                                      1440, 1536, 1600, 1680, 1920, 2048, 2160, 2400, 2560, 2732, 3072,
                                      3200, 3840, 4096, 4320, 4800, 5120, 6400, 7680};
static_assert(std::size(kStandardSizes) == 41);

void storeQMO(const char* key, int64_t number) noexcept {
  char text[24];
  NySprintf(text, "%d", int32_t(uint32_t(uint64_t(number))));
  quillon::config::setValue(key, quillon::config::hashOf("QMO", key), text, true);
}

}  // namespace

extern "C" {

// The first entry not below the size wins, so the table must stay ascending: 1170 gives 1280, and
// 8000, beyond the table, stays 8000.
int32_t qmoSurfaceQuantise(int32_t size) noexcept {
  for (int32_t standard : kStandardSizes)
    if (standard >= size) return standard;
  return size;
}

void qmoConfigSetupScreenSize() noexcept {
  int32_t width = 0, height = 0;
  qmoConfigGetScreenSize_platform(&width, &height);
  const int64_t quantised = int64_t(qmoSurfaceQuantise(width)) * qmoSurfaceQuantise(height);
  const int64_t area = int64_t(width) * height;
  // None of these keys may be the scale factor's, since setValue calls this function again after
  // storing that one.
  storeQMO("SCREENSIZE", quantised);
  storeQMO("DispAreaQ", quantised);
  storeQMO("SCREENSIZE_NQ", area);
  storeQMO("DispArea", area);
}

}  // extern "C"
