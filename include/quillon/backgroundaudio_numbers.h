/* The background audio extension's names, read by hosted programs (through backgroundaudio.h) and by the
 * runtime alike. */
#ifndef QUILLON_BACKGROUNDAUDIO_NUMBERS_H
#define QUILLON_BACKGROUNDAUDIO_NUMBERS_H

#define QMO_BACKGROUNDAUDIO_EXT_NAME "qmoIOSBackgroundAudio"
#define QMO_BACKGROUNDAUDIO_EXT_HASH 0xA21FDD6Fu
#define QMO_BACKGROUNDAUDIO_EXT_OTHER_NAME "qmoExtBackgroundAudio"
#define QMO_BACKGROUNDAUDIO_EXT_OTHER_HASH 0x1FA56CD5u

#endif
