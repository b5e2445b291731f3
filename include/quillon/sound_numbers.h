/* The sound mixer's numbers and callback records, read by hosted programs (through
 * sound.h) and by the runtime alike. */
#ifndef QUILLON_SOUND_NUMBERS_H
#define QUILLON_SOUND_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Properties of qmoSoundGetInt (and the two qmoSoundSetInt takes). Each settable property
 * here and of a channel below starts at the value its comment gives; a value set out of
 * its range is brought to the nearer end of it (a negative rate or volume to 0), except
 * the default rate, which refuses it (QMO_ERR_PARAM). */
typedef QMO_ENUM(qmoSoundProperty, int32_t) {
  QMO_SOUND_VOLUME = 0,         /* get/set: master volume 0-256 (SoundVolDefault brought into
                                   0-256, 256 unset, at start); 0 stops the output */
  QMO_SOUND_OUTPUT_RATE = 1,    /* get: samples a second of the output (SoundOutputFreq when
                                   above 0, else 44,100) */
  QMO_SOUND_DEFAULT_RATE = 2,   /* get/set: 1-262,144 (11,000 at start), given at once to every channel
                                   not playing at that moment, also one whose play is only queued
                                   (it plays at it); one playing, paused or stopping keeps its rate */
  QMO_SOUND_CHANNEL_COUNT = 3,  /* get: 24 */
  QMO_SOUND_USED_CHANNELS = 4,  /* get: a bit per channel whose PLAYING reads 1, every bit from
                                   the count up set */
  QMO_SOUND_AVAILABLE = 5,      /* get: 1 */
  QMO_SOUND_DEFAULT_VOLUME = 6, /* get: SoundVolDefault as configured (256 unset) */
  QMO_SOUND_STEREO = 7          /* get: 1 when the output is stereo (SoundStereo non-zero), else 0 (mono) */
} qmoSoundProperty;

/* Properties of qmoSoundChannelGetInt / SetInt (and the 64-bit pair: only USER_DATA). */
typedef QMO_ENUM(qmoSoundChannelProperty, int32_t) {
  QMO_SOUND_CHANNEL_RELATIVE_RATE = 0, /* get/set: rate / default rate, 16.16 fixed point (65,536 = 1,
                                          at start); a ratio of 32,768 or more reads as the low
                                          32 bits of its 16.16 value; sets the rate, within its
                                          range */
  QMO_SOUND_CHANNEL_RATE = 1,          /* get/set: samples a second, 0-262,144 (11,000 at start) */
  QMO_SOUND_CHANNEL_USER_DATA = 2,     /* get/set: a word kept for the program (64 bits with the Int64
                                          pair; 0 at start) */
  QMO_SOUND_CHANNEL_VOLUME = 3,        /* get/set: 0-256 (256 at start) */
  QMO_SOUND_CHANNEL_PLAYING = 4,       /* get: 1 from the play's call until the channel has
                                          ended: while the play is queued, while it plays,
                                          also while it is paused (PAUSED 1 too) and, after
                                          a stop, until its stop callback has run; 0 again
                                          after the block it ended in */
  QMO_SOUND_CHANNEL_PAUSED = 5         /* get: 1 while paused: from when the mixer takes the pause
                                          (with the next block it mixes) until it takes a resume */
} qmoSoundChannelProperty;

/* Kinds of qmoSoundChannelRegister; -1 in qmoSoundChannelUnRegister of one channel is
 * kinds 0-2 of it, while channel -1 takes all four kinds of every channel (what it
 * takes: qmoSoundChannelUnRegister in sound.h). */
typedef QMO_ENUM(qmoSoundCallbackKind, int32_t) {
  QMO_SOUND_CALLBACK_END_SAMPLE = 0,        /* (qmoSoundEndSampleInfo*, user data) -> 0 stops */
  QMO_SOUND_CALLBACK_GENERATE = 1,          /* (qmoSoundGenAudioInfo*, user data) -> frames written */
  QMO_SOUND_CALLBACK_STOP = 2,              /* (qmoSoundEndSampleInfo*, only channel set, user data) */
  QMO_SOUND_CALLBACK_GENERATE_STEREO = 3    /* as GENERATE, for stereo output; needs a GENERATE registered
                                               first, on any channel: before one, its
                                               registration answers 0 and is ignored */
} qmoSoundCallbackKind;

/* The end of a channel's data was reached (QMO_SOUND_CALLBACK_END_SAMPLE); the stop
 * callback gets it with only the channel set. */
typedef struct qmoSoundEndSampleInfo {
  uint32_t channel;
  int32_t repeatsLeft;      /* after this pass, down to 0; -1 endless (repeat 0); a negative
                               repeat, which loops too, counts on down (-2, -3 ...) */
  const int16_t* newData;   /* 0 on entry; set it (and newSampleCount) to play other data next */
  uint32_t newSampleCount;
} qmoSoundEndSampleInfo;
QMO_STATIC_ASSERT(offsetof(qmoSoundEndSampleInfo, repeatsLeft) == 4 && offsetof(qmoSoundEndSampleInfo, newData) == 8 &&
                      offsetof(qmoSoundEndSampleInfo, newSampleCount) == 16 && sizeof(qmoSoundEndSampleInfo) == 24,
                  "qmoSoundEndSampleInfo layout");

/* A generator's request (QMO_SOUND_CALLBACK_GENERATE, _STEREO): write up to
 * framesWanted frames at target and return how many were written. */
typedef struct qmoSoundGenAudioInfo {
  uint32_t channel;
  int16_t* target;
  uint32_t framesWanted;
  uint32_t mix;             /* 0: overwrite the target; non-zero: add to it (saturating) */
  const int16_t* position;  /* where the channel's own data stands: a generator does not move
                               it; each end of its sample does: to the start of the data an
                               end-of-sample callback hands over (newData), else to the loop
                               start */
  uint64_t samplesLeft;     /* of that data */
  uint32_t unused;
  uint8_t endOfSample;      /* set non-zero when your data has ended */
  uint8_t stereo;           /* 1: the target holds left/right pairs */
} qmoSoundGenAudioInfo;
QMO_STATIC_ASSERT(offsetof(qmoSoundGenAudioInfo, target) == 8 && offsetof(qmoSoundGenAudioInfo, framesWanted) == 16 &&
                      offsetof(qmoSoundGenAudioInfo, mix) == 20 && offsetof(qmoSoundGenAudioInfo, position) == 24 &&
                      offsetof(qmoSoundGenAudioInfo, samplesLeft) == 32 && offsetof(qmoSoundGenAudioInfo, unused) == 40 &&
                      offsetof(qmoSoundGenAudioInfo, endOfSample) == 44 && offsetof(qmoSoundGenAudioInfo, stereo) == 45 &&
                      sizeof(qmoSoundGenAudioInfo) == 48,
                  "qmoSoundGenAudioInfo layout");

#ifdef __cplusplus
}
#endif

#endif
