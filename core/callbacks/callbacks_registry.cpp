// Registrations: adding, removing and looking up, and the module's start and stop.
#include <cstring>

#include "core/callbacks/callbacks_internal.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/thread/thread.h"
#include "core/thread/thread_platform.h"

// Keeps the registrations in hash buckets chosen by device and callback id, each bucket a linked
// list under the queue lock. The registering entries all end in add, which checks for a conflict,
// makes the record without the lock, checks again and appends it. A removal describes its targets
// in a Filter, moves matching records and queued copies into a local Removed under the lock, and
// calls finish once the lock is released. Init must come first, as it creates the lock and then
// opens the gate; stopping goes the opposite way.
qmoCallbacksGlobals g_qmoCallbacksGlobals;

namespace quillon::callbacks {
namespace {

constexpr uint8_t kFreedByte = 0xDD;

enum class Conflict { none, sameFunction, uniqueTaken };

// The caller holds the queue lock. The same function is looked for first, so it is the conflict
// reported when both kinds apply.
Conflict findConflict(uint32_t device, int32_t id, qmoCallback fn, void* instance, uint8_t unique,
                      _qmoThread* owner) noexcept {
  for (const qmoRegistrationInfo* r = G().buckets[qmoCallbacksBucketOf(device, id)]; r != nullptr; r = r->next) {
    if (r->device != device || r->callbackId != id) continue;
    // A record without an instance clashes with its function for any instance, one with an
    // instance only for that instance: after fn with null, adding fn for A is refused, but after
    // fn for A, adding fn with null passes. A null owner is checked against the records of all
    // owners.
    if (r->function == fn && (r->instance == nullptr || r->instance == instance) &&
        (owner == nullptr || r->owner == owner))
      return Conflict::sameFunction;
  }
  if (unique != 0) {
    // Any function and any owner counts here, but only records without an instance. The unique
    // flag is not stored in the record, so it restricts this registration and not later ones.
    for (const qmoRegistrationInfo* r = G().buckets[qmoCallbacksBucketOf(device, id)]; r != nullptr; r = r->next)
      if (r->device == device && r->callbackId == id && r->instance == nullptr) return Conflict::uniqueTaken;
  }
  return Conflict::none;
}

qmoResult refuse(uint32_t device, Conflict c) noexcept {
  qmoErrorSet_internal(device, QMO_ERR_ALREADY_REGISTERED, c == Conflict::sameFunction ? 0 : 1);
  return QMO_FAILURE;
}

qmoResult add(uint32_t device, int32_t count, int32_t id, qmoCallback fn, void* userData, uint8_t unique,
              void* instance, uint8_t internal, _qmoThread* owner) noexcept {
  if (fn == nullptr || id >= count) {
    qmoErrorSet_internal(device, QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  {
    // A first look, so that a refused registration costs no allocation. The lock is dropped before
    // the loader heap is called.
    QueueLock lock;
    if (const Conflict c = findConflict(device, id, fn, instance, unique, owner); c != Conflict::none)
      return refuse(device, c);
  }
  auto* record = static_cast<qmoRegistrationInfo*>(qmoMallocLoader(sizeof(qmoRegistrationInfo)));
  if (record == nullptr) return QMO_FAILURE;
  *record = {device, id, fn, instance, userData, internal, nullptr, owner};
  Conflict c;
  {
    // Checked again: another thread may have registered while the record was made.
    QueueLock lock;
    c = findConflict(device, id, fn, instance, unique, owner);
    if (c == Conflict::none) {
      // Appending at the tail keeps registration order, which is the order snapshotFor collects
      // and calls them in; the last one called supplies the result of a notify.
      qmoRegistrationInfo** tail = &G().buckets[qmoCallbacksBucketOf(device, id)];
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = record;
    }
  }
  if (c == Conflict::none) return QMO_SUCCESS;
  // The record was never linked, so no other thread can hold it and it is freed without the lock.
  qmoFreeLoader(record);
  return refuse(device, c);
}

// A queued copy carries no callback function, so the filter's function plays no part in the match.
bool eventMatches(const qmoEvent& e, const Filter& f) noexcept {
  return (f.thread == nullptr || e.target == f.thread) && (f.anyDevice || e.device == f.device) &&
         (f.anyId || e.callbackId == f.callbackId) && (f.instance == nullptr || e.instance == f.instance);
}

bool registrationMatches(const qmoRegistrationInfo& r, const Filter& f) noexcept {
  if (!f.anyDevice && r.device != f.device) return false;
  if (!f.anyId && r.callbackId != f.callbackId) return false;
  if (f.function != nullptr && r.function != f.function) return false;
  if (f.instance != nullptr && r.instance != f.instance) return false;
  if (f.internalOnly && r.internal == 0) return false;
  // With a thread given, its own records match and so do ownerless ones that are not internal;
  // ownerless internal records and those of other threads stay. Without a thread the owner is not
  // tested, and internal records match too.
  if (f.thread != nullptr && r.owner != f.thread && (r.owner != nullptr || r.internal != 0)) return false;
  return true;
}

// Under the queue lock: every queued copy matching the filter.
void dropQueued(const Filter& f, Removed& removed) noexcept {
  qmoEvent* prev = nullptr;
  for (qmoEvent* e = G().queueHead; e != nullptr;) {
    // Read before unlinking, because unlinkQueued clears the link and the removed list then reuses
    // it.
    qmoEvent* next = e->next;
    if (eventMatches(*e, f)) {
      unlinkQueued(prev, e);
      e->next = removed.events;
      removed.events = e;
    } else {
      prev = e;
    }
    e = next;
  }
}

Filter everything() noexcept {
  Filter f;
  f.anyDevice = true;
  f.anyId = true;
  return f;
}

}  // namespace

// The pointer is kept so that the destructor releases the mutex taken here, even if the global one
// changes meanwhile. Before init and after terminate it is null and nothing is locked.
QueueLock::QueueLock() noexcept : mutex_(G().queueLock) {
  if (mutex_ != nullptr) qmoThreadLockAcquire_platform(mutex_, -1);
}
QueueLock::~QueueLock() {
  if (mutex_ != nullptr) qmoThreadLockRelease_platform(mutex_);
}

bool started() noexcept { return qmoDeviceIsInitialised(QMO_MODULE_CALLBACKS); }

Gate& gate() noexcept {
  static Gate instance;
  return instance;
}

// With copies A and B of group 5 queued, unlinking A finds B and leaves A in the group, so
// complete skips A. Unlinking B finds no other, clears its group, and B runs the completion once
// for both. The copy must be out of the queue before the scan, or it would find itself.
void unlinkQueued(qmoEvent* prev, qmoEvent* copy) noexcept {
  (prev != nullptr ? prev->next : G().queueHead) = copy->next;
  copy->next = nullptr;
  if (copy->completion == nullptr || copy->groupId == QMO_EVENT_NO_GROUP) return;
  for (const qmoEvent* e = G().queueHead; e != nullptr; e = e->next)
    if (e->groupId == copy->groupId) return;  // a later copy runs the completion
  copy->groupId = QMO_EVENT_NO_GROUP;
}

bool removeFromBucket(uint32_t bucket, const Filter& f, Removed& removed) noexcept {
  bool matched = false;
  qmoRegistrationInfo** link = &G().buckets[bucket];
  while (*link != nullptr) {
    qmoRegistrationInfo* r = *link;
    if (!registrationMatches(*r, f)) {
      // The link moves on only past a record that stays; after a removal it already points at the
      // next record.
      link = &r->next;
      continue;
    }
    *link = r->next;
    // The bucket has to be relinked first, since this overwrites the record's own next pointer.
    r->next = removed.registrations;
    removed.registrations = r;
    matched = true;
  }
  // Internal registrations never receive queued copies.
  if (matched && !f.internalOnly) dropQueued(f, removed);
  return matched;
}

void complete(const qmoEvent& e) noexcept {
  if (e.completion != nullptr && e.groupId == QMO_EVENT_NO_GROUP)
    e.completion(e.device, e.callbackId, e.systemData, e.instance, 0, e.completionData);
}

void freeCopy(qmoEvent* copy) noexcept {
  // Event and data are one block made by copyFor, so one fill and one free cover both. The size is
  // computed before the fill destroys dataSize.
  std::memset(static_cast<void*>(copy), kFreedByte, sizeof(qmoEvent) + copy->dataSize);
  qmoFreeLoader(copy);
}

void finish(Removed& removed) noexcept {
  while (qmoEvent* e = removed.events) {
    // Each entry leaves the list before its completion runs. The completion comes before freeCopy
    // because the data it receives lies inside the copy.
    removed.events = e->next;
    complete(*e);
    freeCopy(e);
  }
  while (qmoRegistrationInfo* r = removed.registrations) {
    removed.registrations = r->next;
    std::memset(static_cast<void*>(r), kFreedByte, sizeof *r);
    qmoFreeLoader(r);
  }
}

}  // namespace quillon::callbacks

using namespace quillon::callbacks;

extern "C" {

qmoResult qmoCallbacksRegister(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn, void* userData,
                               uint8_t unique) noexcept {
  return add(device, count, callbackId, fn, userData, unique, nullptr, 0, qmoThreadGetCurrent_internal());
}

qmoResult qmoCallbacksRegisterSpecific(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                       void* userData, uint8_t unique, void* instance) noexcept {
  return add(device, count, callbackId, fn, userData, unique, instance, 0, qmoThreadGetCurrent_internal());
}

qmoResult qmoCallbacksRegisterThread(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                     void* userData, uint8_t unique, _qmoThread* owner) noexcept {
  // A null owner makes an ownerless registration, for which no copy is queued.
  return add(device, count, callbackId, fn, userData, unique, nullptr, 0, owner);
}

qmoResult qmoCallbacksRegisterSpecificThread(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                             void* userData, uint8_t unique, void* instance,
                                             _qmoThread* owner) noexcept {
  return add(device, count, callbackId, fn, userData, unique, instance, 0, owner);
}

qmoResult qmoCallbacksRegisterInternal(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                       void* userData, uint8_t unique) noexcept {
  // Internal registrations have no owner, so a notify from a thread with a record passes over
  // them; they are served on threads without one.
  return add(device, count, callbackId, fn, userData, unique, nullptr, 1, nullptr);
}

qmoResult qmoCallbacksUnRegister(uint32_t device, int32_t count, int32_t callbackId, qmoCallback fn,
                                 void* instance) noexcept {
  if (!started()) return QMO_FAILURE;
  if (callbackId >= count) {
    qmoErrorSet_internal(device, QMO_ERR_PARAM, 2);
    return QMO_FAILURE;
  }
  // An id of -1 means every id of the device. The function is then ignored, and success is
  // returned even when nothing matched.
  if (callbackId == -1) {
    qmoCallbacksUnRegisterDevice(device, instance);
    return QMO_SUCCESS;
  }
  Filter f;
  f.device = device;
  f.callbackId = callbackId;
  f.instance = instance;
  f.thread = qmoThreadGetCurrent_internal();
  f.function = fn;
  Removed removed;
  bool matched = false;
  {
    QueueLock lock;
    matched = removeFromBucket(qmoCallbacksBucketOf(device, callbackId), f, removed);
  }
  finish(removed);
  if (matched) return QMO_SUCCESS;
  qmoErrorSet_internal(device, QMO_ERR_NOT_FOUND, 0);
  return QMO_FAILURE;
}

void qmoCallbacksUnRegisterDevice(uint32_t device, void* instance) noexcept {
  Filter f;
  f.device = device;
  f.anyId = true;
  f.instance = instance;
  f.thread = qmoThreadGetCurrent_internal();
  Removed removed;
  {
    QueueLock lock;
    // The bucket depends on the id as well as the device, so all of them have to be searched.
    for (uint32_t b = 0; b < QMO_CALLBACKS_BUCKETS; ++b) removeFromBucket(b, f, removed);
  }
  finish(removed);
}

void qmoCallbacksUnRegisterThread(_qmoThread* thread) noexcept {
  // A null thread in the filter would mean any owner and empty the whole registry.
  if (thread == nullptr) return;
  Filter f = everything();
  f.thread = thread;
  Removed removed;
  {
    QueueLock lock;
    for (uint32_t b = 0; b < QMO_CALLBACKS_BUCKETS; ++b) removeFromBucket(b, f, removed);
    // Copies whose registrations went before: nobody else delivers them.
    dropQueued(f, removed);
  }
  finish(removed);
}

void qmoCallbacksUnRegisterAll() noexcept {
  const Filter f = everything();
  Removed removed;
  {
    QueueLock lock;
    for (uint32_t b = 0; b < QMO_CALLBACKS_BUCKETS; ++b) removeFromBucket(b, f, removed);
    // The run is over: no thread delivers what is still queued.
    dropQueued(f, removed);
  }
  finish(removed);
}

bool qmoCallbacksIsRegistered(uint32_t device, int32_t callbackId, void* instance, _qmoThread* thread) noexcept {
  QueueLock lock;
  for (const qmoRegistrationInfo* r = G().buckets[qmoCallbacksBucketOf(device, callbackId)]; r != nullptr; r = r->next) {
    if (r->device != device || r->callbackId != callbackId) continue;
    // A registration without an instance answers for every instance, while a query with a null
    // instance finds only such registrations.
    if (r->instance != nullptr && r->instance != instance) continue;
    if (thread != nullptr && r->owner != thread) continue;
    return true;
  }
  return false;
}

qmoResult qmoCallbacksInit() noexcept {
  qmoCallbacksGlobals& g = g_qmoCallbacksGlobals;
  qmoInitGlobals(QMO_GLOBALS_CALLBACKS, &g, sizeof g);
  if (g.queueLock == nullptr) g.queueLock = qmoThreadLockCreate_platform();
  if (g.queueLock == nullptr) return QMO_FAILURE;
  // Opened last, so that no entry gets through the gate before the lock exists.
  gate().open();
  return QMO_SUCCESS;
}

void qmoCallbacksTerminate() noexcept {
  // The gate closes first, the removal still needs the lock, and the global pointer is cleared
  // before the mutex is destroyed so that a later QueueLock finds null.
  gate().close();
  qmoCallbacksUnRegisterAll();
  qmoCallbacksGlobals& g = g_qmoCallbacksGlobals;
  pthread_mutex_t* lock = g.queueLock;
  g.queueLock = nullptr;
  if (lock != nullptr) qmoThreadLockDestroy_platform(lock);
  qmoFreeGlobals(QMO_GLOBALS_CALLBACKS, &g, sizeof g);
}

}  // extern "C"
