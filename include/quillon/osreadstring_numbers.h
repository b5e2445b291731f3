/* The numbers of the device's text prompt ("qmoOSReadString"), read by hosted programs
 * (through osreadstring.h) and by the runtime alike. */
#ifndef QUILLON_OSREADSTRING_NUMBERS_H
#define QUILLON_OSREADSTRING_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMO_OSREADSTRING_EXT_NAME "qmoOSReadString"
#define QMO_OSREADSTRING_EXT_HASH 0xDF987C47u

/* The prompt's flags. Of EMAIL, URL and NUMBER_PAD the first one set in that order
 * gives the keyboard. */
typedef QMO_ENUM(qmoOSReadStringFlags, uint32_t) {
  QMO_READ_STRING_SECURE = 1,     /* the text is hidden */
  QMO_READ_STRING_EMAIL = 2,      /* e-mail address keyboard */
  QMO_READ_STRING_URL = 4,        /* URL keyboard */
  QMO_READ_STRING_NUMBER_PAD = 8  /* number pad */
} qmoOSReadStringFlags;

#ifdef __cplusplus
}
#endif

#endif
