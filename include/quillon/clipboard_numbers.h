/* The clipboard extension's names, read by hosted programs (through clipboard.h) and by the
 * runtime alike. */
#ifndef QUILLON_CLIPBOARD_NUMBERS_H
#define QUILLON_CLIPBOARD_NUMBERS_H

#define QMO_CLIPBOARD_EXT_NAME "qmoClipboard"
#define QMO_CLIPBOARD_EXT_HASH 0xD4133562u

#endif
