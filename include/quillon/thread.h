/* The thread extension "qmoThread": threads, locks, semaphores and callbacks queued to
 * a thread. Fetch its table once with qmoExtGet("qmoThread", &table, sizeof table); the
 * fetch fails, and keeps failing, when the setting DisableThreads or DisableThunks of
 * [QMO] is on: a text beginning with true or on, in any case (True, ON, online), or a
 * number whose low byte is not 0.
 *
 * When the program ends (main returns, or qmoDeviceExit) the runtime cancels the other
 * threads and waits for them. A thread ends at its next yield or runtime call that takes
 * the runtime's lock; one that waits for ever on a semaphore nobody posts, or on a lock
 * nobody releases, keeps the run from ending. The main thread's exit instead lets the
 * others run on to their ends. */
#ifndef QUILLON_THREAD_H
#define QUILLON_THREAD_H

#include "quillon/thread_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The extension's table, in slot order. Time-outs are in ms, QMO_THREAD_WAIT_FOREVER or
 * QMO_THREAD_TRY_ONCE; any number below -1 is a single try too. A wait of lockAcquire,
 * semWait or join whose end comes while the application is suspended returns only at
 * the resume. Entries marked "no lock" run without the runtime's lock and may be called
 * at any time. */
typedef struct qmoThreadExt {
  const char* (*getErrorString)(void); /* always NULL */
  /* The last error of any of the program's threads, then cleared (on a thread the
   * runtime did not start, such as a sound callback's, the last error of such threads,
   * which only they read: docs/programs/errors.md): QMO_ERR_PARAM for a handle that
   * names no thread, lock or semaphore (of the kind the entry takes), and for a call the
   * entry refuses (create without a body or with a negative stack size, join or detach of
   * a thread that is detached or being joined, cancel of the calling thread,
   * enqueueCallback without fn, semGetValue without value, lockAcquire off the program's
   * threads); QMO_ERR_ALREADY_REGISTERED for a second cancel of a thread; QMO_ERR_HOST
   * when the system's wait fails (a thread that joins itself); else a qmoThreadError. */
  int32_t (*getError)(void);
  /* Application threads, the main one included: a finished thread counts until it is
   * joined, a detached one until it ends. No lock. */
  int32_t (*count)(void);
  /* stackSize 0: the setting SysStackSize of [QMO] (1 MiB unset or 0 and below);
   * stackMemory NULL: allocated. exitCallback, a function
   * without arguments or NULL, runs on the new thread itself as it ends. 0 when no
   * thread can be had (127 exist beside the main one, finished but unjoined ones
   * included); nothing is recorded then. */
  qmoThreadHandle (*create)(qmoThreadBody body, void* argument, void* exitCallback, int32_t stackSize,
                            void* stackMemory);
  qmoThreadHandle (*getCurrent)(void);                          /* no lock */
  void (*exit)(uint64_t result);                                /* does not return */
  qmoResult (*detach)(qmoThreadHandle thread);                  /* nobody will join it */
  /* Waits for its end; a thread that joins itself fails at once. */
  qmoResult (*join)(qmoThreadHandle thread, uint64_t* result);
  qmoResult (*cancel)(qmoThreadHandle thread);                  /* asks it to end */
  qmoThreadHandle (*lockCreate)(void);
  qmoThreadHandle (*recursiveLockCreate)(void);
  qmoResult (*lockDestroy)(qmoThreadHandle lock);
  qmoResult (*lockAcquire)(qmoThreadHandle lock, int32_t ms);   /* no lock */
  qmoResult (*lockRelease)(qmoThreadHandle lock);               /* no lock */
  qmoThreadHandle (*semCreate)(uint32_t initialCount);
  qmoResult (*semDestroy)(qmoThreadHandle sem);
  qmoResult (*semWait)(qmoThreadHandle sem, int32_t ms);        /* no lock */
  qmoResult (*semPost)(qmoThreadHandle sem);                    /* no lock */
  qmoResult (*semGetValue)(qmoThreadHandle sem, uint32_t* value); /* no lock */
  /* fn(NULL, userData) runs on that thread, inside its next yield, or a wait of it that
   * takes a suspend (docs/programs/rules.md). */
  qmoResult (*enqueueCallback)(qmoThreadHandle thread, qmoCallback fn, void* userData);
} qmoThreadExt;
QMO_STATIC_ASSERT(sizeof(qmoThreadExt) == 20 * sizeof(void*), "qmoThreadExt size");
QMO_STATIC_ASSERT(offsetof(qmoThreadExt, create) == 3 * sizeof(void*), "qmoThreadExt.create");
QMO_STATIC_ASSERT(offsetof(qmoThreadExt, join) == 7 * sizeof(void*), "qmoThreadExt.join");
QMO_STATIC_ASSERT(offsetof(qmoThreadExt, lockAcquire) == 12 * sizeof(void*), "qmoThreadExt.lockAcquire");
QMO_STATIC_ASSERT(offsetof(qmoThreadExt, enqueueCallback) == 19 * sizeof(void*), "qmoThreadExt.enqueueCallback");

#ifdef __cplusplus
}
#endif

#endif
