// The per-device registrations: for the calling application thread, no instance,
// not unique; each removal passes a null instance.
#include "core/callbacks/callbacks.h"

namespace {

// Gives each device its own pair of register and unregister entries over the common registry.
// Every pair passes the same device number and id count through add and remove, so the two sides
// agree on the valid ids. Sockets also have an entry bound to one socket, which bypasses both
// helpers.
constexpr int32_t kAudioIds = 3;
constexpr int32_t kGLIds = 2;
constexpr int32_t kKeyboardIds = 2;
constexpr int32_t kSocketIds = 5;
constexpr int32_t kVideoIds = 3;

// The count is an exclusive limit: audio passes 3, so id 3 is refused with QMO_ERR_PARAM.
qmoResult add(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* userData) noexcept {
  return qmoCallbacksRegister(device, count, id, fn, userData, 0);
}
// An id of -1 passes the limit and removes the calling thread's registrations for the whole
// device, whatever fn is.
qmoResult remove(uint32_t device, int32_t count, int32_t id, qmoCallback fn) noexcept {
  return qmoCallbacksUnRegister(device, count, id, fn, nullptr);
}

}  // namespace

extern "C" {

qmoResult qmoAudioRegister(int32_t id, qmoCallback fn, void* userData) noexcept {
  return add(QMO_DEVICE_AUDIO, kAudioIds, id, fn, userData);
}
qmoResult qmoAudioUnRegister(int32_t id, qmoCallback fn) noexcept { return remove(QMO_DEVICE_AUDIO, kAudioIds, id, fn); }

qmoResult qmoGLRegister(int32_t id, qmoCallback fn, void* userData) noexcept {
  return add(QMO_DEVICE_GL, kGLIds, id, fn, userData);
}
qmoResult qmoGLUnRegister(int32_t id, qmoCallback fn) noexcept { return remove(QMO_DEVICE_GL, kGLIds, id, fn); }

qmoResult qmoKeyboardRegister(int32_t id, qmoCallback fn, void* userData) noexcept {
  return add(QMO_DEVICE_KEYBOARD, kKeyboardIds, id, fn, userData);
}
qmoResult qmoKeyboardUnRegister(int32_t id, qmoCallback fn) noexcept {
  return remove(QMO_DEVICE_KEYBOARD, kKeyboardIds, id, fn);
}

qmoResult qmoSocketRegister(int32_t id, qmoCallback fn, void* userData) noexcept {
  return add(QMO_DEVICE_SOCKET, kSocketIds, id, fn, userData);
}
qmoResult qmoSocketUnRegister(int32_t id, qmoCallback fn) noexcept { return remove(QMO_DEVICE_SOCKET, kSocketIds, id, fn); }

qmoResult qmoSocketRegisterSpecific(void* socket, int32_t id, qmoCallback fn, void* userData) noexcept {
  // A null function turns the call into a removal of whatever function is registered for this
  // socket and id. Otherwise the registration is unique, and is refused while one without a socket
  // exists for the id.
  if (fn == nullptr) return qmoCallbacksUnRegister(QMO_DEVICE_SOCKET, kSocketIds, id, nullptr, socket);
  return qmoCallbacksRegisterSpecific(QMO_DEVICE_SOCKET, kSocketIds, id, fn, userData, 1, socket);
}

qmoResult qmoVideoRegister(int32_t id, qmoCallback fn, void* userData) noexcept {
  return add(QMO_DEVICE_VIDEO, kVideoIds, id, fn, userData);
}
qmoResult qmoVideoUnRegister(int32_t id, qmoCallback fn) noexcept { return remove(QMO_DEVICE_VIDEO, kVideoIds, id, fn); }

}  // extern "C"
