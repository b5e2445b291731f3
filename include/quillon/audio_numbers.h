/* The compressed-audio player's numbers, read by hosted programs (through audio.h)
 * and by the runtime alike. */
#ifndef QUILLON_AUDIO_NUMBERS_H
#define QUILLON_AUDIO_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codecs, for qmoAudioIsCodecSupported. A play first tells its data's codec from the
 * first 32 bytes: ID3 or an MP3 frame header MP3, ADTS or ADIF AAC, RIFF WAVE PCM, RIFF
 * QLCM QCP, MThd MIDI, MMMD SPF, "#!AMR" and a line feed AMR; no bytes tell AACPLUS. */
typedef QMO_ENUM(qmoAudioCodec, int32_t) {
  QMO_AUDIO_CODEC_NONE = 0,
  QMO_AUDIO_CODEC_MIDI = 1,
  QMO_AUDIO_CODEC_MP3 = 2,
  QMO_AUDIO_CODEC_AAC = 3,
  QMO_AUDIO_CODEC_AACPLUS = 4,
  QMO_AUDIO_CODEC_QCP = 5,
  QMO_AUDIO_CODEC_PCM = 6, /* RIFF WAVE */
  QMO_AUDIO_CODEC_SPF = 7,
  QMO_AUDIO_CODEC_AMR = 8
} qmoAudioCodec;

/* QMO_AUDIO_STATUS. */
typedef QMO_ENUM(qmoAudioStatus, int32_t) {
  QMO_AUDIO_STOPPED = 0,
  QMO_AUDIO_PLAYING = 1,
  QMO_AUDIO_PAUSED = 2,
  QMO_AUDIO_FAILED = 3 /* a play answered 0 but its output did not start (QMO_ERR_SYSTEM);
                          it stays until a later play's output starts (a play that
                          answers 1 does not clear it) */
} qmoAudioStatus;

/* Properties of qmoAudioGetInt / qmoAudioSetInt; the volume, status, position and
 * duration are the current channel's, the others the module's. */
typedef QMO_ENUM(qmoAudioProperty, int32_t) {
  QMO_AUDIO_VOLUME = 0,         /* get/set: 0-256; a value set outside is brought to the
                                   nearer end (a negative one to 0); it starts at the
                                   default volume, even outside 0-256 */
  QMO_AUDIO_STATUS = 1,         /* get: a qmoAudioStatus */
  QMO_AUDIO_POSITION = 2,       /* get/set: ms into the file */
  QMO_AUDIO_DEFAULT_VOLUME = 3, /* get: AudioVolDefault as configured (256 unset) */
  QMO_AUDIO_CHANNEL = 4,        /* get/set: the current channel, 0 to count - 1; another
                                   value is refused (1, QMO_ERR_PARAM; the channel stays) */
  QMO_AUDIO_CHANNEL_COUNT = 5,  /* get: 16 */
  QMO_AUDIO_AVAILABLE = 6,      /* get: 1 when the module runs (answered also when not) */
  QMO_AUDIO_PROPERTY_7 = 7,     /* get: 0 */
  QMO_AUDIO_DURATION = 8,       /* get: ms of the file playing or paused; 0 when none */
  QMO_AUDIO_STREAMING = 9       /* get: 0: http(s) URLs cannot be played */
} qmoAudioProperty;

/* Callback ids of qmoAudioRegister (device 3). */
typedef QMO_ENUM(qmoAudioCallbackId, int32_t) {
  QMO_AUDIO_CALLBACK_STOPPED = 2 /* a channel stopped; data: its 32-bit channel number */
} qmoAudioCallbackId;

/* Error codes of qmoAudioGetError beyond the common ones (qmoErrorCode). */
QMO_NUMBER(QMO_AUDIO_ERR_STREAMING, 7); /* a URL to stream: not supported */
QMO_NUMBER(QMO_AUDIO_ERR_FORMAT, 1000); /* the data is in no format the player can play */
QMO_NUMBER(QMO_AUDIO_ERR_STATE, 1001); /* a play already in progress, pause of a channel not
   playing, resume of one not paused */

#ifdef __cplusplus
}
#endif

#endif
