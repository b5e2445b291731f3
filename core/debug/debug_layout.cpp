// Breaking a text into lines of at most a given number of characters.
#include "core/debug/debug.h"

namespace {

struct Line {
  const char* start;
  const char* end;   // the break: the line's characters are [start, end)
  const char* next;  // where the following line starts; null after the last line
};

// A line starts after its leading spaces and takes characters up to the first zero
// or newline, at most width of them. When a word is cut, the break moves back to the
// word's space, unless the line has no space after its first character or the part
// that would move to the next line is too long (width - width/4 or more characters).
Line nextLine(const char* p, int32_t width) noexcept {
  while (*p == ' ') ++p;
  int32_t n = 0;
  while (n < width && p[n] != '\0' && p[n] != '\n') ++n;
  const char ending = p[n];
  int32_t brk = n;
  if (ending != '\0' && ending != '\n' && ending != ' ') {
    int32_t space = n - 1;
    while (space > 0 && p[space] != ' ') --space;
    if (space > 0 && n - space < width - width / 4) brk = space;
  }
  const char* end = p + brk;
  const char* next = *end == '\0' ? nullptr : (*end == '\n' ? end + 1 : end);
  return {p, end, next};
}

}  // namespace

extern "C" {

int32_t CountLines(const char* text, int32_t width) noexcept {
  if (text == nullptr) return 0;
  // Every line takes at least one character, so the walk always ends.
  if (width < 1) width = 1;
  int32_t lines = 0;
  for (const char* p = text; p != nullptr; p = nextLine(p, width).next) ++lines;
  return lines;
}

void DebugPrintGetLine(const char* text, int32_t n, char* out, int32_t width) noexcept {
  // out holds only width + 1 bytes: with no room for a character there is no line.
  if (text == nullptr || out == nullptr || n < 0 || width < 1) return;
  for (const char* p = text; p != nullptr; --n) {
    const Line line = nextLine(p, width);
    if (n == 0) {
      const char* c = line.start;
      while (c != line.end) *out++ = *c++;
      *out = '\0';
      return;
    }
    p = line.next;
  }
}

}  // extern "C"
