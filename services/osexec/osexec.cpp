// The URL-launching extension: its table and the fallback rule.
#include "services/osexec/osexec.h"

#include <cstring>

#include "core/edk/edk.h"
#include "quillon/osexec_numbers.h"
#include "services/osexec/osexec_platform.h"

namespace {

// Hands a URL to the system through the platform half and, when asked, ends the application
// afterwards. Both launch entries end in the same opener and then in finish. The table of their
// addresses is registered twice, so either extension name leads to the same pair.
bool empty(const char* text) noexcept { return text == nullptr || text[0] == '\0'; }

bool isWebURL(const char* url) noexcept {
  return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}

qmoResult finish(qmoResult result, int32_t exitAfter) noexcept {
  // The exit does not depend on the result: a launch that failed still ends the application when
  // exitAfter is nonzero.
  if (exitAfter != 0) qmoOSExecExit_platform();
  return result;
}

void* const kTable[] = {
    reinterpret_cast<void*>(&qmoOSExecExecute),
    reinterpret_cast<void*>(&qmoOSExecExecuteWithFallbackURL),
};
constexpr uint32_t kFlags[2] = {};

}  // namespace

extern "C" {

qmoResult qmoOSExecExecute(const char* url, int32_t exitAfter) noexcept {
  if (empty(url)) return QMO_FAILURE;
  return finish(qmoOSExecOpenURL_platform(url), exitAfter);
}

qmoResult qmoOSExecExecuteWithFallbackURL(const char* url, const char* fallback, int32_t exitAfter) noexcept {
  if (fallback == nullptr) return qmoOSExecExecute(url, exitAfter);
  if (!isWebURL(fallback)) return QMO_FAILURE;
  qmoResult result = QMO_FAILURE;
  // An empty url counts as a failed launch here, so the fallback is opened instead;
  // qmoOSExecExecute would refuse it.
  if (!empty(url)) result = qmoOSExecOpenURL_platform(url);
  if (result != QMO_SUCCESS) result = qmoOSExecOpenURL_platform(fallback);
  return finish(result, exitAfter);
}

void qmoOSExecRegisterExt() noexcept {
  qmoEdkRegister(QMO_OSEXEC_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
  qmoEdkRegister(QMO_OSEXEC_EXT_OTHER_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
}

}  // extern "C"
