// The extension kit's callbacks: events queued from any thread, and registrations
// that belong to the application thread that called the extension, also when the
// extension registers from the UI thread while it serves that thread's request.
#include "core/edk/edk.h"

#include "core/error/error.h"
#include "core/thread/thread.h"

namespace {

// The application thread a registration belongs to: the caller itself, or the
// requester whose run-on-OS request the UI thread is serving now.
_qmoThread* registrant() noexcept {
  if (_qmoThread* self = qmoThreadGetCurrent_internal()) return self;
  return qmoThreadRunOnOSServingCaller();
}

qmoResult refuse(uint32_t id) noexcept {
  qmoErrorSet_internal(id, QMO_ERR_PARAM, 2);
  return QMO_FAILURE;
}

}  // namespace

extern "C" {

qmoResult qmoEdkCallbacksEnqueue(uint32_t id, int32_t callbackId, void* data, uint32_t dataBytes, void* instance,
                                 int32_t oneShot, qmoEventCompletion completion, void* completionData) noexcept {
  // The queue would copy dataBytes from the null pointer.
  if (data == nullptr && dataBytes != 0) {
    if (completion != nullptr) completion(id, callbackId, nullptr, instance, 0, completionData);
    return refuse(id);
  }
  return qmoCallbacksEnqueue(id, callbackId, data, dataBytes, instance, oneShot, completion, completionData);
}

qmoResult qmoEdkCallbacksRegister(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn, void* userData,
                                  uint8_t unique) noexcept {
  if (qmoThreadGetCurrent_internal() != nullptr)
    return qmoCallbacksRegister(id, count, callbackId, fn, userData, unique);
  // Outside a request there is no thread the callback could be delivered on.
  _qmoThread* owner = registrant();
  if (owner == nullptr) return refuse(id);
  return qmoCallbacksRegisterThread(id, count, callbackId, fn, userData, unique, owner);
}

qmoResult qmoEdkCallbacksRegisterSpecific(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn,
                                          void* userData, uint8_t unique, void* instance) noexcept {
  if (qmoThreadGetCurrent_internal() != nullptr)
    return qmoCallbacksRegisterSpecific(id, count, callbackId, fn, userData, unique, instance);
  _qmoThread* owner = registrant();
  if (owner == nullptr) return refuse(id);
  return qmoCallbacksRegisterSpecificThread(id, count, callbackId, fn, userData, unique, instance, owner);
}

qmoResult qmoEdkCallbacksRegisterInternal(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn,
                                          void* userData, uint8_t unique) noexcept {
  return qmoCallbacksRegisterInternal(id, count, callbackId, fn, userData, unique);
}

qmoResult qmoEdkCallbacksUnRegister(uint32_t id, int32_t count, int32_t callbackId, qmoCallback fn,
                                    void* instance) noexcept {
  return qmoCallbacksUnRegister(id, count, callbackId, fn, instance);
}

bool qmoEdkCallbacksIsRegistered(uint32_t id, int32_t callbackId, void* instance) noexcept {
  return qmoCallbacksIsRegistered(id, callbackId, instance, nullptr);
}

}  // extern "C"
