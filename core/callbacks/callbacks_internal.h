// Shared by the files of the callbacks module only.
#pragma once

#include "core/callbacks/callbacks.h"
#include "core/thread/thread.h"

namespace quillon::callbacks {

inline qmoCallbacksGlobals& G() noexcept { return g_qmoCallbacksGlobals; }

// Holds the queue lock for a scope. No other lock is taken while it is held, and no
// callback, completion or loader-heap call runs under it.
class QueueLock {
 public:
  QueueLock() noexcept;
  ~QueueLock();
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

bool started() noexcept;

// The UI thread queues and delivers events at any time, also while the loader thread
// stops the module: the queue and delivery entries pass through this gate, which the
// module's stop closes before anything goes.
using Gate = qmoServiceGate;
Gate& gate() noexcept;

// What a removal took out of the lists under the lock; finished after the lock is
// released (completions run, blocks filled with 0xDD and freed).
struct Removed {
  qmoRegistrationInfo* registrations = nullptr;
  qmoEvent* events = nullptr;
};

// Which registrations a removal takes.
struct Filter {
  bool anyDevice = false;
  uint32_t device = 0;
  bool anyId = false;
  int32_t callbackId = 0;
  qmoCallback function = nullptr;  // null: any
  void* instance = nullptr;        // null: any
  _qmoThread* thread = nullptr;    // null: any owner
  bool internalOnly = false;       // only internal registrations; their queued events stay
};

// Under the queue lock: takes the matching registrations of one bucket, and the
// filter thread's queued copies of that kind. True when a registration matched.
bool removeFromBucket(uint32_t bucket, const Filter& filter, Removed& removed) noexcept;
// Under the queue lock: unlinks a queued copy (prev null: the head), applying the
// group rule.
void unlinkQueued(qmoEvent* prev, qmoEvent* copy) noexcept;
// Without the lock.
void finish(Removed& removed) noexcept;
void freeCopy(qmoEvent* copy) noexcept;
// Runs the event's completion when it has one and belongs to no group.
void complete(const qmoEvent& event) noexcept;

}  // namespace quillon::callbacks
