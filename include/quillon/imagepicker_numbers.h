/* The numbers and records of the image picker extension ("qmoImagePicker"), read by
 * hosted programs (through imagepicker.h) and by the runtime alike. */
#ifndef QUILLON_IMAGEPICKER_NUMBERS_H
#define QUILLON_IMAGEPICKER_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_IMAGEPICKER_EXT_NAME "qmoImagePicker"
#define QMO_IMAGEPICKER_EXT_HASH 0x41857713u

/* What a pick asks for, and what a result holds. A pick of MOVIE offers movies only,
 * ANY pictures and movies, the others pictures only; pictures come back as PNG when
 * PNG is asked for, else as JPEG. A result, to a file or to memory, carries JPEG or PNG
 * for a picture (as above) and MOVIE for a movie; the other numbers are only asked for. */
typedef QMO_ENUM(qmoImagePickerFormat, int32_t) {
  QMO_IMAGEPICKER_ANY = 0,
  QMO_IMAGEPICKER_JPEG = 1,
  QMO_IMAGEPICKER_PNG = 2,
  QMO_IMAGEPICKER_BMP = 3,
  QMO_IMAGEPICKER_GIF = 4,
  QMO_IMAGEPICKER_MOVIE = 5,
  QMO_IMAGEPICKER_NOT_ALLOWED = 7 /* refused in a request */
} qmoImagePickerFormat;

/* Callback ids. */
typedef QMO_ENUM(qmoImagePickerCallbackId, int32_t) {
  /* A save to the album ended: an instance callback called with (the saved
   * qmoImagePickerResult, a pointer to a 32-bit code: 0 saved or QMO_ERR_SYSTEM, NULL). */
  QMO_IMAGEPICKER_CALLBACK_SAVED = 0,
  /* A pick ended: (a pointer to its 32-bit qmoImagePickerPick, NULL). */
  QMO_IMAGEPICKER_CALLBACK_SELECTION = 1
} qmoImagePickerCallbackId;

/* What a pick returns. */
typedef QMO_ENUM(qmoImagePickerPick, int32_t) {
  QMO_IMAGEPICKER_PICKED = 1,
  QMO_IMAGEPICKER_CANCELLED = 0,
  QMO_IMAGEPICKER_FAILED = -1
} qmoImagePickerPick;

/* Error codes beyond the common ones (qmoErrorCode). */
QMO_NUMBER(QMO_IMAGEPICKER_ERR_CANCELLED, 1001); /* the user cancelled */
QMO_NUMBER(QMO_IMAGEPICKER_ERR_BUSY, 1002); /* a pick is already showing */

/* One picked picture or movie. */
typedef struct qmoImagePickerResult {
  int32_t format; /* QMO_IMAGEPICKER_JPEG, _PNG or _MOVIE */
  void* data;     /* the encoded bytes, or the zero-terminated runtime path of the file */
  uint32_t size;  /* bytes; for a path its length and the zero */
  uint8_t isFile;
} qmoImagePickerResult;
QMO_STATIC_ASSERT(offsetof(qmoImagePickerResult, data) == 8 && offsetof(qmoImagePickerResult, size) == 16 &&
                      offsetof(qmoImagePickerResult, isFile) == 20 && sizeof(qmoImagePickerResult) == 24,
                  "qmoImagePickerResult layout");

#ifdef __cplusplus
}
#endif

#endif
