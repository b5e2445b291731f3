// The URL question's UI half: the shared application's canOpenURL.
#include "extensions/platformutils/platformutils_platform.h"

#include "platform/kit/kit.h"

extern "C" uint8_t zelPUCanOpenUrl_platform(const char* url) noexcept {
  if (url == nullptr) return 0;
  try {
    return quillon::platform::applicationCanOpenURL(url) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
