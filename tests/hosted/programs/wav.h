/* The 44-byte header of a 16-bit mono PCM WAV, written by hosted test programs in front
 * of the samples they play. */
#ifndef HOSTED_WAV_H
#define HOSTED_WAV_H

#include "quillon/quillon.h"

/* Writes v into bytes bytes at p, lowest first. */
static inline void wavPut(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

/* The header at wav of dataBytes bytes of samples at rate (Hz). */
static inline void wavHeader(uint8_t* wav, uint32_t rate, uint32_t dataBytes) {
  const char* head = "RIFF    WAVEfmt ";
  for (int i = 0; i < 16; ++i) wav[i] = (uint8_t)head[i];
  wavPut(wav + 4, 36 + dataBytes, 4);
  wavPut(wav + 16, 16, 4);
  wavPut(wav + 20, 1, 2);
  wavPut(wav + 22, 1, 2);
  wavPut(wav + 24, rate, 4);
  wavPut(wav + 28, rate * 2, 4);
  wavPut(wav + 32, 2, 2);
  wavPut(wav + 34, 16, 2);
  wav[36] = 'd', wav[37] = 'a', wav[38] = 't', wav[39] = 'a';
  wavPut(wav + 40, dataBytes, 4);
}

#endif
