/* The numbers and record of the sound-recording extension ("qmoSoundRecord"), read by
 * hosted programs (through soundrecord.h) and by the runtime alike. */
#ifndef QUILLON_SOUNDRECORD_NUMBERS_H
#define QUILLON_SOUNDRECORD_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_SOUNDRECORD_EXT_NAME "qmoSoundRecord"
#define QMO_SOUNDRECORD_EXT_HASH 0xC627193Au

/* Properties of GetInt and SetInt; set only while not recording. */
typedef QMO_ENUM(qmoSoundRecordProperty, int32_t) {
  QMO_SOUNDRECORD_PROP_RECORDING = 0,  /* get: 0 or 1 */
  QMO_SOUNDRECORD_PROP_VOLUME = 1,     /* get/set: 256 = as recorded (default); any value is
                                          kept and read back as set. Samples are scaled by
                                          value/256 and saturate at the 16-bit limits; a
                                          negative value inverts them; beyond -32768..32767
                                          a value scales like the nearer limit */
  QMO_SOUNDRECORD_PROP_STEREO = 2,     /* get/set: 0 mono (default), any other value stereo (1) */
  QMO_SOUNDRECORD_PROP_RATE = 3,       /* get/set: samples a second, default 44,100; any value
                                          is kept and read back as set; Start fails (1, no
                                          code) while it is 0 or below */
  QMO_SOUNDRECORD_PROP_AVAILABLE = 4,  /* get: 1 when the device has an audio input */
  QMO_SOUNDRECORD_PROP_BUFFER_MS = 5   /* set: ms of sound per buffer the input fills (one
                                          callback when the volume is 256): a buffer of
                                          (ms x bytes per frame x rate + 999) / 1000 bytes,
                                          at least one frame, however large (2,000 ms of
                                          44,100 Hz mono: 176,400 bytes); 0 (default): 50 ms,
                                          kept within 8,192..131,072 bytes. Start fails (1, no
                                          code) when the buffer would pass 4,294,967,295 bytes
                                          or its memory cannot be had */
} qmoSoundRecordProperty;

/* Error codes (the extension's own slot). */
QMO_NUMBER(QMO_SOUNDRECORD_ERR_PARAM, 1); /* a property that cannot be read or set, a null
                                             callback (values are never refused this way);
                                             SetInt only when not recording, Start only
                                             with an input and not recording */
QMO_NUMBER(QMO_SOUNDRECORD_ERR_NO_INPUT, 5); /* no audio input */
QMO_NUMBER(QMO_SOUNDRECORD_ERR_BUSY, 14); /* Start or SetInt while recording; Stop while not
                                             (with an input: else NO_INPUT) */

/* The system data of the recording callback. */
typedef struct qmoSoundRecordInfo {
  const int16_t* samples; /* 16-bit signed, left/right pairs when stereo */
  uint32_t sampleCount;
  uint32_t error; /* 0 with data; QMO_SOUNDRECORD_ERR_NO_INPUT (no samples): the input was
                     lost and the recording has ended */
} qmoSoundRecordInfo;
QMO_STATIC_ASSERT(offsetof(qmoSoundRecordInfo, sampleCount) == 8 && offsetof(qmoSoundRecordInfo, error) == 12 &&
                      sizeof(qmoSoundRecordInfo) == 16,
                  "qmoSoundRecordInfo layout");

#ifdef __cplusplus
}
#endif

#endif
