/* The image picker extension "qmoImagePicker": pictures and movies picked by the user
 * from the photo library, handed back as files (in "tmp://", or "raw://" for a movie that
 * lies outside the temporary folder) or as blocks of memory in a list of results; and
 * saving pictures and movies to the saved-photos album.
 *
 *   qmoImagePickerFns p;
 *   if (qmoExtGet(QMO_IMAGEPICKER_EXT_NAME, &p, sizeof p) == 0 &&
 *       p.ToBuffer(QMO_IMAGEPICKER_PNG, 1, -1, -1, 300, 300, 0) == QMO_IMAGEPICKER_PICKED)
 *     use(p.GetIndex(p.GetCount() - 1));
 *
 * On a device without a photo library the first fetch fails, and so does every later
 * one.
 * A pick shows the picker and waits inside the call until the user picks or cancels.
 * The wait goes in steps of 100 ms and releases the runtime's lock at each step, so
 * the program's other threads run meanwhile. The waiting thread's own callbacks do not
 * run, except when the application is suspended during the wait: the thread then
 * takes the suspend as a yield would (the pause and unpause events, and what is
 * queued for it). The wait gives up (QMO_IMAGEPICKER_FAILED, no code) when the
 * application ends or quits or the thread is cancelled; the picker is then taken off
 * the screen, and the next pick is shown, not refused as busy. An application that
 * ends while it is not active (the thread took the suspend) ends the thread inside the
 * call, which then never returns. */
#ifndef QUILLON_IMAGEPICKER_H
#define QUILLON_IMAGEPICKER_H

#include "quillon/imagepicker_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 8 entries. Errors: GetError (the extension's own slot). */
typedef struct qmoImagePickerFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* Picks to a file; its result's data is the runtime path ("tmp://camimage...jpg", or
   * ".png" for a PNG picture, or the movie's "tmp://" or "raw://" path). count must not be negative (not otherwise
   * used); x, y, width, height place the popover on a tablet: x -1 means half the
   * surface's width less half of width, y -1 half the surface's height plus 260; a
   * rectangle wholly off the screen gives a 400 x 400 one in its middle.
   * selection, when given, is registered for QMO_IMAGEPICKER_CALLBACK_SELECTION and
   * runs once, inside a later yield (ext.h), then is removed. Returns a
   * qmoImagePickerPick. Errors, the first that holds: QMO_ERR_PARAM (format NOT_ALLOWED,
   * count < 0), QMO_IMAGEPICKER_ERR_BUSY (a picker already up); then the pick's own:
   * QMO_IMAGEPICKER_ERR_CANCELLED, QMO_ERR_SYSTEM (file not written), QMO_ERR_NO_MEMORY. */
  int32_t (*ToFilePath)(int32_t format, int32_t count, int32_t x, int32_t y, int32_t width, int32_t height,
                        qmoCallback selection);
  /* As ToFilePath, the result's data the bytes themselves; its QMO_ERR_SYSTEM is a
   * picture that cannot be encoded or a movie whose file cannot be read. */
  int32_t (*ToBuffer)(int32_t format, int32_t count, int32_t x, int32_t y, int32_t width, int32_t height,
                      qmoCallback selection);
  /* Results kept since the last Reset, or since the extension last started (its stop
   * frees them as Reset does): each successful pick adds one. */
  int32_t (*GetCount)(void);
  /* The result at index 0..count-1; NULL with QMO_ERR_PARAM otherwise. The record is
   * valid until the next pick that succeeds (which may move every record: fetch it
   * again), Reset or the extension's stop; the data it points to stays until Reset or
   * the stop. */
  qmoImagePickerResult* (*GetIndex)(int32_t index);
  /* Frees every result. Returns 0. */
  qmoResult (*Reset)(void);
  /* Saves a result to the album. callback, when given, is registered for
   * QMO_IMAGEPICKER_CALLBACK_SAVED on the result and runs once, inside a later
   * yield (ext.h) with the record it was given: keep that record until then (no Reset,
   * no later pick that succeeds, which may move it, and no stop of the extension: the
   * ends GetIndex names). Errors: QMO_ERR_PARAM (NULL, no
   * data, format ANY or NOT_ALLOWED, a file path that leaves its drive, a movie the
   * album refuses), QMO_ERR_SYSTEM (a picture that cannot be read or decoded: a file
   * that is missing or no regular file, a folder, a pipe, a device, which is not waited
   * on; a movie held in memory whose temporary file cannot be written), QMO_ERR_NO_MEMORY
   * (memory ran short as the save began: nothing is saved). */
  qmoResult (*SaveToGallery)(qmoImagePickerResult* result, qmoInstanceCallback callback);
} qmoImagePickerFns;
QMO_STATIC_ASSERT(sizeof(qmoImagePickerFns) == 8 * 8, "qmoImagePickerFns: 8 slots");

#ifdef __cplusplus
}
#endif

#endif
