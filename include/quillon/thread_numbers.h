/* The thread extension's numbers, read by hosted programs (through thread.h) and by the
 * runtime alike. */
#ifndef QUILLON_THREAD_NUMBERS_H
#define QUILLON_THREAD_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_THREAD_EXT_NAME "qmoThread"
#define QMO_THREAD_EXT_HASH 0x6BC302AAu

/* A thread, lock or semaphore handle; 0 stands for none. */
typedef uintptr_t qmoThreadHandle;
/* A thread's body: its result is what the table's join hands back. */
typedef uint64_t (*qmoThreadBody)(void* argument);

/* Time-outs of lockAcquire and semWait besides a number of ms. */
QMO_NUMBER(QMO_THREAD_WAIT_FOREVER, -1);
QMO_NUMBER(QMO_THREAD_TRY_ONCE, 0);

/* Error codes of the table's getError beyond the common ones (qmoErrorCode). */
typedef QMO_ENUM(qmoThreadError, int32_t) {
  QMO_THREAD_ERR_TIMEOUT = 1000,   /* a lock or semaphore wait timed out, or a try found nothing */
  QMO_THREAD_ERR_LOCK_STATE = 1001 /* re-acquiring a plain lock the caller holds, releasing one it
                                      does not hold, destroying a lock another thread holds or a
                                      lock or semaphore another thread waits on */
} qmoThreadError;

#ifdef __cplusplus
}
#endif

#endif
