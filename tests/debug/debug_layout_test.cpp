// Breaking the printer's text into lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/debug/debug.h"

namespace {

TEST(TextLayout, LinesBreakAtSpacesOrAreCut) {
  const struct {
    const char* text;
    int32_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"hello world", 8, {"hello", "world"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"", 8, {""}},
      {"abc\n", 8, {"abc", ""}},
      {"a\n\nb", 8, {"a", "", "b"}},
      {"   lead", 8, {"lead"}},
      {"abcdefgh ij", 8, {"abcdefgh", "ij"}},
      // The part after the space would be 6 = 8 - 8/4 characters or more: cut instead.
      {"a bcdefghij", 8, {"a bcdefg", "hij"}},
      {"ab cdefghij", 8, {"ab cdefg", "hij"}},
      {"abc defghij", 8, {"abc", "defghij"}},
      // The break is the last space: earlier ones stay in the line.
      {"x  yyyyyyyyy", 4, {"x ", "yyyy", "yyyy", "y"}},
      {"one two three four", 9, {"one two", "three", "four"}},
      {"tail   ", 4, {"tail", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountLines(c.text, c.width), int32_t(c.lines.size())) << c.text;
    for (size_t n = 0; n < c.lines.size(); ++n) {
      std::string out(size_t(c.width) + 1, '#');
      DebugPrintGetLine(c.text, int32_t(n), out.data(), c.width);
      EXPECT_EQ(std::string(out.c_str()), c.lines[n]) << c.text << " line " << n;
    }
    // Past the last line the output is left as it was.
    std::string untouched(size_t(c.width) + 1, '#');
    DebugPrintGetLine(c.text, int32_t(c.lines.size()), untouched.data(), c.width);
    EXPECT_EQ(untouched, std::string(size_t(c.width) + 1, '#')) << c.text;
  }
}

TEST(TextLayout, DegenerateArguments) {
  EXPECT_EQ(CountLines(nullptr, 8), 0);
  // A width below one still walks the text to its end.
  EXPECT_EQ(CountLines("abc", 0), 3);
  EXPECT_EQ(CountLines("abc", -4), 3);
  char out[4] = "old";
  DebugPrintGetLine(nullptr, 0, out, 3);
  DebugPrintGetLine("abc", 0, out, 0);
  DebugPrintGetLine("abc", -1, out, 3);
  EXPECT_STREQ(out, "old");
}

}  // namespace
