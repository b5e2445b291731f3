// The formatting engine: NyVfprintf_internal and its fronts.
#include <cstring>

#include "core/format/format.h"
#include "base/ny/ny.h"
#include "core/file/file.h"

namespace {

// The put rule: the only way the engine produces output.
void put(InternalFile* f, unsigned char c) noexcept {
  switch (f->kind) {
    case INTERNAL_FILE_STRING:
      *f->cursor++ = char(c);
      // Nothing limits this kind; the count is kept because the engine's return value is computed
      // from it.
      ++f->position;
      break;
    case INTERNAL_FILE_BOUNDED:
      // A full buffer drops the byte, the closing zero included, which is why NyVsnprintf has to
      // store a terminator afterwards.
      if (f->position < f->limit) {
        *f->cursor++ = char(c);
        ++f->position;
      }
      break;
    case INTERNAL_FILE_RUNTIME:
      // Zero bytes are not written to a file, so neither the engine's terminator nor a "%c" of 0
      // reaches it.
      if (c != 0) qmoFileWrite(&c, 1, 1, f->file);
      break;
    default:
      break;
  }
}

// Flag bits shared by the directive parser and `number`.
constexpr uint32_t kZeroFill = 1;
// No flag character sets this one or kUpper: the conversions "d" and "i" set kSigned, and "X" sets
// kUpper.
constexpr uint32_t kSigned = 2;
constexpr uint32_t kPlus = 4;
constexpr uint32_t kSpace = 8;
constexpr uint32_t kLeft = 16;
constexpr uint32_t kAlternate = 32;
constexpr uint32_t kUpper = 64;

// The value works without special cases: as a width it leaves nothing to pad, in `number` it is
// below any digit count, and in `string` it becomes 4294967295 as unsigned, in effect no bound.
constexpr int32_t kNone = -1;  // no width / no precision given
constexpr int32_t kMax = 0x7FFFFFFF;

enum Length { kNoLength, kH, kL, kLL, kW, kI64, kZ };

// va_list may be an array type, which decays to a pointer when passed as a parameter. Wrapped in a
// struct it can be passed by reference, so arguments taken in the engine advance one shared list.
struct Args {
  va_list ap;
};

// A kind-2 sink that is full drops every further byte: a run of padding is cut to the
// room left, which changes nothing but the time a huge width takes.
[[gnu::always_inline]] inline void pad(InternalFile* f, unsigned char c, int64_t count) noexcept {
  if (count <= 0) return;
  if (f->kind == INTERNAL_FILE_BOUNDED) {
    const uint64_t room = f->position < f->limit ? f->limit - f->position : 0;
    // With a limit of 16 and position 10, a padding of 1000 becomes 6.
    if (uint64_t(count) > room) count = int64_t(room);
    // Stored as one block: the bytes are the same ones put one at a time would store.
    std::memset(f->cursor, c, size_t(count));
    f->cursor += count;
    f->position += uint64_t(count);
    return;
  }
  while (count-- > 0) put(f, c);
}

// The buffer kinds copy in one block; a runtime file goes byte by byte through `put`, which keeps
// its rule about zero bytes.
[[gnu::always_inline]] inline void putBytes(InternalFile* f, const unsigned char* s, uint64_t count) noexcept {
  if (f->kind == INTERNAL_FILE_BOUNDED) {
    const uint64_t room = f->position < f->limit ? f->limit - f->position : 0;
    const uint64_t n = count < room ? count : room;
    std::memcpy(f->cursor, s, size_t(n));
    f->cursor += n;
    f->position += n;
    return;
  }
  if (f->kind == INTERNAL_FILE_STRING) {
    std::memcpy(f->cursor, s, size_t(count));
    f->cursor += count;
    f->position += count;
    return;
  }
  for (uint64_t i = 0; i < count; ++i) put(f, s[i]);
}

// Accumulates decimal digits, saturating at the 32-bit maximum.
int32_t digits32(const unsigned char*& p) noexcept {
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Clamped after every digit, so the 64-bit product cannot overflow. The loop still consumes
    // the remaining digits, so that parsing resumes behind the number.
    if (v > kMax) v = kMax;
    ++p;
  }
  return int32_t(v);
}

// The integer field. Width and precision are computed in 64 bits.
void number(InternalFile* f, uint64_t value, int32_t base, int32_t width32, int32_t precision32,
            uint32_t flags) noexcept {
  if (base < 2 || base > 36) return;
  static const char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char* digitSet = (flags & kUpper) ? kUpperDigits : kLower;
  int64_t width = width32;
  int64_t precision = precision32;
  // Left alignment wins over zero fill, as zeros to the right would change the number.
  if (flags & kLeft) flags &= ~kZeroFill;

  unsigned char sign = 0;
  if (flags & kSigned) {
    if (int64_t(value) < 0) {
      // Negating as unsigned also holds for the lowest 64-bit value, whose magnitude has no signed
      // form.
      value = 0 - value;
      sign = '-';
    } else if (flags & kPlus) {
      sign = '+';
    } else if (flags & kSpace) {
      sign = ' ';
    }
  }
  if (sign) --width;
  // The prefix takes its room from the width. It depends on the base alone, so "%#x" of 0 prints
  // "0x0".
  if (flags & kAlternate) {
    if (base == 8) {
      width -= 1;
    } else if (base == 16) {
      width -= 2;
    }
  }

  // The digits, least significant first, fill the text from its end.
  unsigned char text[66];
  // The longest text is 64 binary digits, which fits the 66 bytes.
  unsigned char* const end = text + sizeof text;
  unsigned char* first = end;
  // The loops below yield no digit for zero, so it is stored here.
  if (value == 0) {
    *--first = '0';
  } else if (base == 10) {
    // Two digits per division.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // 12345 stores "45", then "23", and leaves 1 for the single-digit branch. Despite its name,
    // `rest` is the quotient.
    while (value >= 100) {
      const uint64_t rest = value / 100;
      first -= 2;
      std::memcpy(first, kPairs + 2 * (value - rest * 100), 2);
      value = rest;
    }
    if (value >= 10) {
      first -= 2;
      std::memcpy(first, kPairs + 2 * value, 2);
    } else {
      *--first = static_cast<unsigned char>('0' + value);
    }
  } else if (base == 16) {
    for (; value != 0; value >>= 4) *--first = static_cast<unsigned char>(digitSet[value & 15]);
  } else {
    const auto b = uint64_t(base);
    for (; value != 0; value /= b) *--first = static_cast<unsigned char>(digitSet[value % b]);
  }
  const int64_t count = end - first;
  // From here precision is the number of digits to print, zeros included. "%8.5d" of -42: the sign
  // leaves width 7, the precision 5 leaves 2, so two spaces, "-", "000" and "42" make eight
  // characters.
  if (precision < count) precision = count;
  width -= precision;

  // Spaces go before the sign and prefix, zeros after them. Setting width to 0 keeps the later
  // pads from filling a second time.
  if (!(flags & (kZeroFill | kLeft))) {
    pad(f, ' ', width);
    width = 0;
  }
  if (sign) put(f, sign);
  if (flags & kAlternate) {
    if (base == 8) {
      put(f, '0');
    } else if (base == 16) {
      put(f, '0');
      put(f, (flags & kUpper) ? 'X' : 'x');
    }
  }
  if (!(flags & kLeft)) {
    pad(f, (flags & kZeroFill) ? '0' : ' ', width);
    width = 0;
  }
  pad(f, '0', precision - count);
  putBytes(f, first, uint64_t(count));
  pad(f, ' ', width);
}

void fixed(InternalFile* f, double x) noexcept {
  if (x < 0) {
    put(f, '-');
    x = -x;
  }
  const int32_t whole = NyTruncate<int32_t>(x);
  // The sign is already out, so the whole part is printed as unsigned with at least one digit: 0.5
  // begins with "0".
  number(f, uint64_t(int64_t(whole)), 10, 0, 1, 0);
  x -= whole;
  // A value without a fraction prints no point: 2.0 gives "2".
  if (x == 0) return;
  put(f, '.');
  // Each digit is taken from the remainder scaled by ten, which stays exact for
  // values such as 1.25; subtracting d / 10^k instead leaves rounding residue
  // that truncation turns into a wrong digit (1.2499).
  for (int i = 0; i < 4; ++i) {
    x *= 10.0;
    const int32_t d = NyTruncate<int32_t>(x);
    put(f, static_cast<unsigned char>(uint32_t('0') + uint32_t(d)));
    x -= d;
    // Trailing zeros are not printed: 1.25 ends after two digits.
    if (x == 0) break;
  }
}

const unsigned char kNullText[] = "<NULL>";

// With a precision the text needs no terminator, since no more than that many characters are read.
// The replacement for null obeys it too: "%.3s" of null prints "<NU". Zero fill has no effect
// here.
void string(InternalFile* f, const void* s, bool wide, int32_t width, int32_t precision, uint32_t flags) noexcept {
  if (s == nullptr) {
    s = kNullText;
    wide = false;
  }
  // The precision, taken as unsigned, bounds how far the string is read.
  const uint64_t bound = uint64_t(uint32_t(precision));
  uint64_t count = 0;
  if (wide) {
    const auto* w = static_cast<const uint16_t*>(s);
    while (count < bound && w[count] != 0) ++count;
  } else {
    count = NyStrnlen(static_cast<const char*>(s), bound);
  }
  const int64_t fill = int64_t(width) - int64_t(count);
  if (!(flags & kLeft)) pad(f, ' ', fill);
  if (wide) {
    const auto* w = static_cast<const uint16_t*>(s);
    // Only the low byte of each 16-bit unit is kept, so 0x0141 comes out as "A".
    for (uint64_t i = 0; i < count; ++i) put(f, static_cast<unsigned char>(w[i] & 0xFF));
  } else {
    putBytes(f, static_cast<const unsigned char*>(s), count);
  }
  if (flags & kLeft) pad(f, ' ', fill);
}

// Tells whether "z" is a length or a conversion. Before any other letter it stays the conversion,
// so "%zs" prints "%z" and then a literal "s".
bool isLengthZTarget(unsigned char c) noexcept {
  return c == 'X' || c == 'b' || c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x';
}

// Reads each directive in the order flags, width, precision, length, conversion. Arguments are
// taken in that same order: a "*" width, a "*" precision, then the value.
void engine(InternalFile* f, const unsigned char* p, Args& a) noexcept {
  while (*p != 0) {
    if (*p != '%') {
      // A run of literal bytes goes out in one piece for the buffer kinds.
      const auto* q = reinterpret_cast<const unsigned char*>(strchrnul(reinterpret_cast<const char*>(p), '%'));
      putBytes(f, p, uint64_t(q - p));
      p = q;
      continue;
    }
    ++p;

    uint32_t flags = 0;
    for (;; ++p) {
      if (*p == '-') {
        flags |= kLeft;
      } else if (*p == '0') {
        flags |= kZeroFill;
      } else if (*p == '+') {
        flags |= kPlus;
      } else if (*p == ' ') {
        flags |= kSpace;
      } else if (*p == '#') {
        flags |= kAlternate;
      } else {
        break;
      }
    }

    int32_t width = kNone;
    if (*p >= '0' && *p <= '9') {
      width = digits32(p);
    } else if (*p == '*') {
      ++p;
      const int32_t w = va_arg(a.ap, int32_t);
      if (w < 0) {
        flags |= kLeft;
        // A negative width means left alignment with its magnitude: -8 gives 8. The lowest 32-bit
        // value cannot be negated, so the maximum stands in for it.
        width = w == int32_t(-kMax - 1) ? kMax : -w;
      } else {
        width = w;
      }
    }

    int32_t precision = kNone;
    if (*p == '.') {
      ++p;
      if (*p >= '0' && *p <= '9') {
        precision = digits32(p);
      } else if (*p == '*') {
        ++p;
        const int32_t v = va_arg(a.ap, int32_t);
        // A negative "*" precision counts as 0, not as absent, so "%.*s" with -1 prints no text.
        precision = v < 0 ? 0 : v;
      } else {
        precision = 0;
      }
    }

    Length length = kNoLength;
    if ((*p | 0x20) == 'z') {
      if (isLengthZTarget(p[1])) {
        length = kZ;
        ++p;
      }
    } else if (*p == 'h') {
      length = kH;
      ++p;
    } else if (*p == 'l') {
      length = kL;
      ++p;
    } else if (*p == 'L') {
      length = kLL;
      ++p;
    } else if (*p == 'w') {
      length = kW;
      ++p;
    } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
      length = kI64;
      p += 3;
    }
    // A second "l" turns "l" into the 64-bit length; it does the same after the other lengths.
    if (length != kNoLength && *p == 'l') {
      length = kLL;
      ++p;
    }
    const bool wide64 = length == kLL || length == kI64 || length == kZ;

    const unsigned char conversion = *p;
    if (conversion == 0) {  // a lone "%" (after whatever) ends the format
      // Whatever flags or width were read are lost: "%-5" at the end prints just "%". Leaving here
      // also keeps p from stepping past the terminator.
      put(f, '%');
      break;
    }
    ++p;

    int32_t base = 0;
    // Integer conversions break out to the shared tail that fetches the value; the others finish
    // here and continue with the next directive.
    switch (conversion) {
      case 'd':
      case 'i':
        flags |= kSigned;
        base = 10;
        break;
      case 'u':
        base = 10;
        break;
      case 'o':
        base = 8;
        break;
      case 'x':
        base = 16;
        break;
      case 'X':
        flags |= kUpper;
        base = 16;
        break;
      case 'b':
        base = 2;
        break;
      case 'c':
      case 'C': {
        const auto c = static_cast<unsigned char>(va_arg(a.ap, uint32_t) & 0xFF);
        if (!(flags & kLeft)) pad(f, ' ', int64_t(width) - 1);
        put(f, c);
        if (flags & kLeft) pad(f, ' ', int64_t(width) - 1);
        continue;
      }
      case 's':
      case 'S': {
        const void* s = va_arg(a.ap, const void*);
        // "s" is wide only with "l" or "w", while "S" is wide unless "h" is given.
        const bool wide = conversion == 's' ? (length == kL || length == kW) : length != kH;
        string(f, s, wide, width, precision, flags);
        continue;
      }
      case 'f':
        fixed(f, va_arg(a.ap, double));
        continue;
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'p': {
        const uint64_t v = va_arg(a.ap, uint64_t);
        // Written ahead of the field, so the width covers the digits alone: "%p" of 31 prints
        // "0x", fourteen zeros and "1f".
        put(f, '0');
        put(f, 'x');
        if (width == kNone) {
          width = 16;
          flags |= kZeroFill;
        }
        number(f, v, 16, width, precision, flags);
        continue;
      }
      case 'n': {
        void* target = va_arg(a.ap, void*);
        if (target != nullptr) {
          const uint64_t zero = 0;
          // Writes eight bytes for "l" and four for any other length, "h" included, so the target
          // must have that room. memcpy asks for no alignment.
          std::memcpy(target, &zero, length == kL ? 8 : 4);
        }
        continue;
      }
      case '%':
        put(f, '%');
        continue;
      // An unknown conversion takes no argument, so the directives after it still find theirs.
      default:
        put(f, '%');
        put(f, conversion);
        continue;
    }

    uint64_t value;
    if (wide64) {
      value = va_arg(a.ap, uint64_t);
    } else {
      const uint32_t v = va_arg(a.ap, uint32_t);
      // Signed values are sign-extended so that `number` sees them as negative; for "u" the bits
      // 0xFFFFFFFF stay 4294967295.
      value = (flags & kSigned) ? uint64_t(int64_t(int32_t(v))) : uint64_t(v);
    }
    number(f, value, base, width, precision, flags);
  }
}

}  // namespace

extern "C" {

int32_t NyVfprintf_internal(InternalFile* sink, const char* format, va_list args) noexcept {
  if (sink == nullptr) return 0;
  const bool toFile = sink->kind == INTERNAL_FILE_RUNTIME;
  const uint64_t startPosition = sink->position;
  const int32_t startTell = toFile ? qmoFileTell(sink->file) : 0;
  Args a;
  // The engine works on a copy, so the caller's list is not advanced.
  va_copy(a.ap, args);
  if (format != nullptr) engine(sink, reinterpret_cast<const unsigned char*>(format), a);
  va_end(a.ap);
  put(sink, 0);
  if (toFile) return qmoFileTell(sink->file) - startTell;
  // The position also counts the closing zero, hence the minus one.
  return int32_t(sink->position - startPosition - 1);
}

int32_t NyVsnprintf(char* buffer, uint64_t size, const char* format, va_list args) noexcept {
  if (size == 0 || buffer == nullptr) return 0;
  InternalFile f{buffer, size, 0, nullptr, INTERNAL_FILE_BOUNDED, -1};
  NyVfprintf_internal(&f, format, args);
  // Covers a full buffer. With size 4, "abcdef" stores "abcd" and drops the zero; this line makes
  // it "abc", and position - 1 returns 3. For a text of exactly three characters it rewrites the
  // zero already there.
  if (f.position == size) buffer[size - 1] = '\0';
  return int32_t(f.position - 1);
}

int32_t NySnprintf(char* buffer, uint64_t size, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const int32_t n = NyVsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int32_t NySprintf(char* buffer, const char* format, ...) noexcept {
  if (buffer == nullptr) return 0;
  // The limit of 0 is not looked at for this kind.
  InternalFile f{buffer, 0, 0, nullptr, INTERNAL_FILE_STRING, -1};
  va_list args;
  va_start(args, format);
  const int32_t n = NyVfprintf_internal(&f, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
