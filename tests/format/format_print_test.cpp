// The formatting engine, its edge cases and its hardening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "core/format/format.h"
#include "core/file/file.h"
#include "tests/format/format_test_buffers.h"
#include "tests/support/runtime_fixture.h"

namespace {

using quillon::test::EdgeBuffer;
using quillon::test::GuardedBuffer;

// One row: the expected bytes (zero bytes included) and a call of NySprintf into a
// buffer; the result must be the count of bytes before the terminator.
struct Row {
  std::string expected;
  const char* call;
  std::function<int32_t(char*)> run;
};

// The length comes from sizeof, so expected must be a string literal: zero bytes inside it are
// kept, while a pointer would give the wrong length. The lambda copies the locals it uses, and the
// stringized arguments name the row when it fails.
#define ROW(expected, ...) \
  Row { std::string(expected, sizeof(expected) - 1), #__VA_ARGS__, [=](char* b) { return NySprintf(b, __VA_ARGS__); } }

std::string sprintfRow(const Row& r, int32_t* result) {
  // NySprintf is told no size, so a row's text and terminator must fit in these 256 bytes.
  std::vector<char> buf(256, '\x7f');
  *result = r.run(buf.data());
  // The returned count sets the length, not the first zero byte, so an embedded zero is compared
  // too. A negative result becomes an empty string instead of a huge size.
  return std::string(buf.data(), size_t(*result >= 0 ? *result : 0));
}

void checkTable(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    int32_t n = 0;
    const std::string out = sprintfRow(r, &n);
    // Count and bytes are checked separately and without stopping, so one run shows each row that
    // fails.
    EXPECT_EQ(n, int32_t(r.expected.size())) << r.call;
    EXPECT_EQ(out, r.expected) << r.call;
  }
}

// The third unit shows how wide text is narrowed: the tables expect 0x1234 to print as '4', which
// is its low byte 0x34.
const uint16_t kWide[] = {'w', 'i', 0x1234, 'e', 0};

// ---- Edge cases ------------------------------------------------------------

TEST(FormatPart, SnprintfTruncationTable) {
  struct Case {
    uint64_t size;
    const char* text;
    const char* stored;
    // The count stored, not the length the whole text would need: "abcdef" in 4 bytes gives 3,
    // where C's snprintf returns 6.
    int32_t result;
  };
  const Case cases[] = {{4, "abcdef", "abc", 3}, {10, "abc", "abc", 3}, {3, "abc", "ab", 2}};
  for (const Case& c : cases) {
    GuardedBuffer buf(c.size);
    EXPECT_EQ(NySnprintf(buf.exact(), c.size, "%s", c.text), c.result) << c.size << c.text;
    EXPECT_STREQ(buf.exact(), c.stored);
  }
}

TEST(FormatPart, CharZeroIsStoredAndCounted) {
  char buf[8];
  // The fill separates written bytes from untouched ones: buf[0] is the converted zero, buf[1] the
  // terminator, and buf[2] must still be 'x'.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(NySprintf(buf, "%c", 0), 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 'x');
}

TEST(FormatPart, EdgeCaseTable) {
  // The value is 2^32 + 1, so its low 32 bits are 1. A conversion that prints 1 has read 32 bits,
  // and one that prints 4294967297 has read 64.
  const int64_t big = (int64_t(1) << 32) + 1;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Typed as 64 bits because %p, %e and %G print sixteen hexadecimal digits here; a plain int
  // would not match what they read.
  const uint64_t ff = 255;
  const char* null = nullptr;
  // Several rows differ from C. "%f" cuts its digits instead of rounding (3.14159 gives 3.1415)
  // and ignores width and precision. A zero fill survives a precision: "%08.3d" of 5 gives
  // 00000005, where C gives five spaces and 005. A negative "*" precision counts as 0, so "%.*s"
  // with -1 prints nothing.
  checkTable({
      ROW("1", "%ld", big),
      ROW("4294967297", "%lld", big),
      ROW("4294967297", "%Ld", big),
      ROW("4294967297", "%I64d", big),
      ROW("4294967297", "%zd", big),
      ROW("40000", "%hd", 40000),
      ROW("%hd", "%hhd", 5),
      ROW("%jd", "%jd", 5),
      ROW("%", "%5%"),
      ROW("abc%", "abc%"),
      ROW("2", "%f", 2.0),
      ROW("-0.5", "%f", -0.5),
      ROW("0.3333", "%f", 1.0 / 3.0),
      ROW("123.4560", "%f", 123.456),
      ROW("3.1415", "%f", 3.14159),
      ROW("2.5", "%8.2f", 2.5),
      ROW("0.0000", "%f", nan),
      ROW("2147483647.////", "%f", inf),
      ROW("0x00000000000000ff", "%p", ff),
      ROW("0x00000000000000ff", "%e", ff),
      ROW("0x00000000000000ff", "%G", ff),
      ROW("0x      ff", "%8p", ff),
      ROW("-0042", "%05d", -42),
      ROW("42   ", "%-5d", 42),
      ROW("+5", "%+d", 5),
      ROW(" 5", "% d", 5),
      ROW("0xff", "%#x", 255),
      ROW("0XFF", "%#X", 255),
      ROW("010", "%#o", 8),
      ROW("101", "%b", 5),
      ROW("0", "%.0d", 0),
      ROW("007", "%.3d", 7),
      ROW("00000005", "%08.3d", 5),
      ROW("<NULL>", "%s", null),
      ROW("<NULL>", "%ls", null),
      ROW("abc", "%.3s", "abcdef"),
      ROW("", "%.s", "abc"),
      ROW("", "%.*s", -1, "abc"),
      ROW("ab  ", "%-4s", "ab"),
      ROW("7   ", "%*d", -4, 7),
  });
}

TEST(FormatPart, CountConversionStoresZero) {
  char buf[32];
  // The targets start non-zero so that a stored zero can be told from no store. The last one
  // starts as all ones, which shows the width of the store: its upper half must survive.
  int32_t n32 = 77;
  int64_t n64 = 77;
  int64_t nL = -1;
  // The three count conversions add no text, so the result is the length of "abc".
  EXPECT_EQ(NySprintf(buf, "abc%n%ln%lln", &n32, &n64, &nL), 3);
  EXPECT_EQ(n32, 0);
  EXPECT_EQ(n64, 0);
  EXPECT_EQ(nL, int64_t(0xFFFFFFFF00000000ull));  // "ll" stores 32 bits of zero
  EXPECT_EQ(NySprintf(buf, "x%ny", static_cast<int32_t*>(nullptr)), 2);  // a null target is skipped
}

// ---- The rest of the language ------------------------------------------------------

TEST(FormatLanguage, IntegersTable) {
  // A 64-bit variable, because a literal -1 is an int and would not match the argument that "%llu"
  // and "%llx" read.
  const int64_t minus1 = -1;
  // An unknown conversion is copied without its flags, width and precision: "%-08.3q" gives "%q".
  // The "#" prefix counts towards the width, so "%#08x" of 255 has 2 + 6 characters, and it is
  // kept for a zero value ("0x0", "00"), unlike in C.
  checkTable({
      ROW("0", "%d", 0),
      ROW("-2147483648", "%d", INT32_MIN),
      ROW("2147483647", "%i", INT32_MAX),
      ROW("4294967295", "%u", -1),
      ROW("4294967295", "%lu", -1),
      ROW("18446744073709551615", "%llu", minus1),
      ROW("-9223372036854775808", "%lld", INT64_MIN),
      ROW("9223372036854775807", "%I64d", INT64_MAX),
      ROW("777", "%o", 0777),
      ROW("deadbeef", "%x", 0xdeadbeefu),
      ROW("DEADBEEF", "%X", 0xdeadbeefu),
      ROW("ffffffff", "%x", -1),
      ROW("ffffffffffffffff", "%llx", minus1),
      ROW("11111111", "%hb", 255),
      ROW("12", "%wd", 12),
      ROW("-12", "%hld", int64_t(-12)),
      ROW("5000000000", "%Lld", int64_t(5000000000)),
      ROW("5000000000", "%zu", size_t(5000000000)),
      ROW("5000000000", "%Zu", size_t(5000000000)),
      ROW("%zs", "%zs", 1),
      ROW("%z", "%z"),
      ROW("%I32d", "%I32d", 1),
      ROW("%y", "%y"),
      ROW("%q", "%-08.3q"),
      ROW("%", "%-+ #0"),
      ROW("%", "%12.4l"),
      ROW("  -12", "%5d", -12),
      ROW("-12  ", "%-5d", -12),
      ROW("-12  ", "%-05d", -12),
      ROW("+0012", "%+05d", 12),
      ROW(" 0012", "% 05d", 12),
      ROW("+12", "%+ d", 12),
      ROW("0x0000ff", "%#08x", 255),
      ROW("    0xff", "%#8x", 255),
      ROW("0xff    ", "%-#8x", 255),
      ROW("0x0", "%#x", 0),
      ROW("00", "%#o", 0),
      ROW("0x00ff", "%#.4x", 255),
      ROW("00042", "%05.3d", 42),
      ROW("  042", "%5.3d", 42),
      ROW("-042", "%.3d", -42),
      ROW("12", "%0d", 12),
      ROW("    5", "%*d", 5, 5),
      ROW("005", "%.*d", 3, 5),
      ROW("5", "%.*d", -3, 5),
      ROW("%d", "%%d"),
  });
}

TEST(FormatLanguage, CharactersStringsAndHexTable) {
  // For "%p" the width covers the digits but not the leading "0x": "%8p" of 255 is "0x" and then
  // eight columns. With "#" a second prefix appears inside the width, so "%#06p" gives "0x"
  // followed by "0x00ff". The text for a null string obeys precision and width like any other:
  // "%4.2s" cuts it to "<N" and pads that to four.
  checkTable({
      ROW("a", "%c", 'a'),
      ROW("    a", "%5c", 'a'),
      ROW("a    ", "%-5c", 'a'),
      ROW("A", "%c", 0x141),  // the low byte
      ROW("A", "%lc", 0x41),
      ROW("A", "%C", 0x41),
      ROW("  abc", "%5s", "abc"),
      ROW("abc", "%2s", "abc"),
      ROW("ab", "%.2s", "abc"),
      ROW("   ab", "%5.2s", "abc"),
      ROW("wi4e", "%ls", kWide),
      ROW("wi4e", "%ws", kWide),
      ROW("wi4e", "%S", kWide),
      ROW("wi", "%.2S", kWide),
      ROW("  wi4e", "%6S", kWide),
      ROW("byte", "%hS", "byte"),
      ROW("<NULL>", "%S", static_cast<const uint16_t*>(nullptr)),
      ROW("  <N", "%4.2s", static_cast<const char*>(nullptr)),
      ROW("0x0000000000000000", "%g", uint64_t(0)),
      ROW("0x0000000000000000", "%E", uint64_t(0)),
      ROW("0x1234abcd5678ef90", "%p", uint64_t(0x1234abcd5678ef90ull)),
      ROW("0xff      ", "%-8p", uint64_t(255)),
      ROW("0x000000ff", "%08p", uint64_t(255)),
      ROW("0x0x00ff", "%#06p", uint64_t(255)),
      ROW("0x00000000000000ff", "%.4p", uint64_t(255)),
      ROW("0xff", "%*p", -1, uint64_t(255)),
      ROW("0x    ff", "%*p", 6, uint64_t(255)),
  });
}

TEST(FormatLanguage, FixedPointTable) {
  // Beyond the 32-bit range the fraction shows characters next to the digits. For -2147483648.0
  // the integer part stops at 2147483647 and leaves 1; ten times that is 10, and '0' + 10 is ':'.
  // The '/' of the larger values is the character just before '0'.
  checkTable({
      ROW("0", "%f", 0.0),
      ROW("0", "%f", -0.0),
      ROW("1.25", "%f", 1.25),  // exact values print exactly (no residue turned into 1.2499)
      ROW("-1.25", "%f", -1.25),
      ROW("1.5", "%f", 1.5),
      ROW("0.75", "%f", 0.75),
      ROW("0.3333", "%f", 1.0 / 3.0),
      ROW("0.0999", "%f", 0.1 - 1e-9),
      ROW("0.0001", "%f", 0.00015),
      ROW("0.0000", "%f", 1e-9),  // digits are cut: four zeros for a small non-zero part
      ROW("1.5", "%+08.3f", 1.5),  // flags, width and precision are ignored
      ROW("2147483647.////", "%f", 1e10),  // the integer part saturates; the digits say so
      ROW("-2147483647.:", "%f", -2147483648.0),
      ROW("-2147483647.////", "%f", -std::numeric_limits<double>::infinity()),
      ROW("1.5;7", "%f;%d", 1.5, 7),
  });
}

// ---- Truncation: every size, canaries and an exact heap block for ASan ---------------

TEST(FormatTruncation, EverySizeOfEveryFormat) {
  const char* text = "The quick brown fox";
  const uint16_t wide[] = {'w', 'i', 'd', 'e', 0};
  struct Case {
    const char* name;
    // The size is a parameter so that one call can be repeated for each buffer size; the lambdas
    // take the text and the wide array by copy.
    std::function<int32_t(char*, uint64_t)> run;
  };
  const Case cases[] = {
      {"literal", [](char* b, uint64_t n) { return NySnprintf(b, n, "literal text only"); }},
      {"empty", [](char* b, uint64_t n) { return NySnprintf(b, n, ""); }},
      {"ints", [](char* b, uint64_t n) { return NySnprintf(b, n, "[%d|%5u|%-6x|%#o|%lld]", -123, 45u, 0xabc, 8, -5ll); }},
      {"padded", [](char* b, uint64_t n) { return NySnprintf(b, n, "%20d", 7); }},
      {"left", [](char* b, uint64_t n) { return NySnprintf(b, n, "%-20d|", 7); }},
      {"precision", [](char* b, uint64_t n) { return NySnprintf(b, n, "%.15d", 7); }},
      {"string", [text](char* b, uint64_t n) { return NySnprintf(b, n, "%s", text); }},
      {"string width", [text](char* b, uint64_t n) { return NySnprintf(b, n, "%30.9s|", text); }},
      {"wide", [wide](char* b, uint64_t n) { return NySnprintf(b, n, "<%ls>", wide); }},
      {"hex", [](char* b, uint64_t n) { return NySnprintf(b, n, "%p %e", uint64_t(1), uint64_t(2)); }},
      {"fixed", [](char* b, uint64_t n) { return NySnprintf(b, n, "%f %f", 3.14159, -2.5); }},
      {"memory", [](char* b, uint64_t n) {
         return NySnprintf(b, n, "Out of memory in %s allocating %zu bytes", "qmoMallocOS", size_t(100));
       }},
  };
  for (const Case& c : cases) {
    // This run supplies the reference text, so 512 must stay larger than the longest case or the
    // reference itself would be cut.
    std::vector<char> full(512, 0);
    const int32_t fullLength = c.run(full.data(), full.size());
    ASSERT_GE(fullLength, 0) << c.name;
    const std::string expected(full.data(), size_t(fullLength));
    // The range runs past the exact fit on purpose. For "%20d" the length is 20: size 20 stores 19
    // characters, size 21 is the first to hold the text and its terminator, and 22 and 23 leave
    // spare bytes.
    for (uint64_t size = 0; size <= uint64_t(fullLength) + 3; ++size) {
      GuardedBuffer buf(size);
      // Both copies have to be written before copiesAgree compares them; the same call with the
      // same size must leave the same bytes in each.
      const int32_t r1 = c.run(buf.exact(), size);
      const int32_t r2 = c.run(buf.framed(), size);
      EXPECT_TRUE(buf.canariesIntact()) << c.name << " size " << size;
      EXPECT_TRUE(buf.copiesAgree()) << c.name << " size " << size;
      EXPECT_EQ(r1, r2);
      const std::vector<unsigned char> bytes = buf.bytes();
      // A buffer of size 0 has no terminator to look at, and size - 1 below would wrap to a huge
      // value.
      if (size == 0) {
        EXPECT_EQ(r1, 0) << c.name;
        continue;
      }
      const size_t stored = std::min<size_t>(size_t(fullLength), size - 1);
      EXPECT_EQ(r1, int32_t(stored)) << c.name << " size " << size;
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + ptrdiff_t(stored)), expected.substr(0, stored))
          << c.name << " size " << size;
      EXPECT_EQ(bytes[stored], 0) << c.name << " size " << size;
      // Bytes after the terminator must keep their fill: unlike strncpy, the call may not clear
      // the rest of the buffer.
      for (size_t i = stored + 1; i < size; ++i) EXPECT_EQ(bytes[i], GuardedBuffer::kFill) << c.name << " size " << size;
    }
  }
}

TEST(FormatTruncation, SizeZeroWritesNothingAndReturnsZero) {
  GuardedBuffer buf(0);
  EXPECT_EQ(NySnprintf(buf.exact(), 0, "abc%d", 5), 0);
  EXPECT_EQ(NySnprintf(buf.framed(), 0, "abc%d", 5), 0);
  EXPECT_TRUE(buf.canariesIntact());
  // A single byte shows the boundary: with size 0 it keeps its 'z', with size 1 it receives just
  // the terminator, and the result is 0 both times.
  char one = 'z';
  EXPECT_EQ(NySnprintf(&one, 0, "%s", "x"), 0);
  EXPECT_EQ(one, 'z');
  EXPECT_EQ(NySnprintf(&one, 1, "%s", "x"), 0);
  EXPECT_EQ(one, 0);
  // With size 0 nothing is written, so even a null buffer is accepted.
  EXPECT_EQ(NySnprintf(nullptr, 0, "%s", "x"), 0);
}

// ---- Bounds: precision limits reads, widths saturate, the count is 64-bit -----------

TEST(FormatMend, PrecisionBoundsHowFarAStringIsRead) {
  EdgeBuffer bytes(5);  // "abcde" with no terminator, then an inaccessible page
  ASSERT_TRUE(bytes.ok());
  std::memcpy(bytes.data(), "abcde", 5);
  const char* s = reinterpret_cast<const char*>(bytes.data());
  char out[32];
  // The precision has to be tested before the next byte is read: after five characters, looking
  // for a terminator would touch the inaccessible page and crash the test.
  EXPECT_EQ(NySnprintf(out, sizeof out, "%.5s", s), 5);
  EXPECT_STREQ(out, "abcde");
  // The 11 is 3 for "abc", 1 for the bar, 6 for "ab" padded to its width, and 1 for the last bar.
  EXPECT_EQ(NySnprintf(out, sizeof out, "%.3s|%-6.2s|", s, s), 11);
  EXPECT_STREQ(out, "abc|ab    |");
  EXPECT_EQ(NySnprintf(out, sizeof out, "%.0s", s), 0);

  EdgeBuffer units(6);  // three 16-bit units, no zero unit
  ASSERT_TRUE(units.ok());
  const uint16_t three[] = {'x', 'y', 'z'};
  std::memcpy(units.data(), three, sizeof three);
  const auto* w = reinterpret_cast<const uint16_t*>(units.data());
  // Precision counts 16-bit units here, not bytes: 3 units use up the 6 bytes, and a fourth would
  // lie on the inaccessible page.
  EXPECT_EQ(NySnprintf(out, sizeof out, "%.3ls", w), 3);
  EXPECT_STREQ(out, "xyz");
  EXPECT_EQ(NySnprintf(out, sizeof out, "%.2S", w), 2);
  EXPECT_STREQ(out, "xy");
}

TEST(FormatMend, WidthAndPrecisionSaturate) {
  // Sixteen bytes hold 15 characters and the terminator, which is why each call below returns 15
  // however large its width.
  char out[16];
  // Digits past the 32-bit range saturate at 2147483647: the bounded sink takes what fits.
  EXPECT_EQ(NySnprintf(out, sizeof out, "%99999999999999999999d", 5), 15);
  EXPECT_EQ(std::string(out), std::string(15, ' '));
  EXPECT_EQ(NySnprintf(out, sizeof out, "%.99999999999999999999d", 5), 15);
  EXPECT_EQ(std::string(out), std::string(15, '0'));
  EXPECT_EQ(NySnprintf(out, sizeof out, "%-2147483647d|", 5), 15);
  EXPECT_EQ(std::string(out), "5" + std::string(14, ' '));
  // A negative "*" width means left alignment with its magnitude, but the magnitude of INT32_MIN
  // does not fit in 32 bits, so plain negation would overflow.
  EXPECT_EQ(NySnprintf(out, sizeof out, "%*d", INT32_MIN, 5), 15);  // left, width 2147483647
  EXPECT_EQ(std::string(out), "5" + std::string(14, ' '));
  // Width and precision are both at their maximum, so adding a sign to either in 32 bits would
  // overflow; the minus sign must still come first, followed by zeros.
  EXPECT_EQ(NySnprintf(out, sizeof out, "%+0*.*d", INT32_MAX, INT32_MAX, -5), 15);
  EXPECT_EQ(std::string(out), "-" + std::string(14, '0'));
  EXPECT_EQ(NySnprintf(out, sizeof out, "%2147483647s", "abc"), 15);
  EXPECT_EQ(NySnprintf(out, sizeof out, "%2147483647c", 'q'), 15);
  EXPECT_EQ(NySnprintf(out, sizeof out, "%2147483647p", uint64_t(1)), 15);
  EXPECT_EQ(std::string(out, 2), "0x");
}

TEST(FormatMend, ThePositionCounterIs64Bit) {
  char buf[64];
  // Sixteen below 2^32, so the 27 bytes written here, terminator included, carry the position
  // across the boundary to 2^32 + 11.
  const uint64_t start = 0xFFFFFFF0ull;
  // The cursor starts at buf although the position starts near 2^32. The limit leaves room for
  // 1000 more bytes, far beyond the 64 of buf, so the text printed here must stay short.
  InternalFile f{buf, start + 1000, start, nullptr, INTERNAL_FILE_BOUNDED, -1};
  const auto run = [&f](const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = NyVfprintf_internal(&f, format, args);
    va_end(args);
    return n;
  };
  // The result is the distance the position moved less one for the terminator: 27 - 1 = 26.
  EXPECT_EQ(run("%s-%d", "twenty characters...", 12345), 26);
  EXPECT_EQ(f.position, start + 27);  // past 2^32, not wrapped
  EXPECT_EQ(std::string(buf), "twenty characters...-12345");
}

// ---- The three sink kinds -------------------------------------------------------------

int32_t formatTo(InternalFile* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t n = NyVfprintf_internal(f, format, args);
  va_end(args);
  return n;
}

TEST(FormatSinks, StringSinkHasNoBound) {
  std::vector<char> buf(300, 'x');
  // The limit is 0 and yet 250 characters are expected, so this kind of sink must not consult it;
  // the caller has to provide enough room.
  InternalFile f{buf.data(), 0, 0, nullptr, INTERNAL_FILE_STRING, -1};
  EXPECT_EQ(formatTo(&f, "%250d", 1), 250);
  // The position and the cursor both move past the terminator, hence 251 for a result of 250.
  EXPECT_EQ(f.position, 251u);
  EXPECT_EQ(f.cursor, buf.data() + 251);
  EXPECT_EQ(buf[250], 0);
  EXPECT_EQ(buf[251], 'x');
}

TEST(FormatSinks, BoundedSinkDropsWhatDoesNotFitAndCountsTheRest) {
  char buf[4];
  InternalFile f{buf, 4, 0, nullptr, INTERNAL_FILE_BOUNDED, -1};
  // A starting value other than zero, so that the store made by %n after the sink has filled up
  // can be seen.
  int32_t n = -5;
  // Formatting goes on to the end, taking its arguments: %n still gets its zero.
  EXPECT_EQ(formatTo(&f, "abcdef%d%n", 7, &n), 3);  // position 4 - 0 - 1
  EXPECT_EQ(n, 0);
  // The position stops at the limit instead of counting dropped characters, so the result cannot
  // reveal how long the whole text would have been.
  EXPECT_EQ(f.position, 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");  // the engine itself leaves no terminator
}

// A runtime file on a drive of its own folder.
class FormatFileSink : public quillon::test::DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    // The file module must be running before qmoFileOpen is used, and the base class has to set up
    // the device first.
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_FILE), QMO_SUCCESS);
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/quillon-format-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // The folder goes last, after the base class has shut down, in the reverse of the order in
    // SetUp.
    DeviceFixture::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(FormatFileSink, RuntimeFileSinkWritesNonZeroBytes) {
  const std::string path = "raw://" + dir_ + "/sink.txt";
  qmoFile* file = qmoFileOpen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(qmoFileWrite("pre", 1, 3, file), 3u);
  // This kind writes through the file handle, so the cursor, limit and position can stay empty.
  InternalFile f{nullptr, 0, 0, file, INTERNAL_FILE_RUNTIME, -1};
  // The format yields eight characters, but the zero from %c is neither written nor counted: 'a',
  // 'b' and five columns make 7.
  EXPECT_EQ(formatTo(&f, "a%cb%5d", 0, 42), 7);
  EXPECT_EQ(f.position, 0u);
  ASSERT_EQ(qmoFileSeek(file, 0, 0), QMO_SUCCESS);
  char back[32] = {};
  // Asking for 32 bytes and getting 10, the 3 of "pre" and the 7 formatted ones, proves that no
  // terminator reached the file.
  EXPECT_EQ(qmoFileRead(back, 1, sizeof back, file), 10u);
  EXPECT_EQ(std::string(back, 10), "preab   42");
  ASSERT_EQ(qmoFileClose(file), QMO_SUCCESS);
  // A handle that is not open takes nothing and counts nothing.
  InternalFile closed{nullptr, 0, 0, file, INTERNAL_FILE_RUNTIME, -1};
  EXPECT_EQ(formatTo(&closed, "text %d", 1), 0);
}

TEST(FormatFronts, NullArgumentsAreHarmless) {
  EXPECT_EQ(NySprintf(nullptr, "x"), 0);
  // Filled with text so that the next check can see a null format still terminate the buffer at
  // its first byte.
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(NySprintf(buf, nullptr), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(NySnprintf(buf, sizeof buf, nullptr), 0);
  EXPECT_EQ(formatTo(nullptr, "x"), 0);
}

}  // namespace
