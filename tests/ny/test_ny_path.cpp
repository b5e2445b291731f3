// The path helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ny/ny.h"
#include "tests/ny/ny_test_buffers.h"

namespace {

using quillon::test::CanaryBuffer;
using quillon::test::EdgeBuffer;

// ---- NyPathGetFilename -----------------------------------------------------------

TEST(NyPathGetFilename, Table) {
  // Expected names for flag 0, which cuts at the first dot of the last component, and for a
  // nonzero flag, which keeps the extension. A name that begins with a dot is therefore empty
  // under flag 0.
  struct Case {
    std::string path;
    std::string flag0;
    std::string flag1;
  };
  const std::string long300(300, 'n');
  const std::string long255(255, 'n');
  // In the last row the 255-character limit falls inside the extension: 254 letters and the dot
  // fit, and "ext" is lost.
  const Case cases[] = {
      {"dir/archive.tar.gz", "archive", "archive.tar.gz"},
      {"dir\\name.txt", "name", "name.txt"},
      {".profile", "", ".profile"},
      {"dir/", "", ""},
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"a/b\\c.d/e", "e", "e"},            // the dot of an earlier component does not count
      {"rom://x/y.z", "y", "y.z"},
      {"dir/" + long300, long255, long255},  // at most 255 characters
      {long255 + ".ext", long255, long255},
      {std::string(254, 'n') + ".ext", std::string(254, 'n'), std::string(254, 'n') + "."},
  };
  for (const Case& c : cases) {
    // 7 stands for any nonzero flag and must act like 1.
    for (int32_t flag : {0, 1, 7}) {
      // Room for the longest result, 255 characters and the terminator.
      CanaryBuffer out(256);
      EXPECT_EQ(NyPathGetFilename(c.path.c_str(), out.data(), flag), out.data());
      EXPECT_EQ(out.str(), flag == 0 ? c.flag0 : c.flag1) << c.path << " flag " << flag;
      EXPECT_TRUE(out.terminated());
      EXPECT_TRUE(out.canariesIntact());
    }
  }
}

TEST(NyPathGetFilename, InPlace) {
  char path[] = "dir/sub/name.txt";
  // Output and input are the same buffer, so the name must move down 8 places, over "dir/sub/",
  // without being damaged on the way.
  EXPECT_EQ(NyPathGetFilename(path, path, 0), path);
  EXPECT_STREQ(path, "name");
}

// ---- NyPathGetDirname ------------------------------------------------------------

struct DirCase {
  const char* path;
  const char* result;
};
const DirCase kDirCases[] = {
    {"a/b/c", "a/b"}, {"a/b//c", "a/b"}, {"a/", "a"},  {"/a", ""},         {"//a", "/"},
    {"rom://file", "rom:"}, {"file", ""}, {"", ""},     {"a\\b\\c", "a\\b"}, {"a/\\/b", "a"},
    {"///a", "/"},    {"/", ""},          {"//", "/"},  {"a//", "a"},       {"rom://a/b", "rom://a"},
};

TEST(NyPathGetDirname, TableIntoExactBuffer) {
  for (const DirCase& c : kDirCases) {
    // Just enough for the result and its terminator, so needing any scratch space in the output
    // would break a canary.
    const uint32_t size = uint32_t(std::strlen(c.result) + 1);
    CanaryBuffer out(size);
    EXPECT_EQ(NyPathGetDirname(c.path, out.data(), size), out.data());
    EXPECT_EQ(out.str(), c.result) << c.path;
    EXPECT_TRUE(out.terminated());
    EXPECT_TRUE(out.canariesIntact()) << c.path;
  }
}

TEST(NyPathGetDirname, TableInPlace) {
  for (const DirCase& c : kDirCases) {
    const size_t size = std::strlen(c.path) + 1;
    // The path is both input and output here, in a buffer with no spare bytes.
    CanaryBuffer buf(size, c.path);
    EXPECT_EQ(NyPathGetDirname(buf.data(), buf.data(), uint32_t(size)), buf.data());
    EXPECT_EQ(buf.str(), c.result) << c.path;
    EXPECT_TRUE(buf.canariesIntact());
  }
}

// Mend: the output's size bounds every write.
TEST(NyPathGetDirname, TruncatesToOutSize) {
  const char* path = "abc/def/ghi";  // directory part "abc/def"
  // The full result needs 8 bytes. Sizes 1 to 7 must cut it, down to an empty string at 1, and
  // larger sizes must not change it.
  for (uint32_t size = 1; size <= 12; ++size) {
    CanaryBuffer out(size);
    NyPathGetDirname(path, out.data(), size);
    EXPECT_EQ(out.str(), std::string("abc/def").substr(0, size - 1)) << size;
    EXPECT_TRUE(out.terminated());
    EXPECT_TRUE(out.canariesIntact()) << size;
    // Canaries reveal only changed bytes, and only after the call, so the same call is repeated on
    // the other buffer type.
    EdgeBuffer edge(size);
    ASSERT_TRUE(edge.ok());
    NyPathGetDirname(path, edge.data(), size);
    EXPECT_EQ(std::string(edge.data()), std::string("abc/def").substr(0, size - 1));
  }
}

TEST(NyPathGetDirname, SizeZeroWritesNothing) {
  // With size 0, data() points straight at the trailing canary, so even a lone terminator would be
  // noticed.
  CanaryBuffer out(0);
  EXPECT_EQ(NyPathGetDirname("a/b/c", out.data(), 0), out.data());
  EXPECT_TRUE(out.canariesIntact());
  CanaryBuffer four(4);
  const auto before = four.snapshot();
  NyPathGetDirname("file", four.data(), 0);  // no separator: still nothing written
  EXPECT_EQ(four.snapshot(), before);
}

TEST(NyPathGetDirname, NoSeparatorWithSizeOne) {
  CanaryBuffer out(1);
  NyPathGetDirname("file", out.data(), 1);
  EXPECT_EQ(out.bytes()[0], 0);
  EXPECT_TRUE(out.canariesIntact());
}

// ---- NyPathHasDrive, NyPathStripDrive ----------------------------------------------

TEST(NyPathHasDrive, Table) {
  struct Case {
    const char* path;
    bool has;
  };
  // The three characters "://" count wherever they appear, even at the start. One slash is not
  // enough, and backslashes do not match.
  const Case cases[] = {{"rom://a", true}, {"a/b://c", true}, {"://", true}, {"rom:/a", false},
                        {"rom:a", false},  {"", false},       {"a:\\\\b", false}};
  for (const Case& c : cases) EXPECT_EQ(NyPathHasDrive(c.path), c.has) << c.path;
}

TEST(NyPathStripDrive, Table) {
  struct Case {
    const char* path;
    const char* result;
  };
  const Case cases[] = {{"rom://a/b", "a/b"}, {"raw://", ""},        {"x/y", "x/y"},
                        {"a://b://c", "b://c"}, {"dir/ram://f", "f"}, {"", ""}};
  for (const Case& c : cases) {
    const size_t size = std::strlen(c.path) + 1;
    CanaryBuffer buf(size, c.path);
    // The returned pointer must be the start of the buffer, so the rest is moved to the front
    // rather than pointed at where it lies.
    EXPECT_EQ(NyPathStripDrive(buf.data()), buf.data());
    EXPECT_EQ(buf.str(), c.result) << c.path;
    EXPECT_TRUE(buf.canariesIntact());
  }
}

// ---- NyPathJoin ------------------------------------------------------------------

TEST(NyPathJoin, Table) {
  struct Case {
    const char* first;
    const char* second;
    uint32_t size;
    const char* result;
  };
  // The size covers the whole buffer, terminator included. One separator is kept between the
  // parts: "a/" and "/b" give "a/b", but a second leading slash survives, as in "a//b". No
  // separator is added when either part is empty.
  const Case cases[] = {
      {"a", "b", 4, "a/b"},
      {"a/", "/b", 8, "a/b"},
      {"a/", "//b", 8, "a//b"},
      {"a", "b", 2, "a"},
      {"", "/b", 8, "/b"},
      {"a", "/b", 8, "a/b"},
      {"a\\", "\\b", 8, "a\\b"},
      {"a", "", 8, "a"},
      {"", "", 8, ""},
      {"", "b", 8, "b"},
      {"abc", "def", 3, "ab"},        // l1 + 1 >= size: cut to size - 1
      {"abc", "def", 4, "abc"},
      {"abc", "def", 5, "abc/"},      // the separator fits, nothing of the second
      {"abc", "def", 6, "abc/d"},
      {"abc", "defgh", 8, "abc/def"},
      {"a", "b", 1, ""},
      {"rom://d", "f.txt", 64, "rom://d/f.txt"},
  };
  for (const Case& c : cases) {
    // The first part may be longer than the stated size allows. "abc" with size 3 needs 4 bytes
    // just to be stored, while the call is still told 3.
    const size_t bufSize = std::max<size_t>(c.size, std::strlen(c.first) + 1);
    CanaryBuffer buf(bufSize, c.first);
    EXPECT_EQ(NyPathJoin(buf.data(), c.second, c.size), buf.data());
    EXPECT_EQ(buf.str(), c.result) << c.first << " + " << c.second << " size " << c.size;
    EXPECT_TRUE(buf.canariesIntact());
  }
}

TEST(NyPathJoin, SizeZeroWritesNothing) {
  CanaryBuffer buf(4, "abc");
  const auto before = buf.snapshot();
  EXPECT_EQ(NyPathJoin(buf.data(), "d", 0), buf.data());
  EXPECT_EQ(buf.snapshot(), before);
  EXPECT_TRUE(buf.canariesIntact());
  EdgeBuffer edge(0);
  ASSERT_TRUE(edge.ok());
  NyPathJoin(edge.data(), "d", 0);  // any access faults
}

TEST(NyPathJoin, ExactBufferNeverOverrun) {
  for (uint32_t size = 1; size <= 20; ++size) {
    // Keeping l1 below size leaves room for the terminator written at index l1.
    for (size_t l1 = 0; l1 < size; ++l1) {
      for (const char* second : {"x", "/yy", "zzzzzzzzzzzz"}) {
        EdgeBuffer buf(size, '?');
        ASSERT_TRUE(buf.ok());
        std::memset(buf.data(), 'f', l1);
        buf.data()[l1] = '\0';
        NyPathJoin(buf.data(), second, size);
        // A result of size would mean that no terminator was found inside the buffer.
        ASSERT_LT(strnlen(buf.data(), size), size_t(size));
      }
    }
  }
}

TEST(NyPathJoin, UnterminatedFirstIsCutWithinSize) {
  // All 6 bytes are 'q', so the search for the end of the first part must stop at size. The result
  // keeps 5 characters, the last byte becomes the terminator and "x" finds no room.
  EdgeBuffer buf(6, 'q');
  ASSERT_TRUE(buf.ok());
  NyPathJoin(buf.data(), "x", 6);
  EXPECT_EQ(std::string(buf.data()), "qqqqq");
}

// ---- NyPathNorm ------------------------------------------------------------------

struct NormCase {
  std::string path;
  std::string result;
};

const NormCase kNormCases[] = {
    // The reference table.
    {"a/b/../c", "a/c"},
    {"a\\b\\..\\c", "a/c"},
    {"./a", "a"},
    {"a/./b", "a/b"},
    {"//a//b//", "/a/b"},
    {"a/..", "."},
    {"a/../..", ".."},
    {"a/../../b", "../b"},
    {"../../a", "../../a"},
    {"/x/../y", "/y"},
    {"/..", "/"},
    {"/../a", "a"},
    {"C:/x/../a", "C:/a"},
    {"C:/../a", "C:/../a"},
    {"rom://a/../b", "rom://b"},
    {"rom://", "rom://"},
    {"a/b/ ", "a/b"},
    {"a/.hidden/.", "a/.hidden"},
    {"x/y/z/../../w", "x/w"},
    // Edge cases.
    {"", ""},
    {".", "."},
    {"/", "/"},
    {"./", "."},
    {"/.", "/"},
    {"././a", "a"},
    {"a/././b", "a/b"},
    {"a/...", "a/..."},
    {"a/.../../b", "a/b"},         // three dots fold like any name
    {"../a/..", ".."},
    {"../..", "../.."},
    {"a/b/c/../../..", "."},
    {"/a/b/../../..", "/"},
    {"rom://.", "rom://"},
    {"rom://./a", "rom://a"},
    {"rom://a/..", "rom://"},
    {"rom://a\\b", "rom://a/b"},
    {"rom:\\\\a\\..\\b", "rom://b"},  // '\' replaced before the drive is found
    {"ram://a//b", "ram://a/b"},
    {"rom:///a", "rom:///a"},      // the drive prefix is never changed; the part is "/a"
    {"rom:////a//", "rom:///a"},
    {"C:/a/..", "C:"},
    {"C:/..", "C:/.."},
    {"a/b\t\n/", "a/b"},
    {" ", "."},
    {"/ ", "/"},
    {"a/.b/c", "a/.b/c"},
    {"a/..b/c", "a/..b/c"},
    {"a/b..", "a/b.."},
    {"x/../../../y", "../../y"},
};

TEST(NyPathNorm, Table) {
  for (const NormCase& c : kNormCases) {
    // No spare room: the path is rewritten in place, so no step may make it longer than it was.
    const size_t size = c.path.size() + 1;
    CanaryBuffer buf(size, c.path);
    EXPECT_EQ(NyPathNorm(buf.data()), buf.data());
    EXPECT_EQ(buf.str(), c.result) << "path \"" << c.path << "\"";
    EXPECT_TRUE(buf.terminated());
    EXPECT_TRUE(buf.canariesIntact());
    // Callers that pass a buffer sized for the input depend on this bound.
    EXPECT_LE(buf.str().size(), c.path.size());
  }
}

}  // namespace
