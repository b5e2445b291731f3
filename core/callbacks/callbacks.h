// Callbacks and the event queue (module Callbacks): registrations of the hosted
// program's callbacks by device and callback id, events delivered at once or queued
// for each registered application thread and delivered at its next yield, and the
// invoker through which the runtime calls any hosted function.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/types/types.h"

struct _qmoThread;

// Runs once after the last delivery of an event; `zero` is always 0.
using qmoEventCompletion = void (*)(uint32_t device, int32_t callbackId, void* systemData, void* instance, int32_t zero,
                                    void* completionData) noexcept;

inline constexpr uint32_t QMO_EVENT_ONE_SHOT = 2;
inline constexpr uint32_t QMO_EVENT_HEADER_WORD = 24;
inline constexpr int32_t QMO_EVENT_NO_GROUP = -1;
inline constexpr uint32_t QMO_CALLBACKS_BUCKETS = 128;

// One registration. A registration for one instance is called as
// (instance, systemData, userData) -> int32_t.
struct qmoRegistrationInfo {
  uint32_t device;  // a qmoDeviceID or an extension's name hash
  int32_t callbackId;
  qmoCallback function;
  void* instance;  // null: every instance
  void* userData;
  uint8_t internal;  // the runtime's own: called directly, only on threads without a thread record
  qmoRegistrationInfo* next;
  _qmoThread* owner;  // null for internal registrations and those made without a thread record
};
static_assert(offsetof(qmoRegistrationInfo, callbackId) == 4);
static_assert(offsetof(qmoRegistrationInfo, function) == 8);
static_assert(offsetof(qmoRegistrationInfo, instance) == 16);
static_assert(offsetof(qmoRegistrationInfo, userData) == 24);
static_assert(offsetof(qmoRegistrationInfo, internal) == 32);
static_assert(offsetof(qmoRegistrationInfo, next) == 40);
static_assert(offsetof(qmoRegistrationInfo, owner) == 48);
static_assert(sizeof(qmoRegistrationInfo) == 56);

// One event. A queued copy is one loader-heap block: this header followed at once by
// dataSize bytes of data, to which its systemData points.
struct qmoEvent {
  void* systemData;
  uint32_t dataSize;  // 0: systemData is passed on unchanged
  void* instance;
  qmoEventCompletion completion;
  void* completionData;
  uint32_t flags;     // QMO_EVENT_ONE_SHOT
  uint32_t sizeWord;  // 24 plus the data size; delivery does not read it
  uint32_t device;
  int32_t callbackId;
  uint64_t timeStamp;  // ms
  _qmoThread* target;  // set in queued copies
  int32_t groupId;     // QMO_EVENT_NO_GROUP, or the group of copies that share one completion
  qmoEvent* next;

  qmoEvent(uint32_t device, int32_t callbackId) noexcept;
};
static_assert(offsetof(qmoEvent, dataSize) == 8);
static_assert(offsetof(qmoEvent, instance) == 16);
static_assert(offsetof(qmoEvent, completion) == 24);
static_assert(offsetof(qmoEvent, completionData) == 32);
static_assert(offsetof(qmoEvent, flags) == 40);
static_assert(offsetof(qmoEvent, sizeWord) == 44);
static_assert(offsetof(qmoEvent, device) == 48);
static_assert(offsetof(qmoEvent, callbackId) == 52);
static_assert(offsetof(qmoEvent, timeStamp) == 56);
static_assert(offsetof(qmoEvent, target) == 64);
static_assert(offsetof(qmoEvent, groupId) == 72);
static_assert(offsetof(qmoEvent, next) == 80);
static_assert(sizeof(qmoEvent) == 88);

// Module globals (globals number 3). The queue lock guards the queue and the buckets.
struct qmoCallbacksGlobals {
  qmoEvent* queueHead;  // copies for all threads, in arrival order
  qmoRegistrationInfo* buckets[QMO_CALLBACKS_BUCKETS];
  pthread_mutex_t* queueLock;
  std::atomic<uint32_t> groupCounter;
};
static_assert(offsetof(qmoCallbacksGlobals, buckets) == 8);
static_assert(offsetof(qmoCallbacksGlobals, queueLock) == 8 + 8 * QMO_CALLBACKS_BUCKETS);
static_assert(offsetof(qmoCallbacksGlobals, groupCounter) == 16 + 8 * QMO_CALLBACKS_BUCKETS);
static_assert(sizeof(qmoCallbacksGlobals) == 24 + 8 * QMO_CALLBACKS_BUCKETS);

extern qmoCallbacksGlobals g_qmoCallbacksGlobals;

// The bucket of (device, callback id); products and sums wrap in 32 bits.
constexpr uint32_t qmoCallbacksBucketOf(uint32_t device, int32_t callbackId) noexcept {
  const uint32_t a = uint32_t(callbackId) * 1103515245u + 12345u;
  const uint32_t b = device * 1103515245u + 12345u;
  return ((a ^ b) >> 10) & (QMO_CALLBACKS_BUCKETS - 1);
}

extern "C" {

// Registration: 0 success, 1 failure (error recorded for the device).
qmoResult qmoCallbacksRegister(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn, void* userData,
                               uint8_t unique) noexcept;
qmoResult qmoCallbacksRegisterSpecific(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                       void* userData, uint8_t unique, void* instance) noexcept;
qmoResult qmoCallbacksRegisterThread(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                     void* userData, uint8_t unique, _qmoThread* owner) noexcept;
qmoResult qmoCallbacksRegisterSpecificThread(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                             void* userData, uint8_t unique, void* instance,
                                             _qmoThread* owner) noexcept;
qmoResult qmoCallbacksRegisterInternal(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                       void* userData, uint8_t unique) noexcept;

// Removal. Callback id -1 removes every registration of the device made by the caller.
qmoResult qmoCallbacksUnRegister(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                 void* instance) noexcept;
void qmoCallbacksUnRegisterDevice(uint32_t device, void* instance) noexcept;
void qmoCallbacksUnRegisterThread(_qmoThread* thread) noexcept;
// Every registration, internal ones included; every queued copy is dropped with its
// completion run.
void qmoCallbacksUnRegisterAll() noexcept;

bool qmoCallbacksIsRegistered(uint32_t device, int32_t callbackId, void* instance, _qmoThread* thread) noexcept;

// Events.
qmoResult qmoCallbacksEnqueue(uint32_t device, int32_t callbackId, void* data, uint32_t size, void* instance,
                              int32_t oneShot, qmoEventCompletion completion, void* completionData) noexcept;
qmoResult qmoCallbacksEnqueueEvent(qmoEvent* event) noexcept;
// 1 and nothing run, the completion neither, while the module is not started.
qmoResult qmoCallbacksNotifyEvent(qmoEvent* event, int32_t* result) noexcept;
void qmoCallbacksDispatch() noexcept;

// Calls function(a1, a2, a3, a4) on the hosted program's stack with the global lock
// released; a5 is not passed on. The full word comes back (allocator results). A null
// function is refused: device error 1 (priority 2) and 0.
uint64_t qmoCallbacksInvoke(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5) noexcept;

qmoResult qmoCallbacksInit() noexcept;
void qmoCallbacksTerminate() noexcept;

// Per-device registrations for the calling application thread (no instance).
// The debug and surface pairs live with their modules.
qmoResult qmoAudioRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoAudioUnRegister(int32_t callbackId, qmoCallback fn) noexcept;
qmoResult qmoGLRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoGLUnRegister(int32_t callbackId, qmoCallback fn) noexcept;
qmoResult qmoKeyboardRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoKeyboardUnRegister(int32_t callbackId, qmoCallback fn) noexcept;
qmoResult qmoSocketRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoSocketUnRegister(int32_t callbackId, qmoCallback fn) noexcept;
// For one socket, unique; a null function removes the socket's registrations of the id.
qmoResult qmoSocketRegisterSpecific(void* socket, int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoVideoRegister(int32_t callbackId, qmoCallback fn, void* userData) noexcept;
qmoResult qmoVideoUnRegister(int32_t callbackId, qmoCallback fn) noexcept;

}  // extern "C"

// Delivers an event that carries at most a pointer at once on the calling thread, as
// qmoCallbacksNotifyEvent does.
inline qmoResult qmoCallbacksNotifyNow(uint32_t device, int32_t callbackId, void* systemData, int32_t* result) noexcept {
  qmoEvent event{device, callbackId};
  event.systemData = systemData;
  return qmoCallbacksNotifyEvent(&event, result);
}
