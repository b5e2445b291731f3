/* The background-audio extension "qmoIOSBackgroundAudio" (also "qmoExtBackgroundAudio"):
 * whether the system's music player is playing, and whether the program's sound mixes
 * with other applications' audio. Its table holds its three entries twice.
 *
 *   qmoBackgroundAudioFns bg;
 *   if (qmoExtGet(QMO_BACKGROUNDAUDIO_EXT_NAME, &bg, sizeof bg) == 0 && bg.IsPlaying())
 *     gSoundtrack = 0;  // the player's music goes on: play none of your own
 *
 * Every entry runs inside the call. None records an error code but SetMix, when the
 * running output it makes anew cannot get an output queue: QMO_ERR_SYSTEM, read with
 * qmoSoundGetError (sound.h). */
#ifndef QUILLON_BACKGROUNDAUDIO_H
#define QUILLON_BACKGROUNDAUDIO_H

#include "quillon/backgroundaudio_numbers.h"
#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 6 entries: slots 3-5 repeat slots 0-2. */
typedef struct qmoBackgroundAudioFns {
  /* 1 while the system's music player plays (or seeks), else 0. */
  int32_t (*IsPlaying)(void);
  /* mix non-zero: the program's sound plays along with other applications' audio;
   * 0: it silences them. A change rebuilds a running sound output. Always returns 1.
   * The start value is 1 when the setting AudioAllowBackground is on (a text beginning
   * with true or on, in any case, or a number whose low byte is not 0), else 0 (also
   * when it is not set). */
  int32_t (*SetMix)(int32_t mix);
  /* The mixing flag, 0 or 1. */
  int32_t (*GetMix)(void);
  int32_t (*IsPlaying2)(void);
  int32_t (*SetMix2)(int32_t mix);
  int32_t (*GetMix2)(void);
} qmoBackgroundAudioFns;
QMO_STATIC_ASSERT(sizeof(qmoBackgroundAudioFns) == 6 * 8, "qmoBackgroundAudioFns: 6 slots");

#ifdef __cplusplus
}
#endif

#endif
