// Seeded differential tests against glibc's snprintf, sscanf and strtol/strtoul over
// the combinations where the runtime's language and the C library's agree.
//
// Departures of the runtime's language from glibc's, listed and skipped:
//   formatting  "l" (32 bits here), "hh", "j", "t", "q"; "f", "e", "g", "p", "n", "b";
//               "%.0d" / "%.d" of 0 (prints 0 here); zero fill with a precision (kept
//               here); "#" with "o" when the value is 0 or a precision is given, "#"
//               with "x"/"X" of 0, "#" with d, i, u, c, s; a negative "*" precision (0
//               here, none in C); "0", "+", space or a precision with "c" and "s" (no
//               meaning in C); a null "%s" ("<NULL>" here); the size returned for a cut
//               text (the stored count here, the whole length in C).
//   scanning    the result at an input failure before any conversion (0 here, EOF in
//               C); "%n" after whitespace in the format when the input has ended (the
//               call ends here); "%c" with a width longer than the input (counted here); "0x" with
//               no hexadecimal digit after it under "%x", "%X", "%i" or "%p", or cut
//               there by the width; "%f" (not correctly rounded here: compared within
//               1e-14), and "%f" over a point with no digit after it (0 here); "l" with integers (32-bit parse here); "a" (allocation here);
//               grouping; numbers beyond 64 bits.
//   numbers     strtol: 32-bit wrapping here; "-+"; "0X"; the end pointer without
//               digits; strtoul: bases above 16, "-" with a magnitude above 2^31.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/format/format.h"

namespace {

constexpr uint64_t kSeed = 0x5EED0001u;

class Random {
 public:
  explicit Random(uint64_t seed) : rng_(seed) {}
  uint64_t next() { return rng_(); }
  int range(int lo, int hi) { return lo + int(rng_() % uint64_t(hi - lo + 1)); }
  bool chance(int percent) { return range(1, 100) <= percent; }
  template <class T, size_t N>
  const T& pick(const T (&a)[N]) {
    return a[rng_() % N];
  }

 private:
  std::mt19937_64 rng_;
};

// ---- snprintf ------------------------------------------------------------------------

struct PrintCompare {
  int cases = 0;
  int failures = 0;

  template <class... A>
  void run(const std::string& format, uint64_t size, A... args) {
    ++cases;
    char expected[1024];
    const int full = std::snprintf(expected, sizeof expected, format.c_str(), args...);
    ASSERT_GE(full, 0);
    ASSERT_LT(full, int(sizeof expected));
    std::vector<char> out(size + 1, '\x7f');
    const int32_t n = NySnprintf(out.data(), size, format.c_str(), args...);
    const size_t stored = size == 0 ? 0 : std::min<size_t>(size_t(full), size - 1);
    bool ok = n == int32_t(stored) && out[size] == '\x7f';
    if (size > 0) ok = ok && std::memcmp(out.data(), expected, stored) == 0 && out[stored] == 0;
    if (!ok && ++failures <= 20) {
      ADD_FAILURE() << "format \"" << format << "\" size " << size << ": glibc \"" << expected << "\", runtime \""
                    << std::string(out.data(), std::min<size_t>(size, std::strlen(out.data()))) << "\" (" << n
                    << ")";
    }
  }
};

TEST(Differential, SnprintfAgreesWithGlibc) {
  RecordProperty("seed", std::to_string(kSeed));
  Random r(kSeed);
  PrintCompare cmp;
  const char kConversions[] = {'d', 'i', 'u', 'o', 'x', 'X', 'c', 's'};
  const char* const kStrings[] = {"", "a", "abc", "hello world", "The quick brown fox jumps", "%d", "tab\there"};
  const int64_t kSpecial[] = {0, 1, -1, 7, 10, 255, 256, -42, 32767, -32768, 65535, INT32_MAX, INT32_MIN,
                              int64_t(UINT32_MAX), INT64_MAX, INT64_MIN, 1000000007, -999999999999LL};
  for (int i = 0; i < 40000; ++i) {
    const char conv = r.pick(kConversions);
    const bool integer = conv != 'c' && conv != 's';
    const bool isSigned = conv == 'd' || conv == 'i';

    std::string length;
    if (integer) {
      const char* const kLengths[] = {"", "", "ll", "L", "z", "h", "I64"};
      length = r.pick(kLengths);
      if (length == "I64") length = "ll";  // glibc has no I64: the runtime's own is tested elsewhere
    }

    // The value, in the range its length reads.
    int64_t v = r.chance(30) ? r.pick(kSpecial) : int64_t(r.next());
    if (r.chance(50)) v >>= r.range(1, 62);
    if (length.empty()) v = int32_t(v);
    if (length == "h") v = isSigned ? int16_t(v) : uint16_t(v);

    std::string flags;
    const int nFlags = r.range(0, 3);
    for (int f = 0; f < nFlags; ++f) flags += "-+ #0"[r.range(0, 4)];
    const bool hasZero = flags.find('0') != std::string::npos;
    const bool hasAlt = flags.find('#') != std::string::npos;
    const bool hasSign = flags.find('+') != std::string::npos || flags.find(' ') != std::string::npos;

    int widthKind = r.range(0, 2);  // none, digits, star
    int width = widthKind == 1 ? r.range(0, 25) : r.range(-25, 25);
    int precisionKind = r.range(0, 3);  // none, ".", digits, star
    int precision = r.range(0, 25);

    // The departures.
    if (!integer && (hasZero || hasSign || hasAlt)) continue;
    if (conv == 'c' && precisionKind != 0) continue;
    if (integer && hasZero && precisionKind != 0) continue;
    if (hasAlt && (conv == 'd' || conv == 'i' || conv == 'u')) continue;
    if (hasAlt && conv == 'o' && (v == 0 || precisionKind != 0)) continue;
    if (hasAlt && (conv == 'x' || conv == 'X') && (v == 0 || (length == "h" && uint16_t(v) == 0))) continue;
    if (integer && v == 0 && (precisionKind == 1 || (precisionKind >= 2 && precision == 0))) continue;
    if (widthKind == 1 && width == 0) widthKind = 0;  // "%0d" is the zero flag

    std::string format = "<%" + flags;
    if (widthKind == 1) format += std::to_string(width);
    if (widthKind == 2) format += "*";
    if (precisionKind == 1) format += ".";
    if (precisionKind == 2) format += "." + std::to_string(precision);
    if (precisionKind == 3) format += ".*";
    format += length;
    format += conv;
    format += ">";
    const uint64_t size = r.chance(25) ? uint64_t(r.range(0, 40)) : 512;

    const bool star1 = widthKind == 2;
    const bool star2 = precisionKind == 3;
    auto call = [&](auto value) {
      if (star1 && star2) {
        cmp.run(format, size, width, precision, value);
      } else if (star1) {
        cmp.run(format, size, width, value);
      } else if (star2) {
        cmp.run(format, size, precision, value);
      } else {
        cmp.run(format, size, value);
      }
    };
    if (conv == 's') {
      call(r.pick(kStrings));
    } else if (conv == 'c') {
      call(int(r.range(1, 255)));
    } else if (length == "ll" || length == "L" || length == "z") {
      call(static_cast<long long>(v));
    } else {
      call(static_cast<int>(v));
    }
    if (cmp.failures > 20) break;
  }
  EXPECT_EQ(cmp.failures, 0) << "of " << cmp.cases << " cases";
  EXPECT_GT(cmp.cases, 20000);
  RecordProperty("cases", std::to_string(cmp.cases));
}

// ---- sscanf ----------------------------------------------------------------------------

// Six targets, each big enough for any directive; both engines get the same pointers.
struct Targets {
  alignas(8) unsigned char t[6][160];
  void clear() { std::memset(t, 0xCD, sizeof t); }
};

enum Kind { kInt32, kInt64, kInt16, kText, kChar, kCount, kDouble, kNone };

struct Directive {
  std::string text;
  Kind kind;
};

TEST(Differential, SscanfAgreesWithGlibc) {
  RecordProperty("seed", std::to_string(kSeed + 1));
  Random r(kSeed + 1);
  const char* const kWords[] = {"abc", "key", "value", "x", "deadbeef", "QMO", "a_b", "zz9"};
  const char* const kPunct[] = {",", "=", ":", "|", "-", "+", ".", "%", "]", "^"};
  const char* const kSets[] = {"[a-z]", "[^,]", "[0-9a-f]", "[^= ]", "[]a-c]", "[^]]", "[a-]", "[-z]", "[xyz.]"};
  int cases = 0, failures = 0, stored = 0;

  for (int i = 0; i < 40000 && failures <= 20; ++i) {
    // The input: a run of tokens.
    // Tokens other than punctuation are kept apart by whitespace, so that no number
    // grows past 64 bits.
    std::string input;
    const int nTokens = r.range(0, 6);
    bool lastPunct = true;
    for (int k = 0; k < nTokens; ++k) {
      const int kind = r.range(0, 7);
      const bool punct = kind == 4;
      if (k > 0) {
        const int spaces = (punct || lastPunct) ? r.range(0, 2) : r.range(1, 2);
        for (int s = 0; s < spaces; ++s) input += " \t\n"[r.range(0, 2)];
      }
      lastPunct = punct;
      switch (kind) {
        case 0:
        case 1: {
          std::string num = r.chance(20) ? (r.chance(50) ? "-" : "+") : "";
          const int digits = r.range(1, 16);
          for (int d = 0; d < digits; ++d) num += char('0' + r.range(0, 9));
          input += num;
          break;
        }
        case 2: {  // hexadecimal with a prefix and at least one digit
          input += r.chance(50) ? "0x" : "0X";
          const int digits = r.range(1, 15);
          for (int d = 0; d < digits; ++d) input += "0123456789abcdefABCDEF"[r.range(0, 21)];
          break;
        }
        case 3:
          input += r.pick(kWords);
          break;
        case 4:
          input += r.pick(kPunct);
          break;
        case 5: {  // a well-formed decimal floating-point number
          input += std::to_string(r.range(0, 99999));
          if (r.chance(60)) input += "." + std::to_string(r.range(0, 99999));
          if (r.chance(30)) input += "e" + std::string(r.chance(50) ? "-" : "") + std::to_string(r.range(0, 30));
          break;
        }
        default:
          break;
      }
    }
    if (r.chance(30)) input += " ";

    // The format: up to six directives with literals and whitespace between them.
    std::string format;
    std::vector<Directive> directives;
    const int nDirectives = r.range(1, 6);
    for (int k = 0; k < nDirectives; ++k) {
      if (r.chance(30)) format += " ";
      if (r.chance(15)) {
        const std::string p = r.pick(kPunct);
        format += p == "%" ? "%%" : p;
      }
      if (r.chance(15)) format += " ";
      const std::string w = r.chance(30) ? std::to_string(r.range(1, 12)) : "";
      Directive d;
      switch (r.range(0, 13)) {
        case 0:
          d = {"%" + w + "d", kInt32};
          break;
        case 1:
          d = {"%" + w + "i", kInt32};
          break;
        case 2:
          d = {"%" + w + "u", kInt32};
          break;
        case 3:
          d = {"%" + w + "x", kInt32};
          break;
        case 4:
          d = {"%" + w + "o", kInt32};
          break;
        case 5:
          d = {"%" + w + (r.chance(50) ? "lld" : "llu"), kInt64};
          break;
        case 6:
          d = {"%" + w + (r.chance(50) ? "llx" : "lli"), kInt64};
          break;
        case 7:
          d = {"%" + w + "hd", kInt16};
          break;
        case 8:
          d = {"%" + w + "s", kText};
          break;
        case 9:
          d = {"%" + w + r.pick(kSets), kText};
          break;
        case 10:
          d = {"%c", kChar};
          break;
        case 11:
          d = {"%n", kCount};
          while (!format.empty() && format.back() == ' ') format.pop_back();  // see the departures
          break;
        case 12:
          d = {"%" + w + "lf", kDouble};
          break;
        default:
          d = {"%*" + w + "d", kNone};
          break;
      }
      const bool hexLike = d.text.back() == 'x' || d.text.back() == 'i';
      const bool cutLike = hexLike || d.kind == kDouble;  // "0x" or "-." cut by a short width
      if (cutLike && !w.empty() && std::stoi(w) <= 2) d.text = d.text.substr(0, 1) + d.text.substr(1 + w.size());
      format += d.text;
      if (d.kind != kNone) directives.push_back(d);
    }

    // Departures that only the input shows: "0x" with no hexadecimal digit after it, and
    // for "%lf" a hexadecimal float or a point with no digit beside it.
    bool skip = false;
    for (size_t k = 0; k + 1 < input.size(); ++k) {
      if (input[k] == '0' && (input[k + 1] == 'x' || input[k + 1] == 'X') &&
          (k + 2 >= input.size() || !std::isxdigit(static_cast<unsigned char>(input[k + 2])))) {
        skip = true;
      }
    }
    if (format.find("lf") != std::string::npos) {
      if (input.find("0x") != std::string::npos || input.find("0X") != std::string::npos) skip = true;
      for (size_t k = 0; k < input.size(); ++k) {
        const bool after = k + 1 < input.size() && std::isdigit(static_cast<unsigned char>(input[k + 1]));
        if (input[k] == '.' && !after) skip = true;
      }
    }
    if (skip) continue;

    Targets ny, c;
    ny.clear();
    c.clear();
    void* pn[6];
    void* pc[6];
    for (int k = 0; k < 6; ++k) {
      pn[k] = ny.t[k];
      pc[k] = c.t[k];
    }
    const int32_t nNy = NySscanf(input.c_str(), format.c_str(), pn[0], pn[1], pn[2], pn[3], pn[4], pn[5]);
    int nC = std::sscanf(input.c_str(), format.c_str(), pc[0], pc[1], pc[2], pc[3], pc[4], pc[5]);
    if (nC < 0) nC = 0;  // EOF: 0 here
    ++cases;
    stored += nNy;

    bool ok = nNy == nC;
    for (size_t k = 0; ok && k < directives.size(); ++k) {
      if (directives[k].kind == kDouble) {
        double a, b;
        std::memcpy(&a, ny.t[k], 8);
        std::memcpy(&b, c.t[k], 8);
        if (std::memcmp(ny.t[k], c.t[k], 8) != 0 && !(std::fabs(a - b) <= 1e-14 * std::fabs(b))) ok = false;
      } else if (std::memcmp(ny.t[k], c.t[k], sizeof ny.t[k]) != 0) {
        ok = false;
      }
    }
    if (!ok && ++failures <= 20) {
      ADD_FAILURE() << "input \"" << input << "\" format \"" << format << "\": glibc " << nC << ", runtime " << nNy;
    }
  }
  EXPECT_EQ(failures, 0) << "of " << cases << " cases";
  EXPECT_GT(stored, cases / 2);  // the cases convert something
  RecordProperty("cases", std::to_string(cases));
}

// ---- strtol and strtoul ------------------------------------------------------------------

TEST(Differential, StrtolAndStrtoulAgreeWithGlibc) {
  RecordProperty("seed", std::to_string(kSeed + 2));
  Random r(kSeed + 2);
  int cases = 0;
  for (int i = 0; i < 40000; ++i) {
    const bool unsignedParse = r.chance(50);
    int base = r.chance(30) ? 0 : r.range(2, unsignedParse ? 16 : 36);
    if (r.chance(20)) base = 16;
    std::string text;
    for (int s = r.range(0, 2); s > 0; --s) text += " \t\n\v\f\r"[r.range(0, 5)];
    if (r.chance(40)) text += r.chance(50) ? "-" : "+";
    const int digitBase = base == 0 ? 10 : base;
    if ((base == 0 || (base == 16 && !unsignedParse)) && r.chance(40)) text += "0x";
    else if (base == 0 && r.chance(30)) text += "0";
    const int digits = r.range(1, unsignedParse ? 19 : 9);
    const char* const kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    const int effectiveBase = (base == 0 && text.find("0x") != std::string::npos) ? 16
                              : (base == 0 && !text.empty() && text.back() == '0') ? 8
                                                                                   : digitBase;
    for (int d = 0; d < digits; ++d) {
      char ch = kDigits[r.range(0, effectiveBase - 1)];
      if (r.chance(30)) ch = char(std::toupper(ch));
      text += ch;
    }
    if (r.chance(50)) text += " tail";

    errno = 0;
    char* endC = nullptr;
    char* endNy = nullptr;
    if (unsignedParse) {
      const unsigned long long vc = std::strtoull(text.c_str(), &endC, base);
      if (errno == ERANGE) continue;  // beyond 64 bits
      const bool negative = text.find('-') != std::string::npos;
      if (negative && (0 - vc) > (uint64_t(1) << 31)) continue;  // "-" beyond 2^31
      const uint64_t vn = NyStrtoul(text.c_str(), &endNy, base);
      ++cases;
      ASSERT_EQ(vn, vc) << text << " base " << base;
      ASSERT_EQ(endNy, endC) << text << " base " << base;
    } else {
      const long long vc = std::strtoll(text.c_str(), &endC, base);
      if (errno == ERANGE || vc < INT32_MIN || vc > INT32_MAX) continue;  // 32 bits here
      const int64_t vn = NyStrtol(text.c_str(), &endNy, base);
      ++cases;
      ASSERT_EQ(vn, vc) << text << " base " << base;
      ASSERT_EQ(endNy, endC) << text << " base " << base;
    }
  }
  EXPECT_GT(cases, 20000);
  RecordProperty("cases", std::to_string(cases));
}

}  // namespace
