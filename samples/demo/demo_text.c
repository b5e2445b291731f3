/* Text without a C library: lines built from pieces and numbers. */
#include "demo.h"

/* Builds text in a DemoLine and hands it to the debug output. Every piece goes through addChar,
   which keeps the line terminated and stops at 191 characters; lineStart must come first because
   it resets the length. */
uint32_t textLength(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

int textSame(const char* a, const char* b, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

static void addChar(DemoLine* line, char c) {
  if (line->length + 1 < sizeof line->text) line->text[line->length++] = c;
  line->text[line->length] = '\0';
}

void lineStart(DemoLine* line, const char* text) {
  line->length = 0;
  line->text[0] = '\0';
  lineAdd(line, text);
}

void lineAdd(DemoLine* line, const char* text) {
  while (*text != '\0') addChar(line, *text++);
}

void lineInt(DemoLine* line, int64_t value) {
  char digits[24];
  int n = 0;
  /* Negating as unsigned also handles the lowest int64_t, which has no positive counterpart. */
  uint64_t v = value < 0 ? 0u - (uint64_t)value : (uint64_t)value;
  /* Runs at least once, so 0 gives one digit. */
  do {
    digits[n++] = (char)('0' + v % 10u);
    v /= 10u;
  } while (v != 0);
  if (value < 0) addChar(line, '-');
  while (n > 0) addChar(line, digits[--n]);
}

/* Digits above the requested count are cut off. */
void lineHex(DemoLine* line, uint32_t value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) addChar(line, kHex[(value >> (4 * i)) & 0xFu]);
}

void lineSay(const DemoLine* line) { qmoDebugOutputString(line->text); }

void say(const char* text) { qmoDebugOutputString(text); }
