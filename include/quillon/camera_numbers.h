/* The numbers and records of the camera extensions ("qmoCamera", "qmoCameraCapture"),
 * read by hosted programs (through camera.h) and by the runtime alike. */
#ifndef QUILLON_CAMERA_NUMBERS_H
#define QUILLON_CAMERA_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_CAMERA_EXT_NAME "qmoCamera"
#define QMO_CAMERA_EXT_HASH 0x4399E8BBu
#define QMO_CAMERA_CAPTURE_EXT_NAME "qmoCameraCapture"
#define QMO_CAMERA_CAPTURE_EXT_HASH 0x09B1A12Fu

/* Pixel types of frames. The camera delivers BGRA; BEST asks for frames converted to
 * 16-bit 5-6-5 (red in the high bits). */
typedef QMO_ENUM(qmoCameraPixelType, int32_t) {
  QMO_CAMERA_PIXEL_RGB565 = 1058,
  QMO_CAMERA_PIXEL_RGB888 = 1093,
  QMO_CAMERA_PIXEL_NV21 = 4097,
  QMO_CAMERA_PIXEL_YV12 = 4098,
  QMO_CAMERA_PIXEL_BGRA8888 = 4099,
  QMO_CAMERA_PIXEL_YUY2 = 4100,
  QMO_CAMERA_PIXEL_BEST = 0xABCD
} qmoCameraPixelType;

/* Callback ids of the camera's Register. */
typedef QMO_ENUM(qmoCameraCallbackId, int32_t) {
  QMO_CAMERA_CALLBACK_STOPPED = 0, /* no data */
  QMO_CAMERA_CALLBACK_FRAME = 1    /* a qmoCameraFrameData */
} qmoCameraCallbackId;

/* QMO_CAMERA_PROP_STATUS. */
typedef QMO_ENUM(qmoCameraStatus, int32_t) {
  QMO_CAMERA_STOPPED = 0,
  QMO_CAMERA_RUNNING = 1,
  QMO_CAMERA_FAILED = 2 /* the start or a frame failed; may be started again */
} qmoCameraStatus;

/* Properties of the camera's GetInt and SetInt. Properties 2, 4 and 5 are not
 * available on this device (get: QMO_ERR_UNSUPPORTED and 0). */
typedef QMO_ENUM(qmoCameraProperty, int32_t) {
  QMO_CAMERA_PROP_AVAILABLE = 0,  /* get: 1 */
  QMO_CAMERA_PROP_STATUS = 1,     /* get: a qmoCameraStatus */
  QMO_CAMERA_PROP_AUTO_FOCUS = 3, /* get/set: continuous auto-focus 0/1; QMO_ERR_UNSUPPORTED
                                     while stopped or without it */
  QMO_CAMERA_PROP_QUALITY = 6,    /* get: the quality hint of the last start since the
                                     extension started, else 1 */
  QMO_CAMERA_PROP_CAMERA = 7      /* get/set: a qmoCameraChoice, used by the next start */
} qmoCameraProperty;

typedef QMO_ENUM(qmoCameraChoice, int32_t) {
  QMO_CAMERA_REAR = 0,
  QMO_CAMERA_FRONT = 1
} qmoCameraChoice;

/* qmoCameraFrameData.rotation: how the screen is turned, from its orientation. */
typedef QMO_ENUM(qmoCameraRotation, int32_t) {
  QMO_CAMERA_ROTATION_LANDSCAPE_RIGHT = 0,
  QMO_CAMERA_ROTATION_PORTRAIT_UPSIDE_DOWN = 1,
  QMO_CAMERA_ROTATION_LANDSCAPE_LEFT = 2,
  QMO_CAMERA_ROTATION_PORTRAIT = 3
} qmoCameraRotation;

/* Error codes of the camera beyond the common ones (qmoErrorCode). */
QMO_NUMBER(QMO_CAMERA_ERR_BUSY, 1002); /* Start while running; Stop while stopped */

/* One frame: the system data of QMO_CAMERA_CALLBACK_FRAME. */
typedef struct qmoCameraFrameData {
  void* pixels;
  int32_t width;     /* pixels */
  int32_t height;    /* pixels */
  int32_t pitch;     /* bytes per row: width x 2 for converted frames */
  int32_t pixelType; /* QMO_CAMERA_PIXEL_BEST (converted, 5-6-5) or QMO_CAMERA_PIXEL_BGRA8888 */
  int32_t rotation;  /* a qmoCameraRotation */
} qmoCameraFrameData;
QMO_STATIC_ASSERT(offsetof(qmoCameraFrameData, width) == 8 && offsetof(qmoCameraFrameData, height) == 12 &&
                      offsetof(qmoCameraFrameData, pitch) == 16 && offsetof(qmoCameraFrameData, pixelType) == 20 &&
                      offsetof(qmoCameraFrameData, rotation) == 24 && sizeof(qmoCameraFrameData) == 32,
                  "qmoCameraFrameData layout");

/* Formats of the camera capture. */
typedef QMO_ENUM(qmoCameraCaptureFormat, int32_t) {
  QMO_CAPTURE_JPEG = 1,
  QMO_CAPTURE_PNG = 2,
  QMO_CAPTURE_BMP = 3, /* never supported */
  QMO_CAPTURE_MOVIE = 4
} qmoCameraCaptureFormat;

/* Error codes of the camera capture beyond the common ones (qmoErrorCode). */
QMO_NUMBER(QMO_CAMERA_CAPTURE_ERR_CANCELLED, 1001); /* the user cancelled */
QMO_NUMBER(QMO_CAMERA_CAPTURE_ERR_BUSY, 1002); /* a capture is already showing */

/* What the capture's ToBuffer hands back; freed with its Release. */
typedef struct qmoCameraCaptureResult {
  uint32_t format; /* QMO_CAPTURE_JPEG, QMO_CAPTURE_PNG, or 4 for any other type (a movie) */
  void* data;
  uint32_t size; /* bytes */
} qmoCameraCaptureResult;
QMO_STATIC_ASSERT(offsetof(qmoCameraCaptureResult, data) == 8 && offsetof(qmoCameraCaptureResult, size) == 16 &&
                      sizeof(qmoCameraCaptureResult) == 24,
                  "qmoCameraCaptureResult layout");

#ifdef __cplusplus
}
#endif

#endif
