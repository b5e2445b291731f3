/* Video playback in a rectangle of the display. */
#ifndef QUILLON_VIDEO_H
#define QUILLON_VIDEO_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of qmoVideoGetError beyond the common ones (qmoErrorCode). */
typedef enum qmoVideoError {
  QMO_VIDEO_ERR_FORMAT = 1000, /* the data is in no format the player knows */
  QMO_VIDEO_ERR_STATE = 1001   /* not possible now (nothing playing, or already paused) */
} qmoVideoError;

qmoResult qmoVideoPlay(const char* path, int32_t repeat, int32_t x, int32_t y, int32_t width, int32_t height);
qmoResult qmoVideoPlayFromBuffer(const void* data, uint32_t size, int32_t repeat, int32_t x, int32_t y,
                                 int32_t width, int32_t height);
void qmoVideoStop(void);
qmoResult qmoVideoPause(void);
qmoResult qmoVideoResume(void);
uint8_t qmoVideoIsPlaying(void);
uint8_t qmoVideoIsCodecSupported(int32_t codec);
int32_t qmoVideoGetInt(int32_t property);
qmoResult qmoVideoSetInt(int32_t property, int32_t value);
qmoResult qmoVideoRegister(int32_t callbackId, qmoCallback fn, void* userData);
qmoResult qmoVideoUnRegister(int32_t callbackId, qmoCallback fn);
int32_t qmoVideoGetError(void);
const char* qmoVideoGetErrorString(void);

#ifdef __cplusplus
}
#endif

#endif
