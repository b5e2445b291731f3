// The runtime's own formatting and scanning engines and number parsers.
//
// The format language is the runtime's, not the C library's. Where it departs from
// printf and scanf:
//   formatting  a single "l" is still 32 bits ("ll", "L", "I64" and "z" are 64 bits);
//               "h" does not cut to 16 bits; "f" prints at most four fraction digits,
//               cut, never rounded, and ignores flags, width and precision; "e", "E",
//               "g", "G" and "p" take an unsigned 64-bit integer and print "0x" and
//               hexadecimal digits (16 zero-filled digits without a width); "n" stores
//               zero; "b" prints binary; a null string prints "<NULL>"; "%.0d" of 0
//               prints "0"; zero fill stays on with a precision.
//   scanning    "%d" and "%i" convert through the 32-bit NyStrtol (wrapping), "%ld"
//               stores its 32-bit result in 64 bits; "%lld" / "%Ld" / "%qd" parse 64
//               bits; "%l" with "c", "s" and "[" (and "C", "S") read UTF-8 and store
//               32-bit characters; "a" allocates the text from the loader heap; the
//               result is never negative (no EOF value).
// No function here checks a format for mistakes: formatting prints an unknown
// conversion as it stands and scanning passes over it.
//
// Runtime call sites (core/, services/, display/, input/, media/, extensions/) use the
// 64-bit lengths "ll", "z" or "I64" for 64-bit values and give every "%s" and "%["
// of a scan a width: a test checks the tree for both.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// A file of the runtime's file layer: the number 1000 + slot carried in the
// pointer type.
struct qmoFile;

extern "C" {

// The character sink of the formatting engine and source of the scanning engine.
// The fronts build one on their own stack for the length of one call.
enum InternalFileKind : uint32_t {
  INTERNAL_FILE_STRING = 1,  // a buffer without a limit (a source ends at its zero byte)
  INTERNAL_FILE_BOUNDED = 2,  // a buffer of `limit` bytes, the terminator included
  INTERNAL_FILE_RUNTIME = 3,  // a runtime file, one byte per qmoFileWrite / qmoFileRead
};

struct InternalFile {
  char* cursor;       // next byte of the buffer (kinds 1 and 2)
  uint64_t limit;     // capacity of a kind-2 buffer in bytes, the terminator included
  uint64_t position;  // bytes put to a buffer sink or taken from a kind-2 source
  qmoFile* file;      // kind 3
  uint32_t kind;      // InternalFileKind
  int32_t pushback;   // one character given back by the scanner; -1 for none
};
static_assert(sizeof(void*) != 8 || (sizeof(InternalFile) == 40 && offsetof(InternalFile, limit) == 8 &&
                                     offsetof(InternalFile, position) == 16 && offsetof(InternalFile, file) == 24 &&
                                     offsetof(InternalFile, kind) == 32 && offsetof(InternalFile, pushback) == 36));

// ---- Formatting ---------------------------------------------------------

// Walks the format, putting every character to the sink, then one zero byte by the
// put rule. Kinds 1 and 2: the bytes stored before the terminator (position moved,
// minus one); kind 3: the bytes the file received (qmoFileTell after minus before).
int32_t NyVfprintf_internal(InternalFile* sink, const char* format, va_list args) noexcept;

// Unbounded: the caller's buffer must hold the text. Returns its length.
int32_t NySprintf(char* buffer, const char* format, ...) noexcept;
// Stores at most size - 1 characters and always a terminator; returns the number of
// characters stored (never the length the whole text would have had). A size of 0
// writes nothing and returns 0.
int32_t NySnprintf(char* buffer, uint64_t size, const char* format, ...) noexcept;
int32_t NyVsnprintf(char* buffer, uint64_t size, const char* format, va_list args) noexcept;

// ---- Scanning and number parsing ---------------------------------------

// Returns the number of conversions that stored a value (never negative). Each call
// keeps its number text and set table on its own stack: scans on different threads
// never share state.
int32_t NyVfscanf_internal(InternalFile* source, const char* format, va_list args) noexcept;
int32_t NySscanf(const char* text, const char* format, ...) noexcept;

// 32-bit parse (wrapping), the result sign-extended. Base 0 takes "0x" and "0" prefixes.
int64_t NyStrtol(const char* text, char** end, int32_t base) noexcept;
// 64-bit parse (wrapping); with "-" the low 32 bits of the negated value, sign-extended.
uint64_t NyStrtoul(const char* text, char** end, int32_t base) noexcept;
// The runtime's strtod (named so that it never replaces the C library's): decimal only,
// not correctly rounded. An exponent above 999 gives the largest finite
// double (0 for a zero mantissa) or, when negative, 0; exponent digits saturate.
double NyStrtod(const char* text, char** end) noexcept;

}  // extern "C"

// The allocator of %a blocks (the loader heap). Tests may substitute a pair;
// null restores the loader heap.
using NyScanAllocFn = void* (*)(size_t size) noexcept;
using NyScanReallocFn = void* (*)(void* pointer, size_t size) noexcept;
void NyScanSetBlockAllocator(NyScanAllocFn alloc, NyScanReallocFn realloc) noexcept;
