// Events: queueing copies for the registered threads, delivering at once, each
// thread's dispatch of its queued copies, and the invoker.
#include <cstring>
#include <new>

#include "core/callbacks/callbacks_internal.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "core/memory/memory.h"
#include "core/seam/seams.h"
#include "core/stackswitch/stackswitch.h"
#include "core/thread/thread.h"
#include "core/timer/timer.h"

namespace quillon::callbacks {
namespace {

constexpr uint32_t kInPlace = 10;

// A copy of what is needed of each matching registration: callbacks may remove
// registrations (their own included) while the snapshot is being called.
template <class T>
class Snapshot {
 public:
  Snapshot() = default;
  ~Snapshot() { qmoFreeLoader(heap_); }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  T* data() noexcept { return heap_ != nullptr ? heap_ : inPlace_; }
  uint32_t capacity() const noexcept { return capacity_; }
  // Called without the queue lock (the loader heap has a lock of its own).
  bool grow(uint32_t wanted) noexcept {
    qmoFreeLoader(heap_);
    heap_ = static_cast<T*>(qmoMallocLoader(size_t(wanted) * sizeof(T)));
    capacity_ = heap_ != nullptr ? wanted : kInPlace;
    return heap_ != nullptr;
  }

 private:
  T inPlace_[kInPlace] = {};
  T* heap_ = nullptr;
  uint32_t capacity_ = kInPlace;
};

struct Entry {
  qmoCallback function;
  void* instance;
  void* userData;
  uint8_t internal;
};

struct OwnerCount {
  _qmoThread* owner;
  uint32_t registrations;
};

bool takes(const qmoRegistrationInfo& r, const qmoEvent& e) noexcept {
  return r.device == e.device && r.callbackId == e.callbackId && (r.instance == nullptr || r.instance == e.instance);
}

const qmoRegistrationInfo* bucketOf(const qmoEvent& e) noexcept {
  return G().buckets[qmoCallbacksBucketOf(e.device, e.callbackId)];
}

// A runtime function registered as a callback: called as it was registered.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
int32_t callInternal(const Entry& en, void* systemData) noexcept {
  if (en.instance != nullptr) {
    using ForInstance = int32_t (*)(void*, void*, void*);
    void* const fn = reinterpret_cast<void*>(en.function);
    return reinterpret_cast<ForInstance>(fn)(en.instance, systemData, en.userData);
  }
  return en.function(systemData, en.userData);
}

// Inside its own yield, or inside an audio or video call, a thread takes at once the
// events that only its own registrations take.
bool inCall(const qmoDeviceTLS* tls) noexcept { return tls != nullptr && (tls->inYield != 0 || tls->inMediaCall != 0); }

// On the hosted program's stack with the global lock released; the lock is taken
// again only by a caller that held it. The hosted code runs outside the caller's yield
// or media call: what it raises is queued as anywhere else.
uint64_t callOnProgramStack(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) noexcept {
  qmoDeviceTLS* tls = qmoDeviceGetTLS();
  void* const savedFunction = tls != nullptr ? tls->currentFunction : nullptr;
  const uint8_t savedInYield = tls != nullptr ? tls->inYield : 0;
  const uint8_t savedInMediaCall = tls != nullptr ? tls->inMediaCall : 0;
  if (tls != nullptr) tls->inYield = tls->inMediaCall = 0;
  const bool held = qmoGlobalLockHeldByCaller();
  qmoDeviceCallbackStart();
  const uint64_t result = qmoStackSwitchCallCallback(function, a1, a2, a3, a4);
  if (held) qmoDeviceCallbackDone();
  if (tls != nullptr) {
    tls->currentFunction = savedFunction;
    tls->inYield = savedInYield;
    tls->inMediaCall = savedInMediaCall;
  }
  return result;
}

int32_t callHosted(const Entry& en, void* systemData) noexcept {
  const auto word = [](void* p) { return reinterpret_cast<uint64_t>(p); };
  void* fn = reinterpret_cast<void*>(en.function);
  const uint64_t r = en.instance != nullptr
                         ? callOnProgramStack(fn, word(en.instance), word(systemData), word(en.userData), 0)
                         : callOnProgramStack(fn, word(systemData), word(en.userData), 0, 0);
  return int32_t(uint32_t(r));
}

// The registrations of the event that the calling thread (self; null: any owner) serves.
// False when a snapshot array could not be had.
bool snapshotFor(const qmoEvent& e, _qmoThread* self, Snapshot<Entry>& snap, uint32_t& count) noexcept {
  for (;;) {
    {
      QueueLock lock;
      count = 0;
      for (const qmoRegistrationInfo* r = bucketOf(e); r != nullptr; r = r->next) {
        if (!takes(*r, e) || (self != nullptr && r->owner != self)) continue;
        if (count < snap.capacity()) snap.data()[count] = {r->function, r->instance, r->userData, r->internal};
        ++count;
      }
      if (count <= snap.capacity()) return true;
    }
    if (!snap.grow(count)) return false;
  }
}

// One-shot: what is served goes. Without a thread record only internal entries are served.
void removeServed(const qmoEvent& e, _qmoThread* self, Entry* entries, uint32_t count) noexcept {
  Removed removed;
  {
    QueueLock lock;
    for (uint32_t i = 0; i < count; ++i) {
      if (self == nullptr && entries[i].internal == 0) continue;
      Filter f;
      f.device = e.device;
      f.callbackId = e.callbackId;
      f.function = entries[i].function;
      f.instance = e.instance;
      f.thread = self;
      f.internalOnly = self == nullptr;
      removeFromBucket(qmoCallbacksBucketOf(e.device, e.callbackId), f, removed);
    }
  }
  finish(removed);
}

qmoEvent* copyFor(const qmoEvent& e, _qmoThread* owner, int32_t group, uint64_t now) noexcept {
  void* block = qmoMallocLoader(sizeof(qmoEvent) + e.dataSize);
  if (block == nullptr) return nullptr;
  auto* copy = new (block) qmoEvent(e);
  if (e.dataSize != 0) {
    void* data = static_cast<uint8_t*>(block) + sizeof(qmoEvent);
    if (e.systemData != nullptr) std::memcpy(data, e.systemData, e.dataSize);
    copy->systemData = data;
  }
  copy->next = nullptr;
  copy->timeStamp = now;
  copy->groupId = group;
  copy->target = owner;
  return copy;
}

}  // namespace
}  // namespace quillon::callbacks

using namespace quillon::callbacks;

qmoEvent::qmoEvent(uint32_t device_, int32_t callbackId_) noexcept
    : systemData(nullptr),
      dataSize(0),
      instance(nullptr),
      completion(nullptr),
      completionData(nullptr),
      flags(0),
      sizeWord(QMO_EVENT_HEADER_WORD),
      device(device_),
      callbackId(callbackId_),
      timeStamp(qmoTimerGetMs_internal()),
      target(nullptr),
      groupId(QMO_EVENT_NO_GROUP),
      next(nullptr) {}

extern "C" {

qmoResult qmoCallbacksEnqueue(uint32_t device, int32_t callbackId, void* data, uint32_t size, void* instance,
                              int32_t oneShot, qmoEventCompletion completion, void* completionData) noexcept {
  qmoEvent e(device, callbackId);
  e.systemData = data;
  e.dataSize = size;
  e.instance = instance;
  e.completion = completion;
  e.completionData = completionData;
  e.flags = oneShot != 0 ? QMO_EVENT_ONE_SHOT : 0;
  e.sizeWord = QMO_EVENT_HEADER_WORD + size;
  return qmoCallbacksEnqueueEvent(&e);
}

qmoResult qmoCallbacksEnqueueEvent(qmoEvent* event) noexcept {
  if (event == nullptr) return QMO_FAILURE;
  const qmoEvent& e = *event;
  Gate::Use use(gate(), qmoThreadGetCurrent_internal() == nullptr);
  if (!use || !started() || !qmoDeviceAppIsRunning()) {
    complete(e);
    return QMO_FAILURE;
  }
  _qmoThread* const self = qmoThreadGetCurrent_internal();
  Snapshot<OwnerCount> owners;
  uint32_t total = 0;
  uint32_t distinct = 0;
  bool allOwn = true;
  bool snapshotFailed = false;
  for (;;) {
    {
      QueueLock lock;
      total = distinct = 0;
      allOwn = true;
      for (const qmoRegistrationInfo* r = bucketOf(e); r != nullptr; r = r->next) {
        if (!takes(*r, e)) continue;
        ++total;
        if (self != nullptr && r->owner != self) allOwn = false;
        if (r->owner == nullptr) continue;
        OwnerCount* o = owners.data();
        uint32_t i = 0;
        while (i < distinct && i < owners.capacity() && o[i].owner != r->owner) ++i;
        if (i < distinct && i < owners.capacity()) {
          ++o[i].registrations;
        } else {
          if (distinct < owners.capacity()) o[distinct] = {r->owner, 1};
          ++distinct;  // past the capacity an owner may be counted twice: an upper bound
        }
      }
      if (distinct <= owners.capacity()) break;
    }
    if (!owners.grow(distinct)) {
      snapshotFailed = true;
      break;
    }
  }
  if (total == 0) {
    complete(e);
    qmoDeviceNotifyEvent(nullptr);
    return QMO_SUCCESS;
  }
  if (snapshotFailed) {
    complete(e);
    return QMO_FAILURE;
  }
  // Another thread's registration gets its copy queued, and so does the caller's own:
  // the event is delivered at once only when nobody else takes it.
  if (allOwn && inCall(qmoDeviceGetTLS())) return qmoCallbacksNotifyEvent(event, nullptr);

  int32_t group = QMO_EVENT_NO_GROUP;
  if (total > 1 && e.completion != nullptr)
    group = int32_t((G().groupCounter.fetch_add(1, std::memory_order_relaxed) + 1) & 0x7FFFFFFFu);
  // Every copy is made first and all are queued at once: a target that delivered its
  // copy before the next was queued would otherwise run the completion early.
  const uint64_t now = qmoTimerGetMs_internal();
  qmoEvent* first = nullptr;
  qmoEvent** tail = &first;
  bool copyFailed = false;
  const OwnerCount* o = owners.data();
  for (uint32_t i = 0; i < distinct; ++i) {
    qmoEvent* copy = copyFor(e, o[i].owner, o[i].registrations == total ? QMO_EVENT_NO_GROUP : group, now);
    if (copy == nullptr) {
      copyFailed = true;
      continue;
    }
    *tail = copy;
    tail = &copy->next;
  }
  if (first == nullptr) {
    // Nobody receives a copy (the registrations have no owner, or no copy could be made).
    complete(e);
    return copyFailed ? QMO_FAILURE : QMO_SUCCESS;
  }
  {
    QueueLock lock;
    qmoEvent** end = &G().queueHead;
    while (*end != nullptr) end = &(*end)->next;
    *end = first;
  }
  for (uint32_t i = 0; i < distinct; ++i) qmoDeviceNotifyEvent(o[i].owner);
  return copyFailed ? QMO_FAILURE : QMO_SUCCESS;
}

qmoResult qmoCallbacksNotifyEvent(qmoEvent* event, int32_t* result) noexcept {
  if (event == nullptr) return QMO_FAILURE;
  const qmoEvent& e = *event;
  Gate::Use use(gate(), qmoThreadGetCurrent_internal() == nullptr);
  // Nothing is delivered and the failure is reported: the event, completion included,
  // stays the caller's.
  if (!use || !started()) return QMO_FAILURE;
  _qmoThread* const self = qmoThreadGetCurrent_internal();
  Snapshot<Entry> snap;
  uint32_t count = 0;
  if (!snapshotFor(e, self, snap, count) || count == 0) {
    complete(e);
    qmoDeviceNotifyEvent(self);
    return QMO_FAILURE;
  }
  Entry* entries = snap.data();
  if ((e.flags & QMO_EVENT_ONE_SHOT) != 0) removeServed(e, self, entries, count);
  int32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].internal != 0)
      last = callInternal(entries[i], e.systemData);
    else if (self != nullptr)
      last = callHosted(entries[i], e.systemData);
  }
  qmoDeviceNotifyEvent(self);
  if (result != nullptr) *result = last;
  complete(e);
  return QMO_SUCCESS;
}

void qmoCallbacksDispatch() noexcept {
  _qmoThread* const self = qmoThreadGetCurrent_internal();
  if (self == nullptr) return;  // copies are only queued for application threads
  for (;;) {
    qmoEvent* copy = nullptr;
    {
      QueueLock lock;
      qmoEvent* prev = nullptr;
      for (qmoEvent* e = G().queueHead; e != nullptr; prev = e, e = e->next) {
        if (e->target == self) {
          copy = e;
          break;
        }
      }
      if (copy == nullptr) return;
      unlinkQueued(prev, copy);
    }
    qmoCallbacksNotifyEvent(copy, nullptr);
    freeCopy(copy);
  }
}

uint64_t qmoCallbacksInvoke(void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t) noexcept {
  // The callbacks module has no device id of its own: it is part of the device layer.
  if (function == nullptr) {
    qmoErrorSet_internal(QMO_DEVICE_DEVICE, QMO_ERR_PARAM, 2);
    return 0;
  }
  return callOnProgramStack(function, a1, a2, a3, a4);
}

}  // extern "C"
