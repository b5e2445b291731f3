/* The dynamic-library extension "qmoLibrary" (also "qmoExtLoadLibaray", spelt so):
 * opens libraries by path, looks symbols up in them and closes them. Its table holds
 * its four entries twice.
 *
 *   qmoLibraryFns lib;
 *   qmoExtGet(QMO_LIBRARY_EXT_NAME, &lib, sizeof lib);
 *   void* h = lib.Open(hostPath);
 *   if (h == 0) qmoDebugOutputString(lib.GetErrorString());
 *
 * Every entry runs inside the call; no entry records an error code: failures show as
 * a null handle or symbol, or Close's 0, and a text from GetErrorString (below). */
#ifndef QUILLON_LIBRARY_H
#define QUILLON_LIBRARY_H

#include "quillon/library_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 8 entries: slots 4-7 repeat slots 0-3. */
typedef struct qmoLibraryFns {
  /* A host path of at most 255 bytes (its file name's letter case corrected when the
   * file exists in another case); the library is loaded with every symbol bound now
   * and made global. The handle, or NULL. */
  void* (*Open)(const char* path);
  /* 1 when closed; 0 when the system refused, or for a handle the extension does not
   * hold open (NULL, one closed as often as it was opened, one left open when the
   * extension last stopped, which closes every one, any other). */
  int32_t (*Close)(void* handle);
  /* The text of the last Open, Close or GetSymbol failure: the system's when the system
   * failed the call, else the extension's own (a handle not held open, a NULL argument,
   * a path longer than 255 bytes, no memory to count an open); NULL after a success;
   * the same text until the next of those calls, from any thread, or the extension's
   * stop, after which it is NULL. */
  const char* (*GetErrorString)(void);
  /* The address of symbol; handle NULL searches the global scope: the host executable,
   * the libraries it was linked with and every library opened here (Open makes each
   * global), but no library the system loaded apart for itself (the GL driver, say).
   * NULL when none, or for a handle not held open (as Close). */
  void* (*GetSymbol)(void* handle, const char* symbol);
  void* (*Open2)(const char* path);
  int32_t (*Close2)(void* handle);
  const char* (*GetErrorString2)(void);
  void* (*GetSymbol2)(void* handle, const char* symbol);
} qmoLibraryFns;
QMO_STATIC_ASSERT(sizeof(qmoLibraryFns) == 8 * 8, "qmoLibraryFns: 8 slots");

#ifdef __cplusplus
}
#endif

#endif
