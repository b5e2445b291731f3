/* The video player's numbers, read by hosted programs (through video.h) and by the
 * runtime alike. */
#ifndef QUILLON_VIDEO_NUMBERS_H
#define QUILLON_VIDEO_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Containers and codecs (qmoVideoIsCodecSupported). */
typedef QMO_ENUM(qmoVideoCodec, int32_t) {
  QMO_VIDEO_CODEC_NONE = 0,
  QMO_VIDEO_CODEC_MP4 = 1,     /* container */
  QMO_VIDEO_CODEC_3GPP = 2,    /* container */
  QMO_VIDEO_CODEC_JPEG = 3,    /* a still image */
  QMO_VIDEO_CODEC_H263 = 4,
  QMO_VIDEO_CODEC_AVC = 5,     /* in a 3GPP file */
  QMO_VIDEO_CODEC_AMR = 6,     /* audio */
  QMO_VIDEO_CODEC_AAC = 7,     /* audio, in a 3GPP file */
  QMO_VIDEO_CODEC_MPEG4 = 8,
  QMO_VIDEO_CODEC_MP4_AVC = 9, /* AVC in an MP4 file */
  QMO_VIDEO_CODEC_MP4_AAC = 10,/* AAC in an MP4 file */
  QMO_VIDEO_CODEC_SWF = 11
} qmoVideoCodec;

/* QMO_VIDEO_STATUS. */
typedef QMO_ENUM(qmoVideoStatus, int32_t) {
  QMO_VIDEO_STOPPED = 0,
  QMO_VIDEO_PLAYING = 1,
  QMO_VIDEO_PAUSED = 2
} qmoVideoStatus;

/* Properties of qmoVideoGetInt; while the module runs, a number that names none reads
 * -1 with QMO_ERR_PARAM. None is set: qmoVideoSetInt of QMO_VIDEO_VOLUME fails with
 * QMO_ERR_UNSUPPORTED (the system volume rules), of any other number with QMO_ERR_PARAM
 * (with the module off, QMO_ERR_NOT_INITIALISED instead, a get reading 0: video.h). */
typedef QMO_ENUM(qmoVideoProperty, int32_t) {
  QMO_VIDEO_VOLUME = 0,         /* get: the system's output volume, 0-256 */
  QMO_VIDEO_STATUS = 1,         /* get: a qmoVideoStatus */
  QMO_VIDEO_POSITION = 2,       /* get: ms played */
  QMO_VIDEO_DEFAULT_VOLUME = 3, /* get: VideoVolDefault (256) */
  QMO_VIDEO_AVAILABLE = 5       /* get: 1 when the module runs (answered also when not) */
} qmoVideoProperty;

/* Callback ids of qmoVideoRegister (device 8). */
typedef QMO_ENUM(qmoVideoCallbackId, int32_t) {
  QMO_VIDEO_CALLBACK_STOPPED = 2 /* the movie or image ended; no data */
} qmoVideoCallbackId;

/* Error codes of qmoVideoGetError beyond the common ones (qmoErrorCode). */
QMO_NUMBER(QMO_VIDEO_ERR_FORMAT, 1000); /* the data is in no format the player knows */
QMO_NUMBER(QMO_VIDEO_ERR_STATE, 1001); /* not possible now (a play in progress, nothing playing, already paused) */

#ifdef __cplusplus
}
#endif

#endif
