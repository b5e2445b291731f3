/* The numbers of the text prompt extension ("zelReadString"), read by hosted programs
 * (through readstring.h) and by the runtime alike. */
#ifndef QUILLON_READSTRING_NUMBERS_H
#define QUILLON_READSTRING_NUMBERS_H

#include "quillon/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZEL_READ_STRING_EXT_NAME "zelReadString"
#define ZEL_READ_STRING_EXT_HASH 0x40997143u

/* The prompt's flags. */
typedef QMO_ENUM(zelReadStringFlags, int32_t) {
  ZEL_READ_STRING_SECURE = 1,  /* the text is not shown */
  ZEL_READ_STRING_EMAIL = 2,   /* e-mail address keyboard */
  ZEL_READ_STRING_URL = 4,     /* URL keyboard (without EMAIL and NUMBERS) */
  ZEL_READ_STRING_NUMBERS = 8  /* numbers and punctuation keyboard (without EMAIL) */
} zelReadStringFlags;

/* The callback id of the event that carries the text entered (zero-terminated UTF-8) to
 * the function Utf8Async was given. */
QMO_NUMBER(ZEL_READ_STRING_EVENT_TEXT, 0);

#ifdef __cplusplus
}
#endif

#endif
