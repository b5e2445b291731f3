/* The URL launching extension's names, read by hosted programs (through osexec.h) and by the
 * runtime alike. */
#ifndef QUILLON_OSEXEC_NUMBERS_H
#define QUILLON_OSEXEC_NUMBERS_H

#define QMO_OSEXEC_EXT_NAME "qmoOSExec"
#define QMO_OSEXEC_EXT_HASH 0x60D97579u
#define QMO_OSEXEC_EXT_OTHER_NAME "qmoExtOSExec"
#define QMO_OSEXEC_EXT_OTHER_HASH 0x1DBC0A8Au

#endif
