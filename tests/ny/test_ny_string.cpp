// The string functions, NyStrlcpy and NyStrlcat.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/ny/ny.h"
#include "tests/ny/ny_test_buffers.h"

namespace {

using quillon::test::CanaryBuffer;
using quillon::test::EdgeBuffer;

TEST(NyStrlen, Table) {
  struct Case {
    const char* s;
    uint64_t len;
  };
  // Bytes of 0x80 and above count like others, so "\xff\x80" has length 2. The literal "ab\0cd"
  // goes on after its first zero byte, and the count must stop there, at 2.
  const Case cases[] = {{"", 0}, {"a", 1}, {"abc", 3}, {"\xff\x80", 2}, {"ab\0cd", 2}};
  for (const Case& c : cases) EXPECT_EQ(NyStrlen(c.s), c.len) << c.s;
  const std::string big(1000, 'q');
  EXPECT_EQ(NyStrlen(big.c_str()), 1000u);
}

TEST(NyStrnlen, Table) {
  struct Case {
    const char* s;
    uint64_t max;
    uint64_t len;
  };
  // The result is the smaller of the string length and max: "abc" gives 2 for max 2 and 3 for max
  // 100. With max 0 the answer is 0 whatever the string holds.
  const Case cases[] = {{"abc", 2, 2}, {"abc", 3, 3}, {"abc", 4, 3}, {"abc", 100, 3},
                        {"abc", 0, 0}, {"", 5, 0},    {"", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(NyStrnlen(c.s, c.max), c.len) << c.s << " " << c.max;
}

TEST(NyStrnlen, NeverReadsPastTheMaximum) {
  EdgeBuffer buf(5, 'z');  // no terminator, the next byte faults
  // ASSERT rather than EXPECT: the test ends here when ok() is false, before data() is used.
  ASSERT_TRUE(buf.ok());
  EXPECT_EQ(NyStrnlen(buf.data(), 5), 5u);
  EXPECT_EQ(NyStrnlen(buf.data(), 3), 3u);
}

TEST(NyWcslen, Table) {
  const uint16_t empty[] = {0};
  // The element 0x100 has a zero low byte, so a scan that tested bytes instead of whole 16-bit
  // units would stop early, at 2. The 'x' behind the terminator must not be counted.
  const uint16_t three[] = {'a', 0xFFFF, 0x100, 0, 'x'};
  EXPECT_EQ(NyWcslen(empty), 0u);
  EXPECT_EQ(NyWcslen(three), 3u);
}

TEST(NyStrcpy, CopiesWithTerminator) {
  for (const std::string& s : {std::string(), std::string("a"), std::string("hello"), std::string(100, 'k')}) {
    // Exactly the string plus its terminator, so one byte written too many lands on a canary. The
    // empty string gets a buffer of 1.
    CanaryBuffer buf(s.size() + 1);
    NyStrcpy(buf.data(), s.c_str());
    EXPECT_EQ(buf.str(), s);
    EXPECT_EQ(buf.bytes()[s.size()], 0);
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyStrncpy, Table) {
  struct Case {
    const char* src;
    uint64_t count;
    // Where this is larger than count, the spare bytes must keep the buffer's 0xEE fill, which
    // shows that the copy stopped at count.
    size_t bufSize;
    std::string expected;  // all bytes of the buffer
  };
  const Case cases[] = {
      {"ab", 5, 5, std::string("ab\0\0\0", 5)},            // zero-filled to count
      {"abc", 3, 4, std::string("abc\xEE", 4)},            // no terminator
      {"abcdef", 3, 4, std::string("abc\xEE", 4)},         // source longer than count
      {"", 3, 4, std::string("\0\0\0\xEE", 4)},
      {"abc", 0, 2, std::string("\xEE\xEE", 2)},           // count 0 writes nothing
      {"abc", 4, 4, std::string("abc\0", 4)},
  };
  for (const Case& c : cases) {
    CanaryBuffer buf(c.bufSize);
    NyStrncpy(buf.data(), c.src, c.count);
    // Compared by length and not as C strings, so that zero bytes, a missing terminator and
    // untouched 0xEE bytes all take part.
    EXPECT_EQ(std::string(buf.data(), c.bufSize), c.expected) << c.src << " " << c.count;
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyStrcat, AppendsAfterTheString) {
  struct Case {
    const char* dst;
    const char* src;
    const char* expected;
  };
  const Case cases[] = {{"ab", "cd", "abcd"}, {"", "x", "x"}, {"x", "", "x"}, {"", "", ""}};
  for (const Case& c : cases) {
    // Sized from the joined text, not from dst: "ab" and "cd" get 4 + 1 = 5 bytes, which leaves no
    // slack for an overrun.
    CanaryBuffer buf(std::strlen(c.expected) + 1, c.dst);
    NyStrcat(buf.data(), c.src);
    EXPECT_EQ(buf.str(), c.expected);
    EXPECT_TRUE(buf.terminated());
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyStrchr, Table) {
  struct Case {
    const char* s;
    int32_t c;
    ptrdiff_t index;  // -1 for null
  };
  // Searching for 0 gives null, unlike the standard strchr, which returns the terminator's
  // address. The wanted value is compared at full width: 'a' + 256 must not be cut down to 'a',
  // and the byte 0xE9 matches 233 but not -23.
  const Case cases[] = {
      {"a/b/c", '/', 1}, {"abc", 'a', 0}, {"abc", 'c', 2},  {"abc", 'x', -1}, {"abc", 0, -1},
      {"", 0, -1},       {"", 'a', -1},   {"a\xe9", 0xE9, 1}, {"a\xe9", -23, -1},  // bytes are unsigned
      {"abc", 'a' + 256, -1}, {"abc", -1, -1},
  };
  for (const Case& c : cases) {
    const char* r = NyStrchr(c.s, c.c);
    if (c.index < 0) {
      EXPECT_EQ(r, nullptr) << c.s << " " << c.c;
    } else {
      // EXPECT_EQ on two char pointers compares addresses, not text, so this checks the exact
      // position of the match.
      EXPECT_EQ(r, c.s + c.index) << c.s << " " << c.c;
    }
  }
}

TEST(NyStrrchr, Table) {
  struct Case {
    const char* s;
    int32_t c;
    ptrdiff_t index;
  };
  // The last match counts: "a/b/c" gives 3, where NyStrchr gives 1. Searching for 0 is null here
  // too, and values above 255 match no byte.
  const Case cases[] = {
      {"a/b/c", '/', 3}, {"abca", 'a', 3}, {"abc", 'x', -1}, {"abc", 0, -1}, {"", 0, -1},
      {"\xe9x\xe9y", 0xE9, 2}, {"abc", 'c' + 256, -1},
  };
  for (const Case& c : cases) {
    const char* r = NyStrrchr(c.s, c.c);
    if (c.index < 0) {
      EXPECT_EQ(r, nullptr) << c.s << " " << c.c;
    } else {
      EXPECT_EQ(r, c.s + c.index) << c.s << " " << c.c;
    }
  }
}

TEST(NyStrstr, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    ptrdiff_t index;
  };
  // In "aaab" the attempt at index 0 matches two letters and fails on the third; the search must
  // resume at index 1, not behind the matched part, to find "aab". "bcx" fails at index 1 and
  // again at 4, where the text ends in mid-pattern.
  const Case cases[] = {
      {"", "", -1},          // an empty text gives null, even for an empty pattern
      {"", "a", -1},
      {"abc", "", 0},        // an empty pattern gives the text
      {"abcabc", "ca", 2},
      {"abcabc", "abc", 0},
      {"abcabc", "bcx", -1},
      {"aaab", "aab", 1},
      {"ab", "abc", -1},     // pattern longer than the text
      {"rom://x", "://", 3},
      {"xyz", "z", 2},
  };
  for (const Case& c : cases) {
    const char* r = NyStrstr(c.text, c.pattern);
    if (c.index < 0) {
      EXPECT_EQ(r, nullptr) << c.text << " / " << c.pattern;
    } else {
      EXPECT_EQ(r, c.text + c.index) << c.text << " / " << c.pattern;
    }
  }
}

struct CmpCase {
  const char* a;
  const char* b;
  // The byte limit for the two bounded comparisons. The tables for NyStrcmp and NyStrcmpi leave it
  // 0 and do not read it.
  uint64_t n;
  bool equal;
};

TEST(NyStrcmp, Table) {
  const CmpCase cases[] = {
      {"abc", "abc", 0, true}, {"ab", "abc", 0, false}, {"abc", "ab", 0, false}, {"abd", "abc", 0, false},
      {"", "", 0, true},       {"", "a", 0, false},     {"Key", "KEY", 0, false}, {"\xe9", "\x01", 0, false},
  };
  for (const CmpCase& c : cases) EXPECT_EQ(NyStrcmp(c.a, c.b) == 0, c.equal) << c.a << " " << c.b;
  // The sign is not part of the contract, but it follows unsigned bytes.
  EXPECT_GT(NyStrcmp("\xe9", "a"), 0);
}

TEST(NyStrncmp, Table) {
  // A limit of 0 makes any two strings equal. "ab" and "abc" agree for 2 bytes, but at 3 the
  // terminator is compared with 'c' and differs. With a limit of 10 the comparison ends at the
  // common terminator.
  const CmpCase cases[] = {
      {"abc", "abd", 2, true}, {"abc", "abd", 3, false}, {"abc", "xyz", 0, true}, {"ab", "ab", 10, true},
      {"ab", "abc", 2, true},  {"ab", "abc", 3, false},  {"", "", 5, true},       {"a", "b", 1, false},
  };
  for (const CmpCase& c : cases) EXPECT_EQ(NyStrncmp(c.a, c.b, c.n) == 0, c.equal) << c.a << " " << c.b << " " << c.n;
}

TEST(NyStrcmpi, Table) {
  // '@' and '`', '[' and '{', and 0xC9 and 0xE9 each differ by 0x20, just as upper and lower case
  // letters do. Folding by that bit without a check for the letter range would wrongly make them
  // equal.
  const CmpCase cases[] = {
      {"Key", "KEY", 0, true},    {"key", "KEY", 0, true},   {"abc", "abd", 0, false}, {"ab", "AB", 0, true},
      {"ab", "ABC", 0, false},    {"@", "`", 0, false},      {"[", "{", 0, false},     // neighbours of the letters
      {"\xe9", "\xc9", 0, false},  // bytes of 128 and above are not folded
      {"", "", 0, true},
  };
  for (const CmpCase& c : cases) EXPECT_EQ(NyStrcmpi(c.a, c.b) == 0, c.equal) << c.a << " " << c.b;
}

TEST(NyStrncmpi, Table) {
  // The limit and the folding work together: "true" equals "TRUEX" for 4 bytes, while the fifth
  // compares the terminator with 'X'.
  const CmpCase cases[] = {
      {"true", "TRUEX", 4, true},  {"true", "TRUEX", 5, false}, {"abc", "ABD", 2, true}, {"abc", "ABD", 3, false},
      {"x", "Y", 0, true},         {"Ab", "aB", 99, true},      {"\xe9", "\xc9", 1, false},
  };
  for (const CmpCase& c : cases) EXPECT_EQ(NyStrncmpi(c.a, c.b, c.n) == 0, c.equal) << c.a << " " << c.b << " " << c.n;
}

TEST(NyCase, OnlyTheAsciiLettersChange) {
  // The range runs beyond a byte on both sides, so that a value such as 'a' + 256 = 353 is seen to
  // come back unchanged instead of being reduced to a letter.
  for (int32_t c = -300; c <= 600; ++c) {
    const int32_t up = (c >= 'a' && c <= 'z') ? c - 32 : c;
    const int32_t low = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    ASSERT_EQ(NyToupper(c), up) << c;
    ASSERT_EQ(NyTolower(c), low) << c;
  }
  EXPECT_EQ(NyToupper(INT32_MIN), INT32_MIN);
  EXPECT_EQ(NyTolower(INT32_MAX), INT32_MAX);
}

// ---- NyStrlcpy -------------------------------------------------------------------

TEST(NyStrlcpy, Table) {
  struct Case {
    const char* src;
    uint64_t size;
    const char* expected;
    // The full length of src, however much was copied. A result of size or more therefore means
    // truncation: "hello" with size 3 stores "he" and returns 5.
    uint64_t result;
  };
  // At most size - 1 characters are stored, then the terminator. Size 20 copies 19 and size 17
  // copies 16, so one long copy is a multiple of eight bytes and the other is not.
  const Case cases[] = {
      {"hello", 3, "he", 5},
      {"hello", 6, "hello", 5},
      {"hello", 100, "hello", 5},
      {"hello", 1, "", 5},
      {"", 4, "", 0},
      {"abcdefghijklmnopqrstuvwxyz0123456789", 20, "abcdefghijklmnopqrs", 36},  // word-copy lengths
      {"abcdefghijklmnopqrstuvwxyz0123456789", 17, "abcdefghijklmnop", 36},
  };
  for (const Case& c : cases) {
    CanaryBuffer buf(c.size);
    EXPECT_EQ(NyStrlcpy(buf.data(), c.src, c.size), c.result) << c.src << " " << c.size;
    EXPECT_EQ(buf.str(), c.expected);
    EXPECT_TRUE(buf.terminated());
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyStrlcpy, SizeZeroWritesNothing) {
  // This buffer has no bytes of its own, so a stray terminator would hit a canary. The four-byte
  // buffer below covers the case where the bytes exist but size still forbids touching them.
  CanaryBuffer buf(0);
  EXPECT_EQ(NyStrlcpy(buf.data(), "hello", 0), 5u);
  EXPECT_TRUE(buf.canariesIntact());
  CanaryBuffer four(4);
  const auto before = four.snapshot();
  EXPECT_EQ(NyStrlcpy(four.data(), "hello", 0), 5u);
  EXPECT_EQ(four.snapshot(), before);
}

TEST(NyStrlcpy, NeverWritesPastSize) {
  // The sizes pass through the source length: up to 64 the copy is cut, 65 is the exact fit, and
  // 66 to 70 leave spare room. Size 10, for instance, must give 9 characters.
  for (uint64_t size = 1; size <= 70; ++size) {
    EdgeBuffer buf(size);
    ASSERT_TRUE(buf.ok());
    const std::string src(64, 'm');
    EXPECT_EQ(NyStrlcpy(buf.data(), src.c_str(), size), 64u);
    EXPECT_EQ(std::string(buf.data()), src.substr(0, std::min<uint64_t>(64, size - 1)));
  }
}

// ---- NyStrlcat -------------------------------------------------------------------

TEST(NyStrlcat, Table) {
  struct Case {
    const char* dst;
    const char* src;
    uint64_t size;
    const char* expected;
    // The old length of dst plus the length of src, even when the text is cut: "ab" and "cdef" in
    // 4 bytes give 2 + 4 = 6.
    uint64_t result;
  };
  // The size is that of the whole destination, not of the free part. With "ab" in 4 bytes, 4 - 2 -
  // 1 = 1 character of src fits.
  const Case cases[] = {
      {"ab", "c", 3, "ab", 3},   // no room: nothing written
      {"ab", "c", 4, "abc", 3},
      {"ab", "cdef", 4, "abc", 6},
      {"ab", "cdef", 10, "abcdef", 6},
      {"", "xyz", 2, "x", 3},
      {"", "", 1, "", 0},
      {"abc", "", 4, "abc", 3},
      {"a", "bc", 2, "a", 3},
  };
  for (const Case& c : cases) {
    CanaryBuffer buf(c.size, c.dst);
    EXPECT_EQ(NyStrlcat(buf.data(), c.src, c.size), c.result) << c.dst << " + " << c.src << " size " << c.size;
    EXPECT_EQ(buf.str(), c.expected) << c.dst << " + " << c.src << " size " << c.size;
    EXPECT_TRUE(buf.terminated());
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyStrlcat, NoRoomLeavesEveryByteUnchanged) {
  CanaryBuffer buf(3, "ab");
  const auto before = buf.snapshot();
  EXPECT_EQ(NyStrlcat(buf.data(), "c", 3), 3u);
  EXPECT_EQ(buf.snapshot(), before);
}

// Mend: size 0 writes nothing (and reads nothing of the destination).
TEST(NyStrlcat, SizeZeroWritesNothing) {
  CanaryBuffer buf(0);
  EXPECT_EQ(NyStrlcat(buf.data(), "hello", 0), 5u);
  EXPECT_TRUE(buf.canariesIntact());
  EdgeBuffer edge(0);
  ASSERT_TRUE(edge.ok());
  EXPECT_EQ(NyStrlcat(edge.data(), "abc", 0), 3u);  // a read of dst[0] would fault
}

// Mend: the destination is measured with a bounded length; without a terminator
// inside size nothing is written and size + strlen(src) is returned.
TEST(NyStrlcat, UnterminatedDestinationIsNeverReadPastSize) {
  for (uint64_t size : {1u, 2u, 7u, 64u}) {
    EdgeBuffer buf(size, 'd');  // no terminator; the next byte faults
    ASSERT_TRUE(buf.ok());
    EXPECT_EQ(NyStrlcat(buf.data(), "tail", size), size + 4);
    // The buffer holds no terminator, so its contents are compared over the full size instead of
    // as a C string.
    EXPECT_EQ(buf.contents(), std::string(size, 'd'));
  }
}

TEST(NyStrlcat, ExactSizeDestinationNeverWrittenPast) {
  for (uint64_t size = 1; size <= 40; ++size) {
    // dlen stays below size, so the terminator always fits inside the buffer. The last round, dlen
    // = size - 1, is the full destination to which nothing can be added.
    for (uint64_t dlen = 0; dlen < size; ++dlen) {
      EdgeBuffer buf(size, 'u');
      ASSERT_TRUE(buf.ok());
      std::memset(buf.data(), 'a', dlen);
      // The bytes behind this terminator are still 'u'. If the append left out its own terminator,
      // the string read back would run on into them or off the end of the buffer.
      buf.data()[dlen] = '\0';
      const std::string src(30, 's');
      EXPECT_EQ(NyStrlcat(buf.data(), src.c_str(), size), dlen + 30);
      std::string expected(dlen, 'a');
      // Size 10 with dlen 4 leaves room for 10 - 1 - 4 = 5 characters. Where the room exceeds the
      // source, as with size 40 and dlen 5, substr stops at its 30 characters.
      if (dlen + 1 < size) expected += src.substr(0, size - 1 - dlen);
      ASSERT_EQ(std::string(buf.data()), expected) << size << " " << dlen;
    }
  }
}

}  // namespace
