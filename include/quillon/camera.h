/* The camera extensions: "qmoCamera" streams live frames from the device camera to a
 * callback; "qmoCameraCapture" takes one picture or movie with the system's camera
 * interface and hands it back as a file or a block of memory.
 *
 *   qmoCameraFns cam;
 *   if (qmoExtGet(QMO_CAMERA_EXT_NAME, &cam, sizeof cam) != 0) return;   no camera
 *   cam.Register(QMO_CAMERA_CALLBACK_FRAME, onFrame, 0);
 *   cam.Start(0, QMO_CAMERA_PIXEL_BEST, 1);   frames reach onFrame inside a yield (ext.h)
 *
 * On a device without a camera the first fetch of either extension fails, and so does
 * every later one. The runtime reads the same numbers and records (camera_numbers.h). */
#ifndef QUILLON_CAMERA_H
#define QUILLON_CAMERA_H

#include "quillon/camera_numbers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- "qmoCamera": 11 entries. Errors: qmoCameraGetError (the extension's own slot). */
typedef struct qmoCameraFns {
  /* Registers fn for QMO_CAMERA_CALLBACK_STOPPED or _FRAME. Ids 2 and 3 and negative
   * ones are taken too, though no event comes to them; 4 or more and a null fn are
   * refused (QMO_ERR_PARAM), fn this thread registered for that id already too
   * (QMO_ERR_ALREADY_REGISTERED). UnRegister: fn NULL removes every function this thread
   * registered for the id, none to remove fails (QMO_ERR_NOT_FOUND), id -1 removes this
   * thread's registrations for every id and answers 0 even when there was none.
   * Another application thread's registrations are its own (the same fn there does not
   * count, no removal here takes them); on a thread the runtime did not start a
   * registration is refused (QMO_ERR_PARAM) and a removal takes every thread's
   * registrations it names. Both events run inside a yield
   * of the registering thread (ext.h). FRAME's system data is a
   * qmoCameraFrameData; it and its pixels stay valid until the callback returns
   * (frames that arrive while every buffer is with the program are dropped).
   * STOPPED carries no data. */
  qmoResult (*Register)(int32_t callbackId, qmoCallback fn, void* userData);
  qmoResult (*UnRegister)(int32_t callbackId, qmoCallback fn);
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* A qmoCameraProperty; -1 with QMO_ERR_PARAM for an unknown one, 0 with
   * QMO_ERR_UNSUPPORTED for one this device lacks (auto-focus also while stopped). */
  int32_t (*GetInt)(int32_t property);
  /* Only QMO_CAMERA_PROP_AUTO_FOCUS (while running, on a camera with auto-focus) and
   * QMO_CAMERA_PROP_CAMERA can be set; the others return 1 and record QMO_ERR_PARAM,
   * except 4, 5 and auto-focus while stopped or on a camera without it, which record
   * QMO_ERR_UNSUPPORTED. A camera choice other than QMO_CAMERA_REAR or QMO_CAMERA_FRONT
   * returns 1 with no code. */
  qmoResult (*SetInt)(int32_t property, int32_t value);
  /* 1 for QMO_CAMERA_PIXEL_BEST and QMO_CAMERA_PIXEL_BGRA8888, else 0. */
  int32_t (*IsFormatSupported)(int32_t pixelType);
  /* sizeHint 0 or 1 asks the camera for its low preset, larger hints its medium one
   * (this device gives 192 x 144 frames for each); pixelType QMO_CAMERA_PIXEL_BEST gives
   * 5-6-5 frames, any other the camera's own BGRA frames. Errors: QMO_CAMERA_ERR_BUSY
   * (already running), QMO_ERR_SYSTEM (no camera at the chosen side, or its session did
   * not start; the status is then QMO_CAMERA_FAILED), QMO_ERR_NO_MEMORY. Waits while the
   * UI thread starts the session; a thread the runtime did not start starts it itself,
   * with no wait. */
  qmoResult (*Start)(int32_t sizeHint, int32_t pixelType, int32_t qualityHint);
  /* Stops a running camera, or one whose start or a frame failed (QMO_CAMERA_FAILED), and
   * queues QMO_CAMERA_CALLBACK_STOPPED; 0. QMO_CAMERA_ERR_BUSY and 1, nothing queued,
   * while it is stopped (never started, or stopped already). */
  qmoResult (*Stop)(void);
  /* Not available: return 1 and do nothing. */
  int32_t (*TakePictureToFile)(int32_t unused);
  int32_t (*TakePictureToBuffer)(int32_t unused);
} qmoCameraFns;
QMO_STATIC_ASSERT(sizeof(qmoCameraFns) == 11 * 8, "qmoCameraFns: 11 slots");

/* ---- "qmoCameraCapture": 6 entries. Errors: qmoCameraCaptureGetError. */
typedef struct qmoCameraCaptureFns {
  /* Always NULL. */
  const char* (*GetErrorString)(void);
  /* The last error code, then cleared. */
  int32_t (*GetError)(void);
  /* 1 when the camera can give this qmoCameraCaptureFormat (never BMP). */
  int32_t (*IsFormatSupported)(int32_t format);
  /* Shows the camera and waits inside the call until the user takes or cancels, as an
   * image picker's pick waits (imagepicker.h); where that wait gives up, this one
   * answers 1 with no code. On success path holds the runtime path: for a picture its
   * new file "tmp://camimageDDMMYYhhmmss.jpg" (".png" for PNG; the buffer at least 31
   * bytes), for a movie its own path, "tmp://" when it lies in the temporary folder, else
   * "raw://".
   * Errors, the first that holds: QMO_ERR_PARAM (null buffer or length below 1, format
   * not supported), QMO_ERR_SYSTEM (no "tmp://"), QMO_ERR_PARAM (a buffer too short for
   * the path), QMO_CAMERA_CAPTURE_ERR_BUSY (a capture showing); then the capture's own:
   * QMO_CAMERA_CAPTURE_ERR_CANCELLED, QMO_ERR_SYSTEM (the file not written). */
  qmoResult (*ToFile)(char* path, int32_t pathLength, int32_t format);
  /* As ToFile, into memory (no "tmp://" needed): a record the program frees with
   * Release, or NULL. Errors, the first that holds: QMO_ERR_PARAM (format not
   * supported), QMO_CAMERA_CAPTURE_ERR_BUSY; then the capture's own:
   * QMO_CAMERA_CAPTURE_ERR_CANCELLED, QMO_ERR_SYSTEM (a movie whose file cannot be read,
   * a picture that cannot be encoded), QMO_ERR_NO_MEMORY. */
  qmoCameraCaptureResult* (*ToBuffer)(int32_t format);
  /* Frees a record of ToBuffer and its data (also one made before the extension last
   * stopped); 0. QMO_ERR_PARAM and 1 for NULL, a record already released, or one
   * ToBuffer did not make. */
  qmoResult (*Release)(qmoCameraCaptureResult* result);
} qmoCameraCaptureFns;
QMO_STATIC_ASSERT(sizeof(qmoCameraCaptureFns) == 6 * 8, "qmoCameraCaptureFns: 6 slots");

#ifdef __cplusplus
}
#endif

#endif
