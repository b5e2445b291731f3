/* The sound-recording extension "qmoSoundRecord": 16-bit sound from the device's
 * input, at a chosen rate, mono or stereo, handed buffer by buffer to a callback.
 *
 *   qmoSoundRecordFns rec;
 *   qmoExtGet(QMO_SOUNDRECORD_EXT_NAME, &rec, sizeof rec);
 *   rec.SetInt(QMO_SOUNDRECORD_PROP_RATE, 22050);
 *   rec.Start(onSamples, &ring);
 *
 * Where the callback runs: on the audio input's own thread, never inside a yield and
 * without the runtime's lock, while the program's threads go on. It must return soon,
 * must not yield or sleep, and shares data with the program's threads only through
 * what is safe across threads (atomics, or a ring with atomic indices). Of the thread
 * extension, semPost, semGetValue and semWait with QMO_THREAD_TRY_ONCE work there; its
 * locks fail (lockAcquire with QMO_ERR_PARAM, lockRelease with
 * QMO_THREAD_ERR_LOCK_STATE). The samples are valid only during
 * the call: copy what is kept. After Stop returns no further call is made.
 *
 * One call is the exception: the last call of a recording whose input went away (error
 * QMO_SOUNDRECORD_ERR_NO_INPUT, no samples) runs on the UI thread, while the application
 * thread whose sound tick found the input gone waits for it; a thread the runtime did
 * not start makes the call itself, there and then. The same rules hold for it.
 *
 * qmoDeviceExit inside the callback ends that call at once with a line in the log, and
 * the program leaves with that exit value at its next yield or runtime call that takes
 * the runtime's lock, as from a mixer callback (quillon/sound.h). */
#ifndef QUILLON_SOUNDRECORD_H
#define QUILLON_SOUNDRECORD_H

#include "quillon/soundrecord_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 6 entries. */
typedef struct qmoSoundRecordFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* A qmoSoundRecordProperty but QMO_SOUNDRECORD_PROP_BUFFER_MS, which is only set; -1
   * with QMO_SOUNDRECORD_ERR_PARAM for that one and any other number. */
  int32_t (*GetInt)(int32_t property);
  /* QMO_SOUNDRECORD_ERR_BUSY while recording, whatever the property and value; when not
   * recording, QMO_SOUNDRECORD_ERR_PARAM for a property that cannot be set, and a
   * negative buffer time returns 1 with no code. */
  qmoResult (*SetInt)(int32_t property, int32_t value);
  /* Starts recording (waits while the UI thread starts the input; a thread the runtime
   * did not start starts it itself, with no wait). callback is called as
   * (qmoSoundRecordInfo*, userData) on the input's thread (see above); the last call of
   * a recording whose input went away carries error QMO_SOUNDRECORD_ERR_NO_INPUT and
   * runs on the UI thread (but for a thread the runtime did not start: see above).
   * Refusals, the first that holds: QMO_SOUNDRECORD_ERR_NO_INPUT (no input, whatever
   * else), QMO_SOUNDRECORD_ERR_BUSY (recording already, whatever the callback),
   * QMO_SOUNDRECORD_ERR_PARAM (null callback); then a rate of 0 or below, a refusal of
   * the input, or buffers that do not fit or cannot be had
   * (QMO_SOUNDRECORD_PROP_BUFFER_MS), return 1 with no code. */
  qmoResult (*Start)(qmoCallback callback, void* userData);
  /* Ends the recording (waits for the UI thread; a thread the runtime did not start
   * ends it itself, with no wait). QMO_SOUNDRECORD_ERR_NO_INPUT without an input, else
   * QMO_SOUNDRECORD_ERR_BUSY when not recording. */
  qmoResult (*Stop)(void);
} qmoSoundRecordFns;
QMO_STATIC_ASSERT(sizeof(qmoSoundRecordFns) == 6 * 8, "qmoSoundRecordFns: 6 slots");

#ifdef __cplusplus
}
#endif

#endif
