// The scanning engine, its edge cases and its hardening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/file/file.h"
#include "core/format/format.h"
#include "core/memory/memory.h"
#include "tests/support/runtime_fixture.h"

namespace {


// ---- Showing what a scan stored ------------------------------------------------------

void showOne(std::ostringstream& o, int32_t v) { o << ' ' << v; }
// The letter before the number names the target's type, so an expected text pins both: -1 read by
// "%u" shows as "u4294967295", not as "-1".
void showOne(std::ostringstream& o, uint32_t v) { o << " u" << v; }
void showOne(std::ostringstream& o, int64_t v) { o << " L" << v; }
void showOne(std::ostringstream& o, uint64_t v) { o << " UL" << v; }
void showOne(std::ostringstream& o, int16_t v) { o << " h" << v; }
// Nine significant digits are enough to tell any two floats apart, so 0.3 shows as "f0.300000012"
// and a result off by one bit fails its row.
void showOne(std::ostringstream& o, float v) {
  char b[64];
  std::snprintf(b, sizeof b, " f%.9g", double(v));
  o << b;
}
// Seventeen significant digits do the same for doubles, which is why -2.5e-3 is expected as
// "d-0.0025000000000000001".
void showOne(std::ostringstream& o, double v) {
  char b[64];
  std::snprintf(b, sizeof b, " d%.17g", v);
  o << b;
}
// The quotes make an empty text and blanks at either end visible. The text must be
// zero-terminated.
void showOne(std::ostringstream& o, const char* s) { o << " '" << s << "'"; }

// The targets come in by reference and are read only in the body, after every argument has been
// evaluated. A call such as show(NySscanf(in, f, &a), a) therefore shows the stored value
// whichever argument is evaluated first; taking them by value could copy a before the scan.
template <class... T>
std::string show(int32_t n, const T&... v) {
  std::ostringstream o;
  o << n;
  (showOne(o, v), ...);
  return o.str();
}

// The target shapes of the table rows: each scans `in` under `f` into fresh targets
// (ints start at -7, texts at "-") and shows the count and the targets.
using Shape = std::function<std::string(const char* in, const char* f)>;
// The start value shows whether a target was written: "0 -7" means that nothing was converted and
// a was left alone.
const Shape kI = [](const char* in, const char* f) {
  int32_t a = -7;
  return show(NySscanf(in, f, &a), a);
};
const Shape kII = [](const char* in, const char* f) {
  int32_t a = -7, b = -7;
  return show(NySscanf(in, f, &a, &b), a, b);
};
// An unsigned target starts at 7 instead, so an untouched one shows as "u7".
const Shape kU = [](const char* in, const char* f) {
  uint32_t a = 7;
  return show(NySscanf(in, f, &a), a);
};
const Shape kL = [](const char* in, const char* f) {
  int64_t a = -7;
  return show(NySscanf(in, f, &a), a);
};
const Shape kUL = [](const char* in, const char* f) {
  uint64_t a = 7;
  return show(NySscanf(in, f, &a), a);
};
const Shape kH = [](const char* in, const char* f) {
  int16_t a = -7;
  return show(NySscanf(in, f, &a), a);
};
// The format decides how much is stored, not the size of s, so a row's matched text must fit in
// 127 characters and a terminator, even where its width allows more.
const Shape kS = [](const char* in, const char* f) {
  char s[128] = "-";
  return show(NySscanf(in, f, s), static_cast<const char*>(s));
};
// The array is zero after the "-", so a "%c" that overwrites the "-" still leaves a terminated
// text: "%c%c" on "abc" shows 'a' and 'b'.
const Shape kSS = [](const char* in, const char* f) {
  char s[128] = "-", t[128] = "-";
  return show(NySscanf(in, f, s, t), static_cast<const char*>(s), static_cast<const char*>(t));
};
const Shape kSSI = [](const char* in, const char* f) {
  char s[128] = "-", t[128] = "-";
  int32_t a = -7;
  return show(NySscanf(in, f, s, t, &a), static_cast<const char*>(s), static_cast<const char*>(t), a);
};
const Shape kIS = [](const char* in, const char* f) {
  int32_t a = -7;
  char s[128] = "-";
  return show(NySscanf(in, f, &a, s), a, static_cast<const char*>(s));
};
const Shape kSI = [](const char* in, const char* f) {
  char s[128] = "-";
  int32_t a = -7;
  return show(NySscanf(in, f, s, &a), static_cast<const char*>(s), a);
};
const Shape kSII = [](const char* in, const char* f) {
  char s[128] = "-";
  int32_t a = -7, b = -7;
  return show(NySscanf(in, f, s, &a, &b), static_cast<const char*>(s), a, b);
};
const Shape kF = [](const char* in, const char* f) {
  float a = -7;
  return show(NySscanf(in, f, &a), a);
};
const Shape kD = [](const char* in, const char* f) {
  double a = -7;
  return show(NySscanf(in, f, &a), a);
};
// "%c" stores no terminator: the text starts as 16 "-" and a zero.
const Shape kC = [](const char* in, const char* f) {
  // Only the first 16 characters may be overwritten, as the zero after them ends the text. "%5c"
  // on "abc" stores three and leaves 13 dashes, which also shows that no terminator was written.
  char s[17] = "----------------";
  return show(NySscanf(in, f, s), static_cast<const char*>(s));
};

// The shape must pass targets of the number and types that the format reaches, because variable
// arguments carry no types. A "%lld" row needs kL: with kI it would write eight bytes into a
// four-byte target.
struct Row {
  const char* input;
  const char* format;
  Shape shape;
  std::string expected;
};

void checkTable(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    // EXPECT lets the remaining rows run after a mismatch, and the message identifies the row by
    // its input and format.
    EXPECT_EQ(r.shape(r.input, r.format), r.expected) << "input \"" << r.input << "\" format \"" << r.format << '"';
  }
}

// ---- Edge cases ------------------------------------------------------------

TEST(ScanPart, EdgeCaseTable) {
  // Several rows show where a conversion stops. "%d" on "0x5" takes only the 0 and leaves "x5" for
  // "%s", while "%i" and "%x" take the prefix. "%d" on 2147483648 wraps to the smallest int32_t.
  // "%5c" counts although only three characters were there, and "." counts as a float of 0.
  checkTable({
      {"", "%d", kI, "0 -7"},
      {"     ", "%d", kI, "0 -7"},
      {"5", "", kI, "0 -7"},
      {"abc", "%d", kI, "0 -7"},
      {"12abc", "%d%s", kIS, "2 12 'abc'"},
      {"12345", "%3d", kI, "1 123"},
      {"0x1A", "%i", kI, "1 26"},
      {"012", "%i", kI, "1 10"},
      {"-0x10", "%i", kI, "1 -16"},
      {"0x1f", "%x", kI, "1 31"},
      {"0x5", "%d%s", kIS, "2 0 'x5'"},
      {"0x", "%x", kI, "1 0"},
      {"-", "%d", kI, "0 -7"},
      {"2147483648", "%d", kI, "1 -2147483648"},
      {"-1", "%u", kU, "1 u4294967295"},
      {"4294967296", "%lu", kUL, "1 UL4294967296"},
      {" a", "%c", kC, "1 ' ---------------'"},
      {"  a", " %c", kC, "1 'a---------------'"},
      {"abc", "%5c", kC, "1 'abc-------------'"},
      {"key = value", " %127[^= ] = %893[^}]", kSS, "2 'key' 'value'"},
      {"abcd", "%[a-c]", kS, "1 'abc'"},
      {"]]x", "%[]]", kS, "1 ']]'"},
      {"ab]c", "%[^]]", kS, "1 'ab'"},
      {"aaa", "%[a", kS, "0 '-'"},
      {"5 aaa", "%d %[a", kIS, "1 5 '-'"},
      {"d", "%[a-c]", kS, "0 '-'"},
      {"1 2", "%*d %d", kI, "1 2"},
      {"b1", "a%d", kI, "0 -7"},
      {"  %5", "%%%d", kI, "1 5"},
      {"x", "%%", kI, "0 -7"},
      {"1.5e3", "%f", kF, "1 f1500"},
      {"-0", "%f", kF, "1 f-0"},
      {"0.3", "%f", kF, "1 f0.300000012"},
      {"2.5", "%lf", kD, "1 d2.5"},
      {".", "%f", kF, "1 f0"},
  });
}

TEST(ScanPart, CountConversion) {
  int32_t n = -1;
  EXPECT_EQ(NySscanf("abc", "abc%n", &n), 0);
  EXPECT_EQ(n, 3);
  int32_t a = 0;
  n = -1;
  // The two leading blanks and the two digits make n 4; the blanks after 42 are not yet taken.
  EXPECT_EQ(NySscanf("  42  rest", "%d%n", &a, &n), 1);  // %n does not count in the result
  EXPECT_EQ(a, 42);
  EXPECT_EQ(n, 4);
  int16_t h = -1;
  int64_t l = -1, ll = -1;
  // The length before n picks the width of the target: h writes 16 bits, ln and lln 64. The last
  // two follow the b with nothing between them, so both store 2.
  EXPECT_EQ(NySscanf("ab", "a%hnb%ln%lln", &h, &l, &ll), 0);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(ll, 2);
  // If "%*n" took an argument, &n would go to it and the last "%n" would read one that was never
  // passed.
  EXPECT_EQ(NySscanf("12", "%*d%*n%n", &n), 0);  // suppressed: no argument taken
  EXPECT_EQ(n, 2);
}

TEST(ScanPart, NumberParserTable) {
  struct Case {
    const char* text;
    int32_t base;
    int64_t value;
    // How far the end pointer moved from the start of the text, with skipped blanks and signs
    // included.
    size_t used;
  };
  // Results are 32 bits wide: 4294967297 is 2^32 + 1 and gives 1, and -2147483649 wraps round to
  // INT32_MAX. Signs and blanks count as used even when no digit follows, so "  -" uses 3, but
  // "abc" uses 0. Only a small x makes a prefix: "0X1f" stops after the 0.
  const Case strtol[] = {
      {"-+5", 10, -5, 3},      {"0x10", 0, 16, 4},       {"010", 0, 8, 3},        {"  42xyz", 10, 42, 4},
      {"+7", 10, 7, 2},        {"+-7", 10, 0, 1},        {"0x1f", 16, 31, 4},     {"0X1f", 16, 0, 1},
      {"1f", 16, 31, 2},       {"zz", 36, 35 * 36 + 35, 2}, {"ZZ", 36, 1295, 2},  {"19", 8, 1, 1},
      {"4294967297", 10, 1, 10}, {"2147483648", 10, INT32_MIN, 10}, {"-2147483649", 10, INT32_MAX, 11},
      {"", 10, 0, 0},          {"  -", 10, 0, 3},        {"0", 0, 0, 1},          {"08", 0, 0, 1},
      {"0x", 0, 0, 2},         {"abc", 10, 0, 0},
  };
  for (const Case& c : strtol) {
    char* end = nullptr;
    EXPECT_EQ(NyStrtol(c.text, &end, c.base), c.value) << c.text << " base " << c.base;
    EXPECT_EQ(size_t(end - c.text), c.used) << c.text << " base " << c.base;
    // The end pointer is optional, and leaving it out must not change the value.
    EXPECT_EQ(NyStrtol(c.text, nullptr, c.base), c.value);
  }
  struct UCase {
    const char* text;
    int32_t base;
    uint64_t value;
    size_t used;
  };
  // Positive values wrap at 64 bits, so 2^64 gives 0. Negative ones keep 32 bits and are then
  // sign-extended: -4294967297 has the low half 0xFFFFFFFF, which becomes UINT64_MAX, and
  // -2147483648 has 0x80000000, which becomes 0xFFFFFFFF80000000.
  const UCase strtoul[] = {
      {"0xg", 0, 0, 1},
      {"0x1F", 0, 31, 4},
      {"0X1F", 0, 0, 1},
      {"017", 0, 15, 3},
      {"17", 0, 17, 2},
      {"0x1f", 16, 0, 1},  // a given base passes over no prefix
      {"ff", 16, 255, 2},
      {"FFg", 16, 255, 2},
      {"18446744073709551615", 10, UINT64_MAX, 20},
      {"18446744073709551616", 10, 0, 20},
      {"-1", 10, UINT64_MAX, 2},
      {"-4294967296", 10, 0, 11},  // the low 32 bits of the negated value
      {"-4294967297", 10, UINT64_MAX, 11},
      {"-2147483648", 10, 0xFFFFFFFF80000000ull, 11},
      {" +12", 10, 12, 4},
      {"g", 16, 0, 0},
      {"z", 36, 0, 0},  // only hexadecimal letters are digits here
  };
  for (const UCase& c : strtoul) {
    char* end = nullptr;
    EXPECT_EQ(NyStrtoul(c.text, &end, c.base), c.value) << c.text << " base " << c.base;
    EXPECT_EQ(size_t(end - c.text), c.used) << c.text << " base " << c.base;
  }
}

// ---- The rest of the language ----------------------------------------------------------

TEST(ScanLanguage, IntegersTable) {
  // A sign uses up width, so "%2d" takes "-1" from "-12" and leaves the 2. Short targets keep the
  // low 16 bits: 70000 - 65536 = 4464. With ll, -4294967296 is negated in 64 bits and gives 2^64 -
  // 2^32, unlike the result of NyStrtoul. Lengths that do not fit together, such as "%hld", end
  // the call with nothing stored.
  checkTable({
      {"  +12 -34", "%d%d", kII, "2 12 -34"},
      {"-12", "%2d%d", kII, "2 -1 2"},
      {"077 0x", "%o %x", kII, "2 63 0"},
      {"0x1G", "%x%s", kIS, "2 1 'G'"},
      {"0X1g", "%X%s", kIS, "2 1 'g'"},
      {"09", "%i%d", kII, "2 0 9"},
      {"0x", "%1i%s", kIS, "2 0 'x'"},
      {"0x12", "%2x%d", kII, "2 0 12"},  // "0" and "x" use the width
      {"1,234", "%'d%s", kIS, "1 1 '-'"},  // the commas go into the text
      {"1,234", "%d%s", kIS, "2 1 ',234'"},
      {"ff", "%p", kUL, "1 UL255"},
      {"0x123456789a", "%p", kUL, "1 UL78187493530"},
      {"70000", "%hd", kH, "1 h4464"},
      {"-5", "%hu", kH, "1 h-5"},
      {"4294967297", "%ld", kL, "1 L1"},  // the 32-bit parser's result, stored in 64 bits
      {"4294967297", "%lld", kL, "1 L4294967297"},
      {"-9223372036854775808", "%lld", kL, "1 L-9223372036854775808"},
      {"9223372036854775807", "%Ld", kL, "1 L9223372036854775807"},
      {"18446744073709551615", "%qu", kUL, "1 UL18446744073709551615"},
      {"-4294967296", "%llu", kUL, "1 UL18446744069414584320"},
      {"-0x10", "%lli", kL, "1 L-16"},
      {"5", "%1$d", kI, "1 5"},
      {"12", "%hhd", kI, "0 -7"},
      {"12", "%lll", kI, "0 -7"},
      {"12", "%hld", kI, "0 -7"},
      {"12", "%Lhd", kI, "0 -7"},
      {"12", "%la", kI, "0 -7"},
      {"12", "%", kI, "0 -7"},
      {"12", "%5", kI, "0 -7"},
      {"  x5", "%y%c", kC, "1 'x---------------'"},  // an unknown conversion only skips whitespace
      {"5", "%0d", kI, "1 5"},  // a width of 0 is no width
  });
}

TEST(ScanLanguage, TextsTable) {
  // In a set, a "-" at either end stands for itself, and the first "]" after a member closes the
  // set, so "%[a-c]]" is the set a to c and then a literal "]". In the "name|x" row "%n" gives 5:
  // four letters and the bar, with the x looked at but not counted.
  checkTable({
      {"  hello world", "%s", kS, "1 'hello'"},
      {"hello", "%3s%s", kSS, "2 'hel' 'lo'"},
      {"a\tb\nc", "%s %s", kSS, "2 'a' 'b'"},
      {"abc", "%c%c", kSS, "2 'a' 'b'"},
      {"abc", "%2c", kC, "1 'ab--------------'"},
      {"", "%c", kC, "0 '----------------'"},
      {"xyz", "%*c%s", kS, "1 'yz'"},
      {"  abc", "%[ a]", kS, "1 '  a'"},
      {"  abc", " %[a]", kS, "1 'a'"},
      {"-a-b", "%[-a]", kS, "1 '-a-'"},
      {"a-z", "%[a-]", kS, "1 'a-'"},
      {"c-a", "%[c-a]", kS, "1 'c-a'"},  // "c-a" is not a range
      {"b]", "%[a-c]]", kS, "1 'b'"},
      {"abc,d", "%2[^,]%s", kSS, "2 'ab' 'c,d'"},
      {"name|x", " %127[^,|] %7[,|] %n", kSSI, "2 'name' '|' 5"},
      {"QMO == 3.14", "%32s == %d.%d", kSII, "3 'QMO' 3 14"},
      {"12 - 34", "%u - %u", kII, "2 12 34"},
      {"12-34", "%u - %u", kII, "2 12 34"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9%s", kS, "1 't\xc3\xa9'"},
      {"x \xc3\xa9" "abc", "x \xc3\xa9%s", kS, "0 '-'"},  // a byte of 128 or more skips no whitespace
      {"abc  ", "%s ", kS, "1 'abc'"},
  });
}

TEST(ScanLanguage, FloatsTable) {
  // The width covers sign and digits: "%3lf" takes "-12" from "-12345", and "%1lf" on "-5" gets
  // only the sign, which is no number. An exponent without digits is dropped, so "1e+" is 1. Huge
  // values stop at the largest double instead of becoming infinite.
  checkTable({
      {"1e", "%f", kF, "1 f1"},
      {"  -2.5e-3x", "%lf", kD, "1 d-0.0025000000000000001"},
      {"+.5", "%lf", kD, "1 d0.5"},
      {"1.2.3", "%lf", kD, "1 d1.2"},
      {"1e5e5", "%lf", kD, "1 d100000"},
      {"e5", "%lf", kD, "0 d-7"},
      {"-", "%lf", kD, "0 d-7"},
      {"12345", "%3lf", kD, "1 d123"},
      {"-12345", "%3lf", kD, "1 d-12"},
      {"-5", "%1lf", kD, "0 d-7"},
      {"1,5", "%'lf", kD, "1 d1"},
      {"1e+", "%lf", kD, "1 d1"},
      {"1.5", "%Lf", kD, "1 d1.5"},
      {"1.5", "%e", kF, "1 f1.5"},
      {"1.5", "%G", kF, "1 f1.5"},
      {"1e1000", "%lf", kD, "1 d1.7976931348623157e+308"},
      {"-1e1000", "%lf", kD, "1 d-1.7976931348623157e+308"},
      {"0e1000", "%lf", kD, "1 d0"},
      {"-0e1000", "%lf", kD, "1 d-0"},
  });
}

// ---- The mends ------------------------------------------------------------------------

TEST(ScanMend, NumberTextIsCappedAt255Characters) {
  // With 300 zeros in front, the 7 is character 301, so it affects the count of consumed
  // characters but not the value.
  const std::string zeros(300, '0');
  int32_t a = -1, n = -1;
  EXPECT_EQ(NySscanf((zeros + "7 rest").c_str(), "%d%n", &a, &n), 1);
  EXPECT_EQ(a, 0);  // the 7 lay past the first 255 characters
  EXPECT_EQ(n, 301);  // the rest was taken and dropped
  double d = -1;
  EXPECT_EQ(NySscanf(("1" + zeros + " x").c_str(), "%lf%n", &d, &n), 1);
  // The 1 and 254 zeros fill the 255 characters, so the expected value is about 1e254 and not
  // 1e300.
  EXPECT_EQ(d, NyStrtod(("1" + std::string(254, '0')).c_str(), nullptr));
  EXPECT_EQ(n, 301);
  // Each digit is f, so the value stays all ones however many of the 400 are kept; n proves that
  // the prefix and all the digits were consumed, 2 + 400.
  const std::string longHex = "0x" + std::string(400, 'f');
  uint64_t u = 0;
  EXPECT_EQ(NySscanf(longHex.c_str(), "%llx%n", &u, &n), 1);
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_EQ(n, 402);
}

TEST(ScanMend, ExponentsSaturate) {
  const double largest = 1.7976931348623157e308;
  EXPECT_EQ(NyStrtod("1e99999999999999999999999", nullptr), largest);
  EXPECT_EQ(NyStrtod("1e-99999999999999999999999", nullptr), 0.0);
  EXPECT_EQ(NyStrtod("1e4294967297", nullptr), largest);  // would wrap to 1 in 32 bits
  EXPECT_EQ(NyStrtod("0e1000", nullptr), 0.0);
  EXPECT_EQ(NyStrtod("0e400", nullptr), 0.0);  // no 0 x infinity
  EXPECT_EQ(NyStrtod("0.000e999", nullptr), 0.0);
  EXPECT_EQ(NyStrtod("1e1000", nullptr), largest);
  EXPECT_EQ(NyStrtod("-1e1000", nullptr), -largest);
  // The parser gives positive zero here, while "%lf" on the same text stores -0, as the floats
  // table expects. The sign of a scanned zero therefore does not come from NyStrtod.
  EXPECT_FALSE(std::signbit(NyStrtod("-0e1000", nullptr)));
  char* end = nullptr;
  // All 30 exponent digits must be consumed even though the exponent has long reached its limit;
  // otherwise the leftover digits would be read as the next input.
  const char* text = "5e123456789012345678901234567890xyz";
  NyStrtod(text, &end);
  EXPECT_STREQ(end, "xyz");
}

TEST(ScanMend, ANullTargetEndsTheCall) {
  int32_t a = -7;
  // The casts give each null the pointer type that its conversion reads from the variable
  // arguments.
  EXPECT_EQ(NySscanf("5", "%d", static_cast<int32_t*>(nullptr)), 0);
  EXPECT_EQ(NySscanf("5", "%lf", static_cast<double*>(nullptr)), 0);
  EXPECT_EQ(NySscanf("abc", "%s", static_cast<char*>(nullptr)), 0);
  EXPECT_EQ(NySscanf("abc", "%3c", static_cast<char*>(nullptr)), 0);
  EXPECT_EQ(NySscanf("abc", "%[a-z]", static_cast<char*>(nullptr)), 0);
  EXPECT_EQ(NySscanf("abc", "%ls", static_cast<uint32_t*>(nullptr)), 0);
  EXPECT_EQ(NySscanf("abc", "%as", static_cast<char**>(nullptr)), 0);
  EXPECT_EQ(NySscanf("abc", "a%n", static_cast<int32_t*>(nullptr)), 0);
  // Conversions finished before the null target keep their count and their stored value.
  EXPECT_EQ(NySscanf("1 2", "%d %d", &a, static_cast<int32_t*>(nullptr)), 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(NySscanf("1 2", "%*d %d", &a), 1);  // a suppressed conversion takes no target
  EXPECT_EQ(a, 2);
}

// The end of the format with whitespace pending hands back only a byte it read.
int32_t scanFrom(InternalFile* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Going to the engine directly lets a test pass its own InternalFile and look at the cursor,
  // position and pushback afterwards, which NySscanf does not give its caller.
  const int32_t n = NyVfscanf_internal(f, format, args);
  va_end(args);
  return n;
}

TEST(ScanMend, EndOfFormatHandBackStepsBackOnlyOverATakenByte) {
  char text1[] = "5   x";
  // In order: the cursor, the limit and position that a bounded source uses, the runtime file, the
  // kind, and the pushback, where -1 means that none is held.
  InternalFile f{text1, 0, 0, nullptr, INTERNAL_FILE_STRING, -1};
  int32_t a = 0;
  EXPECT_EQ(scanFrom(&f, "%d ", &a), 1);
  EXPECT_EQ(f.cursor, text1 + 4);  // at the x
  EXPECT_EQ(f.pushback, -1);

  char text2[] = "5   ";
  // A fresh value for each case keeps the cursor and pushback of the last one from leaking into
  // the next.
  f = InternalFile{text2, 0, 0, nullptr, INTERNAL_FILE_STRING, -1};
  EXPECT_EQ(scanFrom(&f, "%d ", &a), 1);
  EXPECT_EQ(f.cursor, text2 + 4);  // at the end: nothing was taken, nothing steps back
  EXPECT_EQ(f.pushback, -1);

  char text3[] = "5x";
  f = InternalFile{text3, 0, 0, nullptr, INTERNAL_FILE_STRING, -1};
  EXPECT_EQ(scanFrom(&f, "%d ", &a), 1);  // the x was given back by %d, then taken again
  EXPECT_EQ(f.cursor, text3 + 1);
  EXPECT_EQ(f.pushback, -1);

  char text4[] = "ab";
  f = InternalFile{text4, 0, 0, nullptr, INTERNAL_FILE_STRING, 'z'};  // a caller's own pushback
  // The z is read first and is not whitespace, so it goes back to the pushback. No byte of text4
  // was read, so the cursor must not move.
  EXPECT_EQ(scanFrom(&f, " "), 0);
  EXPECT_EQ(f.cursor, text4);  // not stepped back before the buffer
  EXPECT_EQ(f.pushback, 'z');

  char text5[] = "7 \xc3\xa9";  // a bounded source steps back its position too
  // The 7 and the blank are taken, then 0xC3 is read and handed back, which leaves both cursor and
  // position at 2. If only one stepped back, the next read would miscount what is left before the
  // limit of 4.
  f = InternalFile{text5, 4, 0, nullptr, INTERNAL_FILE_BOUNDED, -1};
  EXPECT_EQ(scanFrom(&f, "%d ", &a), 1);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(f.cursor, text5 + 2);
  EXPECT_EQ(f.position, 2u);
  EXPECT_EQ(f.pushback, -1);

  char text6[] = "ab\xf0\x90\x80\xa0z";  // U+10020: low 16 bits are a space, given back as 32
  f = InternalFile{text6, 0, 0, nullptr, INTERNAL_FILE_STRING, -1};
  uint32_t w[8] = {};
  EXPECT_EQ(scanFrom(&f, "%ls ", w), 1);
  EXPECT_EQ(w[0], uint32_t('a'));
  EXPECT_EQ(w[2], 0u);
  // The letters a and b and the four-byte sequence make six bytes, so the cursor rests on the z.
  EXPECT_EQ(f.cursor, text6 + 6);  // the space taken back was no byte of the source
  EXPECT_EQ(f.pushback, -1);
}

// ---- "%a": texts allocated through the loader-heap seam -----------------------------------

std::set<void*> gBlocks;
// Counts every request to grow, including those that are refused.
int32_t gReallocs = 0;
bool gFailGrowth = false;
bool gFailFirst = false;

// Puts counting allocators in place of the scanner's own. They are static and keep their state in
// globals because the hook takes plain function pointers with no context argument.
class ScanAllocation : public ::testing::Test {
 protected:
  static void* allocate(size_t size) noexcept {
    if (gFailFirst) return nullptr;
    void* p = std::calloc(1, size);
    gBlocks.insert(p);
    return p;
  }
  static void* reallocate(void* p, size_t size) noexcept {
    ++gReallocs;
    // A pointer that allocate or reallocate did not hand out is refused too, so growing a wrong
    // block shows up as a failed growth.
    if (gFailGrowth || gBlocks.count(p) == 0) return nullptr;
    void* q = std::realloc(p, size);
    if (q != nullptr) {
      // The old pointer must be erased before the new one is inserted: realloc may return the same
      // address, and the other order would then remove the live block. When realloc fails, p is
      // still valid and stays in the set.
      gBlocks.erase(p);
      gBlocks.insert(q);
    }
    return q;
  }
  void SetUp() override {
    gBlocks.clear();
    gReallocs = 0;
    gFailGrowth = gFailFirst = false;
    NyScanSetBlockAllocator(&allocate, &reallocate);
  }
  void TearDown() override {
    // The null pair takes the test's allocators out again, so later scans no longer use them; the
    // loader-heap test below depends on that.
    NyScanSetBlockAllocator(nullptr, nullptr);
    // The scanner leaves its blocks to the caller, so they are freed here and the tests need not
    // do it.
    for (void* p : gBlocks) std::free(p);
    gBlocks.clear();
  }
};

TEST_F(ScanAllocation, TextsGrowAsTheyFill) {
  const std::string long1(1000, 'q');
  char* s = nullptr;
  char* t = nullptr;
  EXPECT_EQ(NySscanf((long1 + " ab").c_str(), "%as %a[a-z]", &s, &t), 2);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(s), long1);
  EXPECT_STREQ(t, "ab");
  // 1000 letters and the terminator need 1001 places, which 800 does not hold and 1600 does. The
  // "ab" fits in its first block and adds no request.
  EXPECT_EQ(gReallocs, 4);  // 100 -> 200 -> 400 -> 800 -> 1600
  EXPECT_EQ(gBlocks.size(), 2u);
}

TEST_F(ScanAllocation, ABlockThatCannotGrowIsLeftTerminated) {
  gFailGrowth = true;
  char* s = nullptr;
  int32_t a = -7;
  EXPECT_EQ(NySscanf((std::string(150, 'x') + " 5").c_str(), "%as %d", &s, &a), 1);  // counted, then the end
  ASSERT_NE(s, nullptr);
  // The first block holds 100 characters, so 99 letters fit beside the terminator and the other 51
  // are not stored.
  EXPECT_EQ(std::string(s), std::string(99, 'x'));
  EXPECT_EQ(gReallocs, 2);  // twice the capacity, then one byte more
  EXPECT_EQ(a, -7);

  uint32_t* w = nullptr;
  // The wide form keeps the same bound, counted in characters and not in bytes: 99 and a zero.
  EXPECT_EQ(NySscanf(std::string(120, 'y').c_str(), "%als", &w), 1);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(w[i], uint32_t('y')) << i;
  EXPECT_EQ(w[99], 0u);
}

TEST_F(ScanAllocation, AFailedFirstBlockEndsTheCall) {
  gFailFirst = true;
  char* s = nullptr;
  EXPECT_EQ(NySscanf("abc", "%as", &s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(NySscanf("abc", "%a[a-z]", &s), 0);
  EXPECT_EQ(s, nullptr);
}

// The hook has no function to free a block, so a block requested before the first match could not
// be handed back. The empty set at the end proves that none was requested.
TEST_F(ScanAllocation, NothingIsAllocatedWhenNothingMatches) {
  char* s = nullptr;
  EXPECT_EQ(NySscanf("123", "%a[a-z]", &s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(NySscanf("", "%as", &s), 0);
  EXPECT_EQ(NySscanf("abc", "%*as"), 0);  // suppressed: no argument, no block
  EXPECT_TRUE(gBlocks.empty());
}

TEST(ScanAllocationLoaderHeap, BlocksComeFromTheLoaderHeap) {
  // The heap must be up before the scan asks it for a block, and the text must go back to it
  // before the heap is finalised. With 300 letters the block also has to grow.
  ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
  char* s = nullptr;
  const std::string text(300, 'k');
  EXPECT_EQ(NySscanf(text.c_str(), "%as", &s), 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), text);
  qmoFreeLoader(s);
  qmoMemoryFinalise();
}

// ---- UTF-8 and 32-bit characters --------------------------------------------------------

std::u32string wide(const uint32_t* w) {
  // Reads up to a zero, so it suits only the conversions that store one; "%lc" and "%C" results
  // are compared slot by slot.
  std::u32string s;
  while (*w != 0) s.push_back(char32_t(*w++));
  return s;
}

TEST(ScanWide, Utf8Table) {
  uint32_t w[16];
  // Refilling before a case hides what the last one left, and the pattern makes a missing
  // terminator or an untouched slot show up.
  auto fill = [&w] { std::fill(std::begin(w), std::end(w), 0xEEEEEEEEu); };

  fill();
  EXPECT_EQ(NySscanf("h\xc3\xa9llo w", "%ls", w), 1);
  EXPECT_EQ(wide(w), U"h\u00e9llo");

  fill();
  EXPECT_EQ(NySscanf("\xe2\x82\xac", "%lc", w), 1);
  EXPECT_EQ(w[0], 0x20ACu);
  EXPECT_EQ(w[1], 0xEEEEEEEEu);  // no terminator

  fill();
  // The width counts characters, not bytes: three characters come from six bytes here. The literal
  // is split because "ab" would otherwise be read as more digits of the \x80 escape.
  EXPECT_EQ(NySscanf("\xf0\x9f\x98\x80" "ab", "%3C", w), 1);
  EXPECT_EQ(w[0], 0x1F600u);
  EXPECT_EQ(w[1], uint32_t('a'));
  EXPECT_EQ(w[2], uint32_t('b'));

  fill();
  // The payload bits are joined six at a time: 0xF8 0x88 and three 0x80 give 8 << 18 = 0x200000,
  // and 0xFC 0x84 and four 0x80 give 4 << 24 = 0x4000000.
  EXPECT_EQ(NySscanf("\xf8\x88\x80\x80\x80\xfc\x84\x80\x80\x80\x80", "%2lc", w), 1);  // 5- and 6-byte forms
  EXPECT_EQ(w[0], 0x200000u);
  EXPECT_EQ(w[1], 0x4000000u);

  fill();
  char rest[8] = "-";
  EXPECT_EQ(NySscanf("ab\xe2\x82\xac" "cd", "%l[a-z]%s", w, rest), 2);  // above 255: ends, not given back
  EXPECT_EQ(wide(w), U"ab");
  EXPECT_STREQ(rest, "cd");

  fill();
  EXPECT_EQ(NySscanf("ab,cd", "%l[a-z]%s", w, rest), 2);  // below 128: given back
  EXPECT_EQ(wide(w), U"ab");
  EXPECT_STREQ(rest, ",cd");

  fill();
  // The narrow "%[a-c]" on "d" returns 0 in the first table, so the two forms differ here and
  // callers of the wide one must look at the text, not the count.
  EXPECT_EQ(NySscanf("12", "%l[a-z]", w), 1);  // counts with nothing matched
  EXPECT_EQ(w[0], 0u);

  fill();
  // The two texts share w: the first may use slots 0 to 7, the second starts at 8.
  EXPECT_EQ(NySscanf("abc def", "%2S%S", w, w + 8), 2);
  EXPECT_EQ(wide(w), U"ab");
  EXPECT_EQ(wide(w + 8), U"c");

  int32_t n = -1;
  EXPECT_EQ(NySscanf("ab\ncd", "%ls%n", w, &n), 1);  // whitespace given back as a space
  EXPECT_EQ(n, 2);

  fill();
  EXPECT_EQ(NySscanf("\xe4\xb8\x80\xe2\x80\xa0", "%ls", w), 1);  // U+4E00, U+2020: 0x2020 is no space
  EXPECT_EQ(wide(w), U"\u4e00\u2020");
}

TEST(ScanWide, BadSequencesEndTheCall) {
  uint32_t w[8];
  int32_t a = -7;
  EXPECT_EQ(NySscanf("\x80" "abc", "%ls", w), 0);
  EXPECT_EQ(NySscanf("\xfe", "%lc", w), 0);
  EXPECT_EQ(NySscanf("\xff", "%lc", w), 0);
  EXPECT_EQ(NySscanf("a\xc3", "%ls", w), 0);  // the input ends inside a sequence
  EXPECT_EQ(NySscanf("\xc3(", "%lc", w), 0);  // a bad continuation
  EXPECT_EQ(NySscanf("", "%lc", w), 0);
  EXPECT_EQ(NySscanf("", "%l[a]", w), 0);
  // A bad sequence ends the call but keeps the count of the conversions before it.
  EXPECT_EQ(NySscanf("5 \x80", "%d %ls", &a, w), 1);
  EXPECT_EQ(NySscanf("ab", "%l[a", w), 0);
}

// ---- Sources of kinds 2 and 3 -------------------------------------------------------------

TEST(ScanSources, BoundedSourceEndsAtItsLimitAndReadsZeroBytes) {
  // There is no terminator, so only the limit of 3 stops the number, which is why it reads 123 and
  // not 12345.
  char text[] = {'1', '2', '3', '4', '5'};
  InternalFile f{text, 3, 0, nullptr, INTERNAL_FILE_BOUNDED, -1};
  int32_t a = 0;
  EXPECT_EQ(scanFrom(&f, "%d", &a), 1);
  EXPECT_EQ(a, 123);
  EXPECT_EQ(f.position, 3u);

  char withZero[] = {'a', 0, 'b'};
  f = InternalFile{withZero, 3, 0, nullptr, INTERNAL_FILE_BOUNDED, -1};
  char out[4] = {};
  EXPECT_EQ(scanFrom(&f, "%3c", out), 1);
  // The length is given because a plain construction from out would stop at the zero byte in the
  // middle.
  EXPECT_EQ(std::string(out, 3), std::string("a\0b", 3));
}

TEST(ScanSources, RuntimeFileSourceReadsOneByteAtATimeAndHandsOneBack) {
  char text[] = "key = 42  next";
  qmoFile* file = qmoFileOpenFromMemory(text, int64_t(std::strlen(text)));
  ASSERT_NE(file, nullptr);
  InternalFile f{nullptr, 0, 0, file, INTERNAL_FILE_RUNTIME, -1};
  char key[16];
  int32_t v = 0;
  EXPECT_EQ(scanFrom(&f, "%15s = %d ", key, &v), 2);
  EXPECT_STREQ(key, "key");
  EXPECT_EQ(v, 42);
  // "key = 42" is 8 bytes and two blanks follow, so the n at offset 10 had to be read to see that
  // the blanks were over.
  EXPECT_EQ(qmoFileTell(file), 10);  // the byte after the blanks was handed back: at "next"
  EXPECT_EQ(f.pushback, -1);

  EXPECT_EQ(scanFrom(&f, "%15s ", key), 1);
  EXPECT_STREQ(key, "next");
  EXPECT_EQ(qmoFileTell(file), 14);  // the input ended: nothing to hand back
  // The scan does not close the file it reads from, so that is left to whoever opened it.
  EXPECT_EQ(qmoFileClose(file), QMO_SUCCESS);
}

TEST(ScanSources, AFileSourceThatIsNotOpenIsEmpty) {
  // The handle did not come from an open call. The scan has to treat it as an empty source and
  // leave a alone.
  InternalFile f{nullptr, 0, 0, reinterpret_cast<qmoFile*>(uintptr_t(1001)), INTERNAL_FILE_RUNTIME, -1};
  int32_t a = -7;
  EXPECT_EQ(scanFrom(&f, "%d ", &a), 0);
  EXPECT_EQ(a, -7);
  // A null source, a null input and a null format each count as nothing converted.
  EXPECT_EQ(scanFrom(nullptr, "%d", &a), 0);
  EXPECT_EQ(NySscanf(nullptr, "%d", &a), 0);
  EXPECT_EQ(NySscanf("5", nullptr), 0);
}

}  // namespace
