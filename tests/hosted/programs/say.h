/* One line of debug output from a hosted test program: a text and whole numbers. */
#ifndef HOSTED_SAY_H
#define HOSTED_SAY_H

#include <stdarg.h>

#include "quillon/quillon.h"

/* Writes the text followed by the count numbers, each after a space. */
static inline void say(const char* text, int count, ...) {
  char line[200], digits[12];
  int at = 0;
  while (*text && at < 120) line[at++] = *text++;
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; ++i) {
    const int32_t v = va_arg(args, int32_t);
    uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    int n = 0;
    do digits[n++] = (char)('0' + u % 10); while ((u /= 10) != 0);
    line[at++] = ' ';
    if (v < 0) line[at++] = '-';
    while (n > 0) line[at++] = digits[--n];
  }
  va_end(args);
  line[at] = 0;
  qmoDebugOutputString(line);
}

/* A callback that counts its calls in the int its user data points to. */
static inline int32_t countCall(void* systemData, void* userData) {
  (void)systemData;
  ++*(volatile int*)userData;
  return 0;
}

/* A callback that does nothing, for the ids a test must register but does not watch. */
static inline int32_t ignoreCall(void* systemData, void* userData) {
  (void)systemData;
  (void)userData;
  return 0;
}

/* Yields until *value is no longer unset, for a minute of the run's time at the most. */
static inline void waitWhileUnset(volatile int32_t* value, int32_t unset) {
  for (int i = 0; i < 6000 && *value == unset; ++i) qmoDeviceYield(10);
}

/* 1 when the two texts are equal (a hosted program has no C library). */
static inline int sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
#endif
