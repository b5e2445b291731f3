// The runtime's own byte-string, memory and path helpers
// and the runtime's name hash.
//
// Strings are zero-terminated byte strings; bytes are compared as unsigned values.
// No function checks a pointer for null.
//
// The runtime's strlcpy and strlcat are named NyStrlcpy and NyStrlcat so that they
// never replace the C library's functions of those names in the process.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>

extern "C" {

// ---- String and memory functions --------------------------------------------

// Fills count bytes with the low byte of value; a count below 1 writes nothing.
void* NyMemset(void* dst, int32_t value, int64_t count) noexcept;
// Fills count bytes with zero; a count below 1 writes nothing.
void NyBzero(void* dst, int32_t count) noexcept;
// Copies count bytes front to back; a count below 1 copies nothing. No overlap.
void* NyMemcpy(void* dst, const void* src, int64_t count) noexcept;
// Copies count bytes, correct for overlapping areas.
void* NyMemmove(void* dst, const void* src, uint64_t count) noexcept;
// First minus second at the first differing byte; 0 when equal or count is 0.
int32_t NyMemcmp(const void* first, const void* second, uint64_t count) noexcept;

uint64_t NyStrlen(const char* s) noexcept;
// The length, but at most maxLen (never reads beyond s[maxLen - 1]).
uint64_t NyStrnlen(const char* s, uint64_t maxLen) noexcept;
// Units before the zero unit of a string of 16-bit characters.
uint64_t NyWcslen(const uint16_t* s) noexcept;

void NyStrcpy(char* dst, const char* src) noexcept;
// As strncpy: zero-fills the rest of count; a source of count bytes or more
// leaves dst without a terminator.
void NyStrncpy(char* dst, const char* src, uint64_t count) noexcept;
void NyStrcat(char* dst, const char* src) noexcept;

// The first / last byte equal to c before the terminator; c == 0 or outside
// 0..255 is never found.
char* NyStrchr(const char* s, int32_t c) noexcept;
char* NyStrrchr(const char* s, int32_t c) noexcept;
// The first occurrence of pattern; an empty pattern gives text, but an empty text
// gives null whatever the pattern.
char* NyStrstr(const char* text, const char* pattern) noexcept;

// Zero when equal; the sign and size of a non-zero result are not part of the
// contract (the runtime only tests against zero).
int32_t NyStrcmp(const char* first, const char* second) noexcept;
int32_t NyStrncmp(const char* first, const char* second, uint64_t count) noexcept;
// As above with only the 26 ASCII letters folded.
int32_t NyStrcmpi(const char* first, const char* second) noexcept;
int32_t NyStrncmpi(const char* first, const char* second, uint64_t count) noexcept;

// Only the 26 ASCII letters change; every other value is returned unchanged.
int32_t NyToupper(int32_t c) noexcept;
int32_t NyTolower(int32_t c) noexcept;
// True for a space, tab, line feed, vertical tab, form feed or carriage return.
bool NyIsBlank(char c) noexcept;
// The first byte of s that is not blank (possibly its terminator).
const char* NySkipBlanks(const char* s) noexcept;

// The runtime's strlcpy: copies at most size - 1 bytes and a terminator; size 0
// writes nothing. Returns strlen(src).
uint64_t NyStrlcpy(char* dst, const char* src, uint64_t size) noexcept;
// The runtime's strlcat. The destination is measured with a bounded length: when
// no terminator lies within size bytes (size 0 included) nothing is written and
// size + strlen(src) is returned, as BSD strlcat does. Otherwise, when the
// destination's string is shorter than size - 1, src is appended with NyStrlcpy
// given the room left; the result is strlen(dst) + strlen(src).
uint64_t NyStrlcat(char* dst, const char* src, uint64_t size) noexcept;

// ---- Path helpers ---------------------------------------------------------------

// The last component of path into out (at least 256 bytes, at most 255 characters
// are stored, always terminated). With keepExtension 0 the component is cut at its
// leftmost '.'. Returns out.
char* NyPathGetFilename(const char* path, char* out, int32_t keepExtension) noexcept;
// Everything before the last separator run into out, bounded by outSize (always
// terminated when outSize >= 1; nothing written for 0). out may be path itself.
// Returns out.
char* NyPathGetDirname(const char* path, char* out, uint32_t outSize) noexcept;
// True when the path contains "://" anywhere.
bool NyPathHasDrive(const char* path) noexcept;
// Removes everything up to and including the first "://", in place. Returns path.
char* NyPathStripDrive(char* path) noexcept;
// Appends src to dst with one separator between them, bounded by dst's buffer size
// (the result is terminated and at most size - 1 long; size 0 writes nothing).
// dst is never read past size bytes. Returns dst.
char* NyPathJoin(char* dst, const char* src, uint32_t size) noexcept;
// Normalises the path in place (never lengthens it). Returns path.
char* NyPathNorm(char* path) noexcept;

// ---- Name hash ------------------------------------------------------------------

// djb2 (seed 5381, h = h * 33 + byte, 32-bit wrap) over the unsigned bytes of name
// with ASCII 'A'..'Z' folded to lower case: configuration sections and keys,
// extension names, file paths.
uint32_t qmoNameHash(const char* name) noexcept;
// The same hash without case folding: the export table and the hosted program's
// imports.
uint32_t qmoNameHashExact(const char* name) noexcept;
// Continues a case-folded hash from seed over text: a configuration key is hashed
// on from its section's hash. qmoNameHashContinue(5381, s) == qmoNameHash(s).
uint32_t qmoNameHashContinue(uint32_t seed, const char* text) noexcept;

}  // extern "C"

// The case-folded name hash continued from seed over text, for constant expressions as
// for the functions above (qmoNameHashContinue is this).
constexpr uint32_t NyNameHashContinue(uint32_t seed, const char* text) noexcept {
  uint32_t h = seed;
  for (; *text != 0; ++text) {
    const auto c = static_cast<unsigned char>(*text);
    h = h * 33u + (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return h;
}
constexpr uint32_t NyNameHash(const char* name) noexcept { return NyNameHashContinue(5381, name); }

// value limited to the range of the integer type To: below it gives To's least value,
// above it To's greatest.
template <typename To, typename From>
constexpr To NyClamp(From value) noexcept {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(value, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return To(value);
}

// value truncated toward zero into the integer type To: beyond its range it gives To's
// least or greatest value, and NaN gives 0. (A plain conversion of such a value is
// undefined.)
template <typename To>
constexpr To NyTruncate(double value) noexcept {
  constexpr double beyond = double(std::numeric_limits<To>::max() / 2 + 1) * 2.0;  // max + 1
  if (value != value) return 0;
  if (value >= beyond) return std::numeric_limits<To>::max();
  if (std::numeric_limits<To>::is_signed ? value <= -beyond : value <= -1.0) return std::numeric_limits<To>::min();
  return To(value);
}
