// The scanning engine and the number parsers.
//
// Safety rules of the engine: the number text and the set table live on each call's
// stack (not in one process-wide block), so scans on different threads never share
// state; exponent digits saturate; a zero mantissa gives 0 whatever its exponent; a
// null target of any storing conversion ends the call; an allocated text that cannot
// grow is left terminated; the end-of-format hand back steps the source back only
// over a byte it read itself.
#include <cstring>

#include "core/file/file.h"
#include "core/format/format.h"
#include "core/memory/memory.h"

namespace {

// %a blocks come from the loader heap; tests may substitute their own pair.
NyScanAllocFn gBlockAlloc = qmoMallocLoader;
NyScanReallocFn gBlockRealloc = qmoReallocLoader;

constexpr int32_t kEnd = -1;      // the end of input
constexpr int32_t kBad = -2;      // a bad UTF-8 sequence
constexpr int kTextMax = 255;     // characters of a number text; the rest is dropped
constexpr size_t kFirstBlock = 100;  // characters of the first "%a" block
constexpr int64_t kUnlimited = INT64_MAX;

bool isSpace(int64_t c) noexcept { return c == 32 || (c >= 9 && c <= 13); }
bool isDigit(int32_t c) noexcept { return c >= '0' && c <= '9'; }

enum Length { kNoLength, kH, kL, kLL };

struct Args {
  va_list ap;
};

template <class T>
void storeAs(void* target, T value) noexcept {
  std::memcpy(target, &value, sizeof value);
}

void storeInteger(void* target, Length length, uint64_t value) noexcept {
  switch (length) {
    case kH:
      storeAs(target, uint16_t(value));
      break;
    case kL:
    case kLL:
      storeAs(target, value);
      break;
    default:
      storeAs(target, uint32_t(value));
      break;
  }
}

// Digits of `base` for the integer conversions: 0-9, and a-f / A-F in base 16.
bool isBaseDigit(int32_t c, int32_t base) noexcept {
  if (isDigit(c)) return c - '0' < base;
  if (base == 16) return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return false;
}

int32_t digitValue(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The 64-bit parse behind integer conversions with the length L ("ll", "L", "q"): the
// scanner's own text (sign and digits of `base`), wrapping in 64 bits.
uint64_t parse64(const char* text, char** end, int32_t base) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  const unsigned char* digits = s;
  uint64_t v = 0;
  while (digitValue(*s) < base) v = v * uint64_t(base) + uint64_t(digitValue(*s++));
  if (end != nullptr) *end = const_cast<char*>(s == digits ? text : reinterpret_cast<const char*>(s));
  return negative ? 0 - v : v;
}

// Decimal digits, saturating at the 32-bit maximum.
int64_t digits32(const unsigned char*& p) noexcept {
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  return v;
}

class Scanner {
 public:
  explicit Scanner(InternalFile* source) noexcept : src_(source) {}

  int32_t taken() const noexcept { return taken_; }

  // The take rule; counts what it takes.
  int32_t take() noexcept {
    if (src_->pushback != -1) {
      const int32_t c = src_->pushback & 0xFF;
      src_->pushback = -1;
      lastRaw_ = pushbackRaw_;
      ++taken_;
      return c;
    }
    int32_t c = kEnd;
    switch (src_->kind) {
      case INTERNAL_FILE_STRING:
        c = static_cast<unsigned char>(*src_->cursor);
        if (c == 0) return kEnd;
        ++src_->cursor;
        break;
      case INTERNAL_FILE_BOUNDED:
        if (src_->position >= src_->limit) return kEnd;
        c = static_cast<unsigned char>(*src_->cursor++);
        ++src_->position;
        break;
      case INTERNAL_FILE_RUNTIME: {
        unsigned char byte = 0;
        if (qmoFileRead(&byte, 1, 1, src_->file) != 1) return kEnd;
        c = byte;
        break;
      }
      default:
        return kEnd;
    }
    lastRaw_ = true;
    ++taken_;
    return c;
  }

  // Gives back the character just taken.
  void giveBack(int32_t c) noexcept { giveBack(c, lastRaw_); }
  // `raw`: c is the byte the source read last, so stepping the source back restores it.
  void giveBack(int32_t c, bool raw) noexcept {
    src_->pushback = c;
    pushbackRaw_ = raw;
    --taken_;
  }

  // Whitespace is taken and passed over; the first other character is given back.
  // False at the end of input.
  bool skipSpace() noexcept {
    int32_t c = take();
    while (c != kEnd && isSpace(c)) c = take();
    if (c == kEnd) return false;
    giveBack(c);
    return true;
  }

  // End of the format with whitespace pending: the whitespace is passed over and the
  // first other character goes back to the source itself, when the source read it.
  void finish() noexcept {
    int32_t c = take();
    while (c != kEnd && isSpace(c)) c = take();
    if (c == kEnd) return;
    if (!lastRaw_) {  // not a byte of the source (a caller's pushback): keep it given back
      giveBack(c, false);
      return;
    }
    --taken_;
    src_->pushback = -1;
    switch (src_->kind) {
      case INTERNAL_FILE_STRING:
        --src_->cursor;
        break;
      case INTERNAL_FILE_BOUNDED:
        --src_->cursor;
        --src_->position;
        break;
      case INTERNAL_FILE_RUNTIME:
        qmoFileSeek(src_->file, -1, 1);
        break;
      default:
        break;
    }
  }

  // One UTF-8 character: its code, kEnd before its first byte, kBad for a bad sequence.
  int32_t takeUtf8() noexcept {
    const int32_t b = take();
    if (b == kEnd) return kEnd;
    if (b < 0x80) return b;
    int extra;
    int32_t code;
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
      code = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      code = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      code = b & 0x07;
    } else if ((b & 0xFC) == 0xF8) {
      extra = 4;
      code = b & 0x03;
    } else if ((b & 0xFE) == 0xFC) {
      extra = 5;
      code = b & 0x01;
    } else {
      return kBad;  // a continuation byte, 0xFE or 0xFF as a lead
    }
    while (extra-- > 0) {
      const int32_t c = take();
      if (c == kEnd) return kBad;
      if ((c & 0xC0) != 0x80) {
        giveBack(c);
        return kBad;
      }
      code = (code << 6) | (c & 0x3F);
    }
    return code;
  }

 private:
  InternalFile* src_;
  int32_t taken_ = 0;
  bool lastRaw_ = false;
  bool pushbackRaw_ = false;
};

// The target of a character, string or set conversion: a caller's buffer, or a block
// of the loader heap ("a") that grows as it fills.
class TextOut {
 public:
  enum Result { kOk, kStop /* end the call */, kFull /* counted, then end the call */ };

  TextOut(size_t unit, bool suppress) noexcept : unit_(unit), suppress_(suppress) {}

  // Takes the argument; false for a null one.
  bool bind(Args& a, bool allocate) noexcept {
    if (suppress_) return true;
    allocate_ = allocate;
    if (allocate) {
      owner_ = va_arg(a.ap, void**);
      return owner_ != nullptr;
    }
    block_ = static_cast<unsigned char*>(va_arg(a.ap, void*));
    return block_ != nullptr;
  }

  Result store(uint32_t c) noexcept {
    if (suppress_) return kOk;
    if (block_ == nullptr && !allocateFirst()) return kStop;
    write(count_++, c);
    if (allocate_ && count_ == capacity_) {
      size_t grown = capacity_ * 2;
      void* p = gBlockRealloc(block_, grown * unit_);
      if (p == nullptr) {
        grown = capacity_ + 1;
        p = gBlockRealloc(block_, grown * unit_);
      }
      if (p == nullptr) {  // the block is full and cannot grow: its last unit ends the text
        write(capacity_ - 1, 0);
        return kFull;
      }
      block_ = static_cast<unsigned char*>(p);
      *owner_ = p;
      capacity_ = grown;
    }
    return kOk;
  }

  // The terminating zero unit (a block always has room for it after a store).
  Result terminate() noexcept {
    if (suppress_) return kOk;
    if (block_ == nullptr && !allocateFirst()) return kStop;
    write(count_, 0);
    return kOk;
  }

 private:
  bool allocateFirst() noexcept {
    void* p = gBlockAlloc(kFirstBlock * unit_);
    if (p == nullptr) return false;
    block_ = static_cast<unsigned char*>(p);
    *owner_ = p;
    capacity_ = kFirstBlock;
    return true;
  }

  void write(size_t index, uint32_t c) noexcept {
    if (unit_ == 1) {
      block_[index] = static_cast<unsigned char>(c);
    } else {
      std::memcpy(block_ + index * 4, &c, 4);
    }
  }

  size_t unit_;
  bool suppress_;
  bool allocate_ = false;
  unsigned char* block_ = nullptr;
  void** owner_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// Reads a scan set from the format (just after "[") into `member`; returns the byte
// after the closing "]", or null when the format ends inside the set.
const unsigned char* readSet(const unsigned char* f, bool (&member)[256]) noexcept {
  bool negate = false;
  if (*f == '^') {
    negate = true;
    ++f;
  }
  // Every byte starts outside the set as written (inside it when negated); each byte
  // the set names flips to the other side.
  std::memset(member, negate ? 1 : 0, sizeof member);
  const bool named = !negate;
  int32_t previous = -1;
  if (*f == ']' || *f == '-') {
    member[*f] = named;
    previous = *f++;
  }
  for (;;) {
    const unsigned char c = *f;
    if (c == 0) return nullptr;
    if (c == ']') {
      ++f;
      break;
    }
    if (c == '-' && previous >= 0 && f[1] != 0 && f[1] != ']' && previous <= f[1]) {
      for (int32_t x = previous; x <= f[1]; ++x) member[x] = named;
      previous = f[1];
      f += 2;
      continue;
    }
    member[c] = named;
    previous = c;
    ++f;
  }
  return f;
}

int32_t scan(InternalFile* source, const unsigned char* f, Args& a) noexcept {
  Scanner in(source);
  int32_t assigned = 0;
  bool spacePending = false;

  while (*f != 0) {
    const unsigned char fc = *f;
    if (fc >= 128) {
      const int32_t c = in.take();
      if (c == kEnd) return assigned;
      if (c != fc) {
        in.giveBack(c);
        return assigned;
      }
      ++f;
      continue;
    }
    if (isSpace(fc)) {
      spacePending = true;
      ++f;
      continue;
    }
    if (fc != '%') {
      int32_t c = in.take();
      if (spacePending) {
        while (c != kEnd && isSpace(c)) c = in.take();
      }
      if (c == kEnd) return assigned;
      if (c != fc) {
        in.giveBack(c);
        return assigned;
      }
      spacePending = false;
      ++f;
      continue;
    }

    // ---- a directive
    ++f;
    bool suppress = false;
    bool grouping = false;
    bool allocate = false;
    int64_t width = -1;
    bool widthFirst = false;
    if (isDigit(*f)) {
      const unsigned char* q = f;
      const int64_t v = digits32(q);
      if (*q == '$') {
        f = q + 1;  // a position index: passed over
      } else {
        width = v;
        f = q;
        widthFirst = true;
      }
    }
    if (!widthFirst) {
      for (;; ++f) {
        if (*f == '*') {
          suppress = true;
        } else if (*f == '\'') {
          grouping = true;
        } else {
          break;
        }
      }
      if (isDigit(*f)) width = digits32(f);
    }
    if (width == 0) width = -1;

    Length length = kNoLength;
    for (;; ++f) {
      const unsigned char c = *f;
      if (c == 'h') {
        if (length != kNoLength) return assigned;
        length = kH;
      } else if (c == 'l') {
        if (length == kNoLength) {
          length = kL;
        } else if (length == kL) {
          length = kLL;
        } else {
          return assigned;
        }
      } else if (c == 'L' || c == 'q') {
        if (length != kNoLength) return assigned;
        length = kLL;
      } else if (c == 'a') {
        if (length != kNoLength) return assigned;
        allocate = true;
      } else {
        break;
      }
    }
    const unsigned char conversion = *f;
    if (conversion == 0) return assigned;
    ++f;

    const bool spaceAlways = !(conversion == 'c' || conversion == 'C' || conversion == '[' || conversion == 'n');
    if (spaceAlways || spacePending) {
      if (!in.skipSpace()) return assigned;
    }
    spacePending = false;
    int64_t remaining = width < 0 ? kUnlimited : width;

    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'p': {
        void* target = nullptr;
        if (!suppress && (target = va_arg(a.ap, void*)) == nullptr) return assigned;
        int32_t base = conversion == 'i' ? 0 : conversion == 'o' ? 8 : (conversion == 'd' || conversion == 'u') ? 10 : 16;
        char text[kTextMax + 1];
        int n = 0;
        auto add = [&](int32_t c) {
          if (n < kTextMax) text[n++] = char(c);
        };
        int32_t c = in.take();
        if (c == kEnd) return assigned;
        if (c == '+' || c == '-') {
          add(c);
          --remaining;
          c = in.take();
        }
        if (remaining > 0 && c == '0') {
          add(c);
          --remaining;
          c = in.take();
          if (remaining > 0 && (c == 'x' || c == 'X')) {
            if (conversion == 'i') base = 16;
            if (base == 16) {
              --remaining;
              c = in.take();
            }
          } else if (conversion == 'i') {
            base = 8;
          }
        }
        if (base == 0) base = 10;
        while (remaining > 0 && c != kEnd && (isBaseDigit(c, base) || (base == 10 && grouping && c == ','))) {
          add(c);
          --remaining;
          c = in.take();
        }
        if (c != kEnd) in.giveBack(c);
        if (n == 0 || (n == 1 && (text[0] == '+' || text[0] == '-'))) return assigned;
        text[n] = 0;
        char* end = nullptr;
        uint64_t value;
        const bool isSigned = conversion == 'd' || conversion == 'i';
        if (length == kLL) {
          value = parse64(text, &end, base);
        } else if (isSigned) {
          value = uint64_t(NyStrtol(text, &end, base));
        } else {
          value = NyStrtoul(text, &end, base);
        }
        if (end == text) return assigned;
        if (!suppress) {
          storeInteger(target, conversion == 'p' ? kLL : length, value);
          ++assigned;
        }
        break;
      }

      case 'e':
      case 'f':
      case 'g':
      case 'E':
      case 'G': {
        void* target = nullptr;
        if (!suppress && (target = va_arg(a.ap, void*)) == nullptr) return assigned;
        char text[kTextMax + 1];
        int n = 0;
        int32_t c = in.take();
        if (c == kEnd) return assigned;
        bool negative = false;
        if (c == '+' || c == '-') {
          negative = c == '-';
          --remaining;
          c = in.take();
        }
        bool exponent = false, point = false, afterMark = false;
        if (remaining <= 0) {
          if (c != kEnd) in.giveBack(c);
        } else {
          while (c != kEnd) {
            bool accept = false;
            if (isDigit(c)) {
              accept = true;
            } else if (afterMark && (c == '+' || c == '-')) {
              accept = true;
            } else if (!exponent && (c == 'e' || c == 'E') && n > 0) {
              accept = true;
              c = 'e';
              exponent = point = true;
            } else if (!point && c == '.') {
              accept = point = true;
            } else if (grouping && !point && c == ',') {
              accept = true;
            }
            if (!accept) {
              in.giveBack(c);
              break;
            }
            afterMark = c == 'e';
            if (n < kTextMax) text[n++] = char(c);
            if (--remaining <= 0) break;
            c = in.take();
          }
        }
        if (n == 0) return assigned;
        text[n] = 0;
        char* end = nullptr;
        double value = NyStrtod(text, &end);
        if (end == text) return assigned;
        if (!suppress) {
          if (negative) value = -value;
          if (length == kL || length == kLL) {
            storeAs(target, value);
          } else {
            storeAs(target, static_cast<float>(value));
          }
          ++assigned;
        }
        break;
      }

      case 'c':
      case 'C':
      case 's':
      case 'S':
      case '[': {
        const bool wide = length == kL || conversion == 'C' || conversion == 'S';
        bool member[256];
        if (conversion == '[' && wide) {  // the set first: nothing is taken before the run
          f = readSet(f, member);
          if (f == nullptr) return assigned;
        }
        TextOut out(wide ? 4 : 1, suppress);
        if (!out.bind(a, allocate)) return assigned;
        const bool chars = conversion == 'c' || conversion == 'C';
        const bool set = conversion == '[';
        if (chars && width < 0) remaining = 1;
        int32_t stored = 0;
        auto put = [&](int32_t c, bool& stop) -> bool {  // false: end the call now
          const TextOut::Result r = out.store(uint32_t(c));
          if (r == TextOut::kStop) return false;
          if (r == TextOut::kFull) {
            if (!suppress) ++assigned;
            return false;
          }
          ++stored;
          stop = --remaining <= 0;
          return true;
        };

        if (!wide) {
          int32_t c = in.take();
          if (c == kEnd) return assigned;
          if (set) {
            f = readSet(f, member);
            if (f == nullptr) {
              in.giveBack(c);
              return assigned;
            }
          }
          for (;;) {
            if ((conversion == 's' && isSpace(c)) || (set && !member[c])) {
              in.giveBack(c);
              break;
            }
            bool stop = false;
            if (!put(c, stop)) return assigned;
            if (stop) break;
            c = in.take();
            if (c == kEnd) break;
          }
          if (set && stored == 0) return assigned;
          if (!chars || allocate) {
            if (out.terminate() != TextOut::kOk) return assigned;
          }
        } else {
          for (;;) {
            const int32_t code = in.takeUtf8();
            if (code == kEnd) {
              if (stored == 0) return assigned;
              break;
            }
            if (code == kBad) return assigned;
            if (conversion != '[' && !chars && isSpace(code & 0xFFFF)) {
              in.giveBack(' ', code == ' ');  // only a plain space is the source's own byte
              break;
            }
            if (set) {
              if (code > 255) break;  // not given back
              if (!member[code]) {
                if (code < 128) in.giveBack(code);
                break;
              }
            }
            bool stop = false;
            if (!put(code, stop)) return assigned;
            if (stop) break;
          }
          if (!chars || allocate) {
            if (out.terminate() != TextOut::kOk) return assigned;
          }
        }
        if (!suppress) ++assigned;
        break;
      }

      case 'n':
        if (!suppress) {
          void* target = va_arg(a.ap, void*);
          if (target == nullptr) return assigned;
          storeInteger(target, length, uint64_t(int64_t(in.taken())));
        }
        break;

      case '%': {
        const int32_t c = in.take();
        if (c != '%') {
          if (c != kEnd) in.giveBack(c);
          return assigned;
        }
        break;
      }

      default:  // no conversion: the whitespace step was all
        break;
    }
  }
  if (spacePending) in.finish();
  return assigned;
}

// Tables of NyStrtod, each the double nearest its decimal value.
constexpr double kPastPoint[59] = {
    1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
    1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23, 1e-24, 1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30,
    1e-31, 1e-32, 1e-33, 1e-34, 1e-35, 1e-36, 1e-37, 1e-38, 1e-39, 1e-40, 1e-41, 1e-42, 1e-43, 1e-44, 1e-45,
    1e-46, 1e-47, 1e-48, 1e-49, 1e-50, 1e-51, 1e-52, 1e-53, 1e-54, 1e-55, 1e-56, 1e-57, 1e-58, 1e-59};
constexpr double kScaler10[10] = {1e0, 1e10, 1e20, 1e30, 1e40, 1e50, 1e60, 1e70, 1e80, 1e90};
constexpr double kScaler1[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr double kLargest = 1.7976931348623157e308;

}  // namespace

extern "C" {

int32_t NyVfscanf_internal(InternalFile* source, const char* format, va_list args) noexcept {
  if (source == nullptr || format == nullptr || format[0] == 0) return 0;
  Args a;
  va_copy(a.ap, args);
  const int32_t n = scan(source, reinterpret_cast<const unsigned char*>(format), a);
  va_end(a.ap);
  return n;
}

int32_t NySscanf(const char* text, const char* format, ...) noexcept {
  if (text == nullptr) return 0;
  InternalFile source{const_cast<char*>(text), 0, 0, nullptr, INTERNAL_FILE_STRING, -1};
  va_list args;
  va_start(args, format);
  const int32_t n = NyVfscanf_internal(&source, format, args);
  va_end(args);
  return n;
}

int64_t NyStrtol(const char* text, char** end, int32_t base) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (isSpace(*s)) ++s;
  bool negative = false;
  if (*s == '-') {
    negative = true;
    ++s;
    if (*s == '+') ++s;
  } else if (*s == '+') {
    ++s;
  }
  if (base == 16 && s[0] == '0' && s[1] == 'x') {
    s += 2;
  } else if (base == 0) {
    if (s[0] == '0' && s[1] == 'x') {
      base = 16;
      s += 2;
    } else if (s[0] == '0') {
      base = 8;
      ++s;
    } else {
      base = 10;
    }
  }
  uint32_t v = 0;
  for (;; ++s) {
    const int32_t d = digitValue(*s);
    if (d >= base || (d >= 10 && base <= 10)) break;
    v = v * uint32_t(base) + uint32_t(d);
  }
  if (end != nullptr) *end = const_cast<char*>(reinterpret_cast<const char*>(s));
  return int64_t(int32_t(negative ? 0u - v : v));
}

uint64_t NyStrtoul(const char* text, char** end, int32_t base) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (isSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (base == 0) {
    auto hex = [](unsigned char c) { return isBaseDigit(c, 16); };
    if (s[0] == '0' && s[1] == 'x' && hex(s[2])) {
      base = 16;
      s += 2;
    } else if (s[0] == '0') {
      base = 8;
      ++s;
    } else {
      base = 10;
    }
  }
  uint64_t v = 0;
  for (;; ++s) {
    int32_t d;
    if (*s >= '0' && *s <= '9') {
      d = *s - '0';
    } else if (*s >= 'a' && *s <= 'f') {
      d = *s - 'a' + 10;
    } else if (*s >= 'A' && *s <= 'F') {
      d = *s - 'A' + 10;
    } else {
      break;
    }
    if (d >= base) break;
    v = v * uint64_t(base) + uint64_t(d);
  }
  if (end != nullptr) *end = const_cast<char*>(reinterpret_cast<const char*>(s));
  if (negative) return uint64_t(int64_t(int32_t(uint32_t(0 - v))));
  return v;
}

double NyStrtod(const char* text, char** end) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (isSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  double v = 0.0;
  while (isDigit(*s)) v = v * 10.0 + (*s++ - '0');
  if (*s == '.') {
    ++s;
    for (int k = 0; isDigit(*s); ++k, ++s) {
      if (k < 59) v += (*s - '0') * kPastPoint[k];
    }
  }
  if (*s == 'e' || *s == 'E') {
    const unsigned char* p = s + 1;
    bool negativeExponent = false;
    if (*p == '+' || *p == '-') negativeExponent = *p++ == '-';
    if (isDigit(*p)) {
      int64_t n = 0;
      while (isDigit(*p)) {
        n = n * 10 + (*p++ - '0');
        if (n > 100000) n = 100000;  // saturates: anything above 999 acts the same
      }
      s = p;
      if (v == 0.0) {
        // 0 whatever the exponent (no 0 x infinity)
      } else if (n > 999) {
        v = negativeExponent ? 0.0 : kLargest;
      } else {
        double scale = 1.0;
        while (n > 99) {
          scale *= 1e100;
          n -= 100;
        }
        scale *= kScaler10[n / 10] * kScaler1[n % 10];
        if (negativeExponent) scale = 1.0 / scale;
        v *= scale;
      }
    }
  }
  if (end != nullptr) *end = const_cast<char*>(reinterpret_cast<const char*>(s));
  if (negative && v != 0.0) v = -v;
  return v;
}

}  // extern "C"

void NyScanSetBlockAllocator(NyScanAllocFn alloc, NyScanReallocFn realloc) noexcept {
  gBlockAlloc = alloc ? alloc : qmoMallocLoader;
  gBlockRealloc = realloc ? realloc : qmoReallocLoader;
}
