/* The cloud documents extension "qmoIOSiCloud": one named document in the
 * application's iCloud container, read and written whole.
 *
 *   qmoIOSiCloudFns cloud;
 *   qmoExtGet(QMO_ICLOUD_EXT_NAME, &cloud, sizeof cloud);
 *   cloud.Register(QMO_IOS_ICLOUD_FILE_DATA, onData, 0);
 *   if (cloud.Start("save.dat", 1) == QMO_IOS_ICLOUD_OK) ...   onData gets the bytes
 *
 * Start, Stop and Write run on the UI thread while the caller waits (a thread the
 * runtime did not start runs them itself, with no wait); the results come
 * later as callbacks inside a yield of the registering thread (ext.h). A second start
 * or write while one is on its way replaces it. No entry leaves an error code that a
 * program can read: a refusal shows only in what the entry answers. */
#ifndef QUILLON_ICLOUD_H
#define QUILLON_ICLOUD_H

#include "quillon/icloud_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "qmoIOSiCloud": 5 entries. */
typedef struct qmoIOSiCloudFns {
  /* Registers fn for a qmoIOSiCloudEventId; 1 when refused: an id of 2 or more, a null
   * fn, fn this thread registered for that id already. */
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData);
  /* Removes this thread's registration of fn for that id (fn NULL: of every function);
   * 1 for an id of 2 or more and when none matches. Id -1 removes this thread's
   * registrations for every id, whatever fn names, and answers 0 even when there was
   * none. Another application thread's registrations are its own (the same fn there does not
   * count, no removal here takes them); on a thread the runtime did not start a
   * registration is refused (1) and a removal takes every thread's
   * registrations it names. */
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn);
  /* Finds and reads the document fileName (resolveConflicts non-zero: the current
   * version wins over conflicting ones); the bytes at QMO_IOS_ICLOUD_FILE_DATA.
   * QMO_IOS_ICLOUD_OK, _UNAVAILABLE, _BAD_ARGUMENT or _NOT_STARTED. */
  int32_t (*Start)(const char* fileName, uint8_t resolveConflicts);
  /* Stops the search and closes the document. */
  void (*Stop)(void);
  /* Replaces the document fileName with size bytes, creating it when absent (a
   * document an earlier Start or Write opened under another name is never written);
   * the outcome at QMO_IOS_ICLOUD_WRITE_RESULT. QMO_IOS_ICLOUD_OK, _UNAVAILABLE,
   * _BAD_ARGUMENT or _NOT_STARTED, as Start. */
  int32_t (*Write)(const char* fileName, const void* data, int32_t size);
} qmoIOSiCloudFns;
QMO_STATIC_ASSERT(sizeof(qmoIOSiCloudFns) == 5 * 8, "qmoIOSiCloudFns: 5 slots");

#ifdef __cplusplus
}
#endif

#endif
