// The network queries of the socket module and its "qmoSocketOpt" extension.
#include <cerrno>
#include <cstring>
#include <iterator>

#include "core/device/device.h"
#include "core/edk/edk.h"
#include "quillon/socket_numbers.h"
#include "services/socket/socket.h"
#include "services/socket/socket_internal.h"
#include "services/socket/socket_platform.h"

namespace {

namespace sk = quillon::socket;

// Answers text and number queries about the network and reads or sets options on single sockets.
// The queries first pass through this check, which records an error when the module is not
// running, while the option calls look up only the handle. Most real work goes to the platform
// functions; the broken-pipe option is kept in the socket record instead. The two option functions
// are also published as an extension table under two names.
bool started() noexcept {
  if (qmoDeviceIsInitialised(QMO_MODULE_SOCKET)) return true;
  sk::fail(QMO_ERR_NOT_INITIALISED, 1);
  return false;
}

// The options check the handle only: the extension may be fetched before the module
// runs.
qmoSocket* optionSocket(int32_t handle) noexcept {
  qmoSocket* s = sk::find(handle);
  if (s == nullptr) sk::fail(QMO_ERR_PARAM, 2);
  return s;
}

// The table holds plain `void*`, so function pointers are converted here; POSIX systems support
// this conversion.
template <class F>
void* entry(F* f) noexcept {
  return reinterpret_cast<void*>(f);
}

void* const kTable[] = {entry(qmoSocketSetOpt), entry(qmoSocketGetOpt)};
constexpr uint32_t kFlags[] = {0, 0};
static_assert(std::size(kTable) == std::size(kFlags));

}  // namespace

extern "C" {

// The result is never null. Successful calls share one buffer in the globals, so a later call
// overwrites the text an earlier one returned; copy it to keep it.
const char* qmoSocketGetString(int32_t selector) noexcept {
  static const char kEmpty[1] = {0};
  if (!started()) return kEmpty;
  char* text = g_qmoSocketGlobals.text;
  if (selector == QMO_SOCKET_STRING_EMPTY) {
    text[0] = '\0';
    return text;
  }
  // The selector is tested first because the platform call would answer an unknown one with the
  // host name.
  if ((selector == QMO_SOCKET_STRING_DOMAIN_NAME || selector == QMO_SOCKET_STRING_HOST_NAME) &&
      qmoSocketHostText_platform(selector, text, sizeof g_qmoSocketGlobals.text))
    return text;
  sk::fail(QMO_ERR_PARAM, 1);
  return kEmpty;
}

int32_t qmoSocketGetInt(int32_t selector) noexcept {
  if (!started()) return -1;
  switch (selector) {
    case QMO_SOCKET_MAX_SOCKETS: return QMO_SOCKET_MAX;
    // Both 3 (a network) and 8 (on demand) become 1.
    case QMO_SOCKET_NETWORK_AVAILABLE: return qmoSocketNetworkType_platform() != 0 ? 1 : 0;
    case QMO_SOCKET_NETWORK_TYPE: return qmoSocketNetworkType_platform();
    default: sk::fail(QMO_ERR_PARAM, 1); return -1;
  }
}

// Bad arguments record a module error, but a refusal by the system only returns QMO_FAILURE and
// leaves the reason in errno.
qmoResult qmoSocketSetOpt(int32_t handle, int32_t option, const void* value, int32_t length) noexcept {
  qmoSocket* s = optionSocket(handle);
  if (s == nullptr) return QMO_FAILURE;
  if (option < QMO_SOCKETOPT_NO_DELAY || option > QMO_SOCKETOPT_NO_SIGPIPE || value == nullptr || length <= 0) {
    sk::fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  if (option == QMO_SOCKETOPT_NO_SIGPIPE) {
    // Sends never raise the broken-pipe signal here; the setting is kept for reading.
    if (size_t(length) < sizeof(int32_t)) return QMO_FAILURE;
    int32_t on = 0;
    // Copied rather than read through a cast, since `value` need not be aligned for an int32_t.
    // Only the first four bytes count, and a nonzero value such as 7 is stored as 1.
    std::memcpy(&on, value, sizeof on);
    s->noSigPipe = on != 0 ? 1 : 0;
    return QMO_SUCCESS;
  }
  return qmoSocketSetOption_platform(s->descriptor, option, value, uint32_t(length)) == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

qmoResult qmoSocketGetOpt(int32_t handle, int32_t option, void* value, uint32_t* length) noexcept {
  qmoSocket* s = optionSocket(handle);
  if (s == nullptr) return QMO_FAILURE;
  if (option < QMO_SOCKETOPT_NO_DELAY || option > QMO_SOCKETOPT_NO_SIGPIPE || value == nullptr || length == nullptr ||
      *length == 0) {
    sk::fail(QMO_ERR_PARAM, 1);
    return QMO_FAILURE;
  }
  if (option == QMO_SOCKETOPT_NO_SIGPIPE) {
    // `*length` is the room on entry and the size written on return: 16 comes back as 4, and less
    // than 4 fails with nothing written.
    if (*length < sizeof(int32_t)) return QMO_FAILURE;
    const int32_t on = s->noSigPipe;
    std::memcpy(value, &on, sizeof on);
    *length = sizeof on;
    return QMO_SUCCESS;
  }
  return qmoSocketGetOption_platform(s->descriptor, option, value, length) == 0 ? QMO_SUCCESS : QMO_FAILURE;
}

void qmoSocketOptRegisterExt() noexcept {
  // The size is passed in bytes, not entries: two pointers make 16 on a 64-bit system.
  qmoEdkRegister(QMO_SOCKETOPT_EXT_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
  qmoEdkRegister(QMO_SOCKETOPT_EXT_OTHER_NAME, kTable, int32_t(sizeof kTable), kFlags, nullptr, nullptr, 0);
}

}  // extern "C"
