/* The library extension's names, read by hosted programs (through library.h) and by the
 * runtime alike. */
#ifndef QUILLON_LIBRARY_NUMBERS_H
#define QUILLON_LIBRARY_NUMBERS_H

#define QMO_LIBRARY_EXT_NAME "qmoLibrary"
#define QMO_LIBRARY_EXT_HASH 0x7D8C35A7u
#define QMO_LIBRARY_EXT_OTHER_NAME "qmoExtLoadLibaray"
#define QMO_LIBRARY_EXT_OTHER_HASH 0xF15E8807u

#endif
