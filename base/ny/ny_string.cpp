// The runtime's string and memory functions.
//
// The block loops move 32 bytes per pass through fixed-size __builtin_memcpy calls,
// which compilers turn into plain (vector) loads and stores: no aliasing or
// alignment UB, and no access outside [ptr, ptr + count).
#include "base/ny/ny.h"

#include <cstddef>

#include "platform/text/text.h"

namespace {

using byte = unsigned char;
constexpr uint64_t kBlock = 32;

inline bool isLower(int32_t c) noexcept { return c >= 'a' && c <= 'z'; }
inline bool isUpper(int32_t c) noexcept { return c >= 'A' && c <= 'Z'; }
// Taking an unsigned byte keeps values 128 to 255 positive. Just a to z change, 'a' (97) becoming
// 65, so the comparisons below ignore case for ASCII letters alone.
inline int32_t foldUpper(byte c) noexcept { return isLower(c) ? c - ('a' - 'A') : c; }

inline void copyForward(byte* d, const byte* s, uint64_t n) noexcept {
  // Each block is read whole before it is written, so this is also correct for an
  // overlap with the source above the destination.
  while (n >= kBlock) {
    byte tmp[kBlock];
    __builtin_memcpy(tmp, s, kBlock);
    __builtin_memcpy(d, tmp, kBlock);
    d += kBlock;
    s += kBlock;
    n -= kBlock;
  }
  // Fewer than 32 bytes are left. They still go in ascending order, so the overlap rule of the
  // block loop holds for them too.
  while (n > 0) {
    *d++ = *s++;
    --n;
  }
}

// Works from the end down, for a destination that overlaps above its source. With the source at 0,
// the destination at 8 and n = 40, the first pass reads 8..39 and writes 16..47; the last eight
// bytes then go from 7..0 to 15..8. No source byte is overwritten before it has been read.
inline void copyBackward(byte* d, const byte* s, uint64_t n) noexcept {
  d += n;
  s += n;
  while (n >= kBlock) {
    d -= kBlock;
    s -= kBlock;
    n -= kBlock;
    byte tmp[kBlock];
    __builtin_memcpy(tmp, s, kBlock);
    __builtin_memcpy(d, tmp, kBlock);
  }
  while (n > 0) {
    *--d = *--s;
    --n;
  }
}

}  // namespace

extern "C" {

// A zero or negative count writes nothing. Only the low byte of value is stored, so 0x1FF fills
// with 0xFF. A count of 70 takes two block passes and six single bytes.
void* NyMemset(void* dst, int32_t value, int64_t count) noexcept {
  if (count < 1) return dst;
  byte* d = static_cast<byte*>(dst);
  const byte v = byte(value);
  uint64_t n = uint64_t(count);
  if (n >= kBlock) {
    byte pattern[kBlock];
    for (byte& b : pattern) b = v;
    while (n >= kBlock) {
      __builtin_memcpy(d, pattern, kBlock);
      d += kBlock;
      n -= kBlock;
    }
  }
  while (n > 0) {
    *d++ = v;
    --n;
  }
  return dst;
}

// The count widens with its sign, so a negative one stays negative and NyMemset ignores it.
void NyBzero(void* dst, int32_t count) noexcept { NyMemset(dst, 0, count); }

void* NyMemcpy(void* dst, const void* src, int64_t count) noexcept {
  // This test must come before the cast: as uint64_t, -1 would be an enormous length.
  if (count < 1) return dst;
  copyForward(static_cast<byte*>(dst), static_cast<const byte*>(src), uint64_t(count));
  return dst;
}

// Picks the direction in which overlapping source bytes are read before they are overwritten.
// Equal addresses take the backward path, which rewrites the same values.
void* NyMemmove(void* dst, const void* src, uint64_t count) noexcept {
  if (count == 0) return dst;
  byte* d = static_cast<byte*>(dst);
  const byte* s = static_cast<const byte*>(src);
  // Compare addresses as integers: relational comparison of pointers into
  // different objects is unspecified.
  if (reinterpret_cast<uintptr_t>(s) > reinterpret_cast<uintptr_t>(d)) {
    copyForward(d, s, count);
  } else {
    copyBackward(d, s, count);
  }
  return dst;
}

// Bytes compare as unsigned, so 0x80 against 0x7F gives 1. The result is the difference at the
// first mismatch, -255 to 255, and 0 when count is 0.
int32_t NyMemcmp(const void* first, const void* second, uint64_t count) noexcept {
  const byte* a = static_cast<const byte*>(first);
  const byte* b = static_cast<const byte*>(second);
  for (uint64_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return int32_t(a[i]) - int32_t(b[i]);
  }
  return 0;
}

uint64_t NyStrlen(const char* s) noexcept {
  const char* p = s;
  while (*p != '\0') ++p;
  return uint64_t(p - s);
}

// The bound is tested before the byte, so s[maxLen] is not read. A result equal to maxLen means no
// terminator was found within the bound.
uint64_t NyStrnlen(const char* s, uint64_t maxLen) noexcept {
  uint64_t n = 0;
  while (n < maxLen && s[n] != '\0') ++n;
  return n;
}

// Counts 16-bit units before the zero unit, not bytes.
uint64_t NyWcslen(const uint16_t* s) noexcept {
  const uint16_t* p = s;
  while (*p != 0) ++p;
  return uint64_t(p - s);
}

// Copies the terminator as well, with no bound: the destination needs NyStrlen(src) + 1 bytes.
void NyStrcpy(char* dst, const char* src) noexcept {
  while ((*dst++ = *src++) != '\0') {
  }
}

// Writes exactly count bytes. "ab" with count 5 is padded with three zeros, while "abcde" with
// count 5 fills the buffer and leaves no terminator.
void NyStrncpy(char* dst, const char* src, uint64_t count) noexcept {
  uint64_t i = 0;
  for (; i < count && src[i] != '\0'; ++i) dst[i] = src[i];
  for (; i < count; ++i) dst[i] = '\0';
}

void NyStrcat(char* dst, const char* src) noexcept { NyStrcpy(dst + NyStrlen(dst), src); }

// The text byte is widened unsigned, so c must be 0 to 255 to match: 0xE9 finds that byte, -23
// does not. The loop ends at the terminator, so searching for 0 gives null.
char* NyStrchr(const char* s, int32_t c) noexcept {
  for (; *s != '\0'; ++s) {
    if (int32_t(byte(*s)) == c) return const_cast<char*>(s);
  }
  return nullptr;
}

char* NyStrrchr(const char* s, int32_t c) noexcept {
  const char* found = nullptr;
  for (; *s != '\0'; ++s) {
    if (int32_t(byte(*s)) == c) found = s;
  }
  return const_cast<char*>(found);
}

char* NyStrstr(const char* text, const char* pattern) noexcept {
  // Tested before the pattern, so an empty text gives null even for an empty pattern.
  if (*text == '\0') return nullptr;
  if (*pattern == '\0') return const_cast<char*>(text);
  for (; *text != '\0'; ++text) {
    const char* t = text;
    const char* p = pattern;
    // No separate end test for t is needed: *p is not zero here, so the text's terminator counts
    // as a mismatch.
    while (*p != '\0' && *t == *p) {
      ++t;
      ++p;
    }
    if (*p == '\0') return const_cast<char*>(text);
    if (*t == '\0') return nullptr;  // the rest of the text is shorter than the pattern
  }
  return nullptr;
}

int32_t NyStrcmp(const char* first, const char* second) noexcept {
  const byte* a = reinterpret_cast<const byte*>(first);
  const byte* b = reinterpret_cast<const byte*>(second);
  // Checking a alone for the end is enough, because a shorter b differs at its terminator and
  // stops the loop.
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return int32_t(*a) - int32_t(*b);
}

int32_t NyStrncmp(const char* first, const char* second, uint64_t count) noexcept {
  const byte* a = reinterpret_cast<const byte*>(first);
  const byte* b = reinterpret_cast<const byte*>(second);
  for (uint64_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return int32_t(a[i]) - int32_t(b[i]);
    // Both bytes are equal here, so both strings end; bytes behind the terminators must not be
    // compared.
    if (a[i] == 0) break;
  }
  return 0;
}

// Folding to upper case decides how letters sort against the characters between 'Z' and 'a': "a"
// against "_" gives 65 - 95 = -30, where lower case would give a positive result.
int32_t NyStrcmpi(const char* first, const char* second) noexcept {
  const byte* a = reinterpret_cast<const byte*>(first);
  const byte* b = reinterpret_cast<const byte*>(second);
  while (*a != 0 && foldUpper(*a) == foldUpper(*b)) {
    ++a;
    ++b;
  }
  return foldUpper(*a) - foldUpper(*b);
}

int32_t NyStrncmpi(const char* first, const char* second, uint64_t count) noexcept {
  const byte* a = reinterpret_cast<const byte*>(first);
  const byte* b = reinterpret_cast<const byte*>(second);
  for (uint64_t i = 0; i < count; ++i) {
    const int32_t ca = foldUpper(a[i]);
    const int32_t cb = foldUpper(b[i]);
    if (ca != cb) return ca - cb;
    if (ca == 0) break;
  }
  return 0;
}

int32_t NyToupper(int32_t c) noexcept { return isLower(c) ? c - ('a' - 'A') : c; }

int32_t NyTolower(int32_t c) noexcept { return isUpper(c) ? c + ('a' - 'A') : c; }

bool NyIsBlank(char c) noexcept { return quillon::platform::isBlank(c); }

const char* NySkipBlanks(const char* s) noexcept { return quillon::platform::skipBlanks(s); }

// Returns the full source length, so a result of size or more means the copy was cut. "hello" with
// size 4 stores "hel" and returns 5.
uint64_t NyStrlcpy(char* dst, const char* src, uint64_t size) noexcept {
  const uint64_t len = NyStrlen(src);
  // Without this return, size - 1 would wrap to the largest value and the copy would be unbounded.
  if (size == 0) return len;
  const uint64_t n = len < size - 1 ? len : size - 1;
  copyForward(reinterpret_cast<byte*>(dst), reinterpret_cast<const byte*>(src), n);
  dst[n] = '\0';
  return len;
}

// Returns the length the joined string would need. "abc" plus "defg" with size 6 stores "abcde"
// and returns 3 + 4 = 7, which is at least size and so shows the cut.
uint64_t NyStrlcat(char* dst, const char* src, uint64_t size) noexcept {
  // Bounded: never read the destination past its size (size 0 reads nothing).
  const uint64_t dlen = NyStrnlen(dst, size);
  // No terminator lies within size, so the destination is left as it is.
  if (dlen == size) return size + NyStrlen(src);
  // Needs room for at least one more character. When dlen + 1 equals size, the buffer is already
  // full and only the length is computed.
  if (dlen + 1 < size) return dlen + NyStrlcpy(dst + dlen, src, size - dlen);
  return dlen + NyStrlen(src);
}

}  // extern "C"
