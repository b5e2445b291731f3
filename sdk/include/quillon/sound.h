/* The sound mixer and its channels. */
#ifndef QUILLON_SOUND_H
#define QUILLON_SOUND_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t qmoSoundGetInt(int32_t property);
qmoResult qmoSoundSetInt(int32_t property, int32_t value);
/* The lowest free channel, or -1. */
int32_t qmoSoundGetFreeChannel(void);
void qmoSoundStopAllChannels(void);
void qmoSoundPauseAllChannels(void);
void qmoSoundResumeAllChannels(void);

/* repeat 0 loops forever; loopStart is in samples. */
qmoResult qmoSoundChannelPlay(int32_t channel, const void* samples, uint32_t sampleCount, int32_t repeat,
                              int32_t loopStart);
qmoResult qmoSoundChannelStop(int32_t channel);
qmoResult qmoSoundChannelPause(int32_t channel);
qmoResult qmoSoundChannelResume(int32_t channel);
int32_t qmoSoundChannelGetInt(int32_t channel, int32_t property);
qmoResult qmoSoundChannelSetInt(int32_t channel, int32_t property, int32_t value);
int64_t qmoSoundChannelGetInt64(int32_t channel, int32_t property);
qmoResult qmoSoundChannelSetInt64(int32_t channel, int32_t property, int64_t value);
/* kind: 0 end of sample, 1 generate audio, 2 stop, 3 generate stereo audio. */
qmoResult qmoSoundChannelRegister(int32_t channel, int32_t kind, qmoCallback fn, void* userData);
/* channel -1: every channel; kind -1: every kind. */
qmoResult qmoSoundChannelUnRegister(int32_t channel, int32_t kind);

int32_t qmoSoundGetError(void);
const char* qmoSoundGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
