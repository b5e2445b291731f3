/* Compressed audio playback. */
#ifndef QUILLON_AUDIO_H
#define QUILLON_AUDIO_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* repeat 0 plays forever. */
qmoResult qmoAudioPlay(const char* path, int32_t repeat);
qmoResult qmoAudioPlayFromBuffer(const void* data, uint32_t size, int32_t repeat);
/* Returns nothing, unlike pause and resume, so a caller gets no result to check here. */
void qmoAudioStop(void);
qmoResult qmoAudioPause(void);
qmoResult qmoAudioResume(void);
uint8_t qmoAudioIsPlaying(void);
uint8_t qmoAudioIsCodecSupported(int32_t codec);
int32_t qmoAudioGetInt(int32_t property);
qmoResult qmoAudioSetInt(int32_t property, int32_t value);
qmoResult qmoAudioRegister(int32_t callbackId, qmoCallback fn, void* userData);
/* Takes no userData: the id and fn alone name the registration to drop, so pass the same pair that
   was given to qmoAudioRegister. */
qmoResult qmoAudioUnRegister(int32_t callbackId, qmoCallback fn);
int32_t qmoAudioGetError(void);
const char* qmoAudioGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
