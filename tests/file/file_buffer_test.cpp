// Reading, writing and positioning through the shared buffer.
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>

#include "tests/file/file_fixture.h"

namespace quillon::test {
namespace {

// Files are prepared and checked on the host with put and get in folder 'x', and opened through
// openRaw under a relative name. That lets a test compare what a handle reports with what has
// really reached the disk.
class FileBuffer : public FileFixture {
 protected:
  qmoFile* openRaw(const std::string& rel, const char* mode) { return qmoFileOpen(raw(rel).c_str(), mode); }
  void SetUp() override {
    FileFixture::SetUp();
    // The folder must exist before a test puts a file there or opens one for writing.
    std::filesystem::create_directories(folder('x'));
  }
};

TEST_F(FileBuffer, TextModeFoldsLineEnds) {
  // Seven bytes become five in text mode. CR LF turns into a line feed, the lone CR before 'c'
  // stays, and a CR as the very last byte is dropped. Binary mode keeps all seven.
  const std::string bytes = {'a', 13, 10, 'b', 13, 'c', 13};
  struct Case {
    const char* mode;
    bool byChar;
    std::string expected;
  } cases[] = {
      {"r", false, {'a', 10, 'b', 13, 'c'}},
      {"r", true, {'a', 10, 'b', 13, 'c'}},
      {"rb", false, bytes},
      {"rb", true, bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.byChar ? " by char" : " whole"));
    put('x', "t.txt", bytes);
    qmoFile* f = openRaw("t.txt", c.mode);
    ASSERT_NE(f, nullptr);
    std::string got;
    if (c.byChar) {
      // Stops only on the -1 at the end of the file, which sets the end state and the error
      // checked below.
      for (int32_t ch; (ch = qmoFileGetChar(f)) >= 0;) got.push_back(char(ch));
    } else {
      // Sixteen is more than the seven bytes there are, so this single read runs into the end as
      // the loop by char does.
      char buf[16];
      got.assign(buf, qmoFileRead(buf, 1, sizeof buf, f));
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(qmoFileEOF(f), 1);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_EOF), 0u));
    EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  }
}

TEST_F(FileBuffer, ShortReadsEndTheFileWithWholeElements) {
  put('x', "ten", "0123456789");
  qmoFile* f = openRaw("ten", "rb");
  ASSERT_NE(f, nullptr);
  char buf[12];
  // Ten bytes hold two whole elements of 4; the two bytes left over are not counted, though they
  // take the file to its end.
  EXPECT_EQ(qmoFileRead(buf, 4, 3, f), 2u);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_EOF), 0u));
  EXPECT_EQ(qmoFileEOF(f), 1);
  EXPECT_EQ(qmoFileSeek(f, 0, 0), QMO_SUCCESS);
  // A seek that succeeds takes back the end state, even though the file has not changed.
  EXPECT_EQ(qmoFileEOF(f), 0);
  EXPECT_EQ(qmoFileRead(buf, 0, 3, f), 0u);
  // 2^33 times 2 is 2^34, which fits in 64 bits but not in the 32 that a total may take.
  EXPECT_EQ(qmoFileRead(buf, uint64_t(1) << 33, 2, f), 0u);  // the total overflows
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  EXPECT_EQ(qmoFileRead(nullptr, 1, 1, f), 0u);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(qmoFileGetSize(f), 10);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
}

// Every reader that stops at the end of the file answers its failure value and the file
// has ended; each records QMO_FILE_ERR_EOF but qmoFileReadString, which records none.
TEST_F(FileBuffer, EveryReaderAtTheEndEndsTheFile) {
  // Two bytes are fewer than the block reads ask for, and the byte readers use them up before the
  // call that fails.
  put('x', "two", "ab");
  using Read = bool (*)(qmoFile*);  // true when the reader answered its failure value
  // The failure value depends on the element size: four elements of one byte answer 2, the bytes
  // that were there, while one element of four bytes answers 0.
  const struct {
    const char* what;
    const char* mode;
    Read read;
    int32_t error;
  } cases[] = {
      {"a read", "rb", [](qmoFile* f) { char b[4]; return qmoFileRead(b, 1, sizeof b, f) == 2; }, QMO_FILE_ERR_EOF},
      {"a text read", "r", [](qmoFile* f) { char b[4]; return qmoFileRead(b, 4, 1, f) == 0; }, QMO_FILE_ERR_EOF},
      {"a byte", "rb",
       [](qmoFile* f) { return qmoFileGetChar(f) == 'a' && qmoFileGetChar(f) == 'b' && qmoFileGetChar(f) == -1; },
       QMO_FILE_ERR_EOF},
      {"a text byte", "r",
       [](qmoFile* f) { return qmoFileGetChar(f) == 'a' && qmoFileGetChar(f) == 'b' && qmoFileGetChar(f) == -1; },
       QMO_FILE_ERR_EOF},
      {"a line", "r",
       [](qmoFile* f) {
         char b[8];
         // The first call returns "ab" although no line feed follows; only the second finds
         // nothing. The buffer is compared after both, so the failed call must have left it alone.
         return qmoFileReadString(b, sizeof b, f) != nullptr && qmoFileReadString(b, sizeof b, f) == nullptr &&
                std::string(b) == "ab";
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmoFile* f = openRaw("two", c.mode);
    ASSERT_NE(f, nullptr);
    // Clears anything the open or an earlier case left behind, so the code checked next belongs to
    // this reader.
    takeError();
    EXPECT_TRUE(c.read(f));
    EXPECT_EQ(takeError().first, c.error);
    EXPECT_EQ(qmoFileEOF(f), 1);
    EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  }
}

// A regular file that opens but whose bytes cannot be read (the process's own memory
// file, read at 0: even the superuser gets an I/O error) is no empty file: every reader
// answers its failure value with the host error, and the file has not ended.
TEST_F(FileBuffer, AFileWhoseBytesCannotBeReadFailsEveryReadAndHasNotEnded) {
  // The link puts the process's memory file under the test folder, where openRaw can reach it by a
  // relative name.
  std::filesystem::create_symlink("/proc/self/mem", folder('x') + "/unreadable");
  using Read = bool (*)(qmoFile*);  // true when the reader answered its failure value
  // The small read fits in the 512-byte buffer and the 600-byte one does not, so reads of both
  // sizes have to report the host's error. The line reader must also leave its caller's text as it
  // was.
  const struct {
    const char* what;
    const char* mode;
    Read read;
  } cases[] = {
      {"a small read", "rb", [](qmoFile* f) { char b[16]; return qmoFileRead(b, 1, sizeof b, f) == 0; }},
      {"a large read", "rb", [](qmoFile* f) { char b[600]; return qmoFileRead(b, 1, sizeof b, f) == 0; }},
      {"a text read", "r", [](qmoFile* f) { char b[16]; return qmoFileRead(b, 4, 4, f) == 0; }},
      {"a byte", "rb", [](qmoFile* f) { return qmoFileGetChar(f) == -1; }},
      {"a text byte", "r", [](qmoFile* f) { return qmoFileGetChar(f) == -1; }},
      {"a line", "r", [](qmoFile* f) { char b[16] = "kept"; return qmoFileReadString(b, sizeof b, f) == nullptr && std::string(b) == "kept"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmoFile* f = openRaw("unreadable", c.mode);
    ASSERT_NE(f, nullptr);
    takeError();
    EXPECT_TRUE(c.read(f));
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_HOST), 1u));
    EXPECT_EQ(qmoFileEOF(f), 0);
    EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  }
}

// A write that the disk takes only in part (a file size limit stands for a full disk)
// counts nothing: 0, where fwrite would count the two whole elements that reached the
// file, and the write error.
TEST_F(FileBuffer, AWriteTakenInPartCountsNoElements) {
  qmoFile* f = openRaw("part", "wb");
  ASSERT_NE(f, nullptr);
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write come back short or with an error.
  const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = was;
  // Only the soft limit is lowered, so the old value can be put back without privileges. 250 bytes
  // cut the third element of 100 in half.
  small.rlim_cur = 250;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string data(600, 'd');
  const uint64_t wrote = qmoFileWrite(data.data(), 100, 6, f);  // past the buffer: one host write
  // Limit and handler are put back before the checks, so that a failing check or the test log is
  // not held to 250 bytes.
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, handler);
  EXPECT_EQ(wrote, 0u);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_WRITE), 2u));
  // The failed bytes are not held for another try, so the close has nothing left to fail on.
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(get('x', "part"), std::string(250, 'd')) << "two and a half elements reached the file";
}

TEST_F(FileBuffer, ReadStringStopsAfterALineFeedOrTheSize) {
  put('x', "lines", "one\ntwo\nx");
  qmoFile* f = openRaw("lines", "r");
  ASSERT_NE(f, nullptr);
  char buf[8] = "zzzzzzz";
  // A size of 1 has room only for the terminator: the answer is an empty string and no byte is
  // used up, since the next full read still starts at "one".
  EXPECT_EQ(qmoFileReadString(buf, 1, f), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(qmoFileReadString(buf, 0, f), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  EXPECT_STREQ(qmoFileReadString(buf, sizeof buf, f), "one\n");
  // Size 3 means two characters and the terminator. The rest of the line, "o" and its line feed,
  // stays for the next call.
  EXPECT_STREQ(qmoFileReadString(buf, 3, f), "tw");
  EXPECT_STREQ(qmoFileReadString(buf, sizeof buf, f), "o\n");
  // The last line has no line feed; the end of the file closes it and the call still succeeds.
  EXPECT_STREQ(qmoFileReadString(buf, sizeof buf, f), "x");
  std::strcpy(buf, "kept");
  EXPECT_EQ(qmoFileReadString(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "kept");
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
}

// Every byte value comes back from qmoFileGetChar as 0-255, never sign-extended, and
// the end of the file as -1.
TEST_F(FileBuffer, GetCharAnswersEveryByteAs0To255AndTheEndAsMinus1) {
  std::string all(256, '\0');
  // Where char is signed, the values from 128 up are stored as negative ones. Byte 255 would then
  // read as -1, the same as the end of the file, if it were sign-extended.
  for (int i = 0; i < 256; ++i) all[size_t(i)] = char(i);
  put('x', "bytes.bin", all);
  qmoFile* f = openRaw("bytes.bin", "rb");
  ASSERT_NE(f, nullptr);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(qmoFileGetChar(f), i);
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
}

TEST_F(FileBuffer, Seeking) {
  put('x', "s", "abcdef");
  qmoFile* f = openRaw("s", "rb");
  ASSERT_NE(f, nullptr);
  // The rows run in order on one handle, so each starts where the last one ended. In a file of six
  // bytes, -4 from position 3 would be -1 and is refused, and the position stays 3. A position
  // past the end, such as 100, is allowed; one before the start or an origin of 3 is not.
  struct Case {
    int64_t offset;
    int32_t origin;
    qmoResult result;
    int32_t error;
    int32_t tell;
  } cases[] = {
      {2, 0, QMO_SUCCESS, 0, 2},  {-1, 0, QMO_FAILURE, QMO_ERR_PARAM, 2}, {1, 1, QMO_SUCCESS, 0, 3},
      {-4, 1, QMO_FAILURE, QMO_ERR_PARAM, 3}, {-6, 2, QMO_SUCCESS, 0, 0}, {-7, 2, QMO_FAILURE, QMO_ERR_PARAM, 0},
      {0, 3, QMO_FAILURE, QMO_ERR_PARAM, 0},  {100, 0, QMO_SUCCESS, 0, 100}, {-1, 2, QMO_SUCCESS, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
    EXPECT_EQ(qmoFileSeek(f, c.offset, c.origin), c.result);
    EXPECT_EQ(takeError().first, c.error);
    EXPECT_EQ(qmoFileTell(f), c.tell);
  }
  // The last row left the position at 5, so the byte read must be the sixth.
  EXPECT_EQ(qmoFileGetChar(f), 'f');
  EXPECT_EQ(qmoFileSeek(reinterpret_cast<qmoFile*>(uintptr_t(1127)), 0, 0), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(qmoFileTell(nullptr), -1);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
}

TEST_F(FileBuffer, TwoFilesReadAlternatelyEachGetTheirOwnBytes) {
  std::string a, b;
  // 1500 bytes need several fills of the buffer for each file. The two patterns differ in letter
  // case and period, so a byte from the wrong file or position shows up.
  for (int i = 0; i < 1500; ++i) {
    a.push_back(char('a' + i % 26));
    b.push_back(char('A' + i % 7));
  }
  put('x', "a", a);
  put('x', "b", b);
  qmoFile* fa = openRaw("a", "rb");
  qmoFile* fb = openRaw("b", "rb");
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  std::string gotA, gotB;
  char buf[40];
  // The step goes from 1 to 36 and starts again, which moves the ends of the reads across the
  // buffer's edges. The larger request, 36 + 3 = 39, still fits in buf.
  for (size_t step = 1; gotA.size() < a.size() || gotB.size() < b.size(); step = step % 36 + 1) {
    gotA.append(buf, qmoFileRead(buf, 1, step, fa));
    EXPECT_EQ(qmoFileTell(fa), int32_t(gotA.size()));
    gotB.append(buf, qmoFileRead(buf, 1, step + 3, fb));
    // A single byte between the blocks checks that both kinds of read move the same position.
    const int32_t c = qmoFileGetChar(fa);
    if (c >= 0) gotA.push_back(char(c));
  }
  EXPECT_EQ(gotA, a);
  EXPECT_EQ(gotB, b);
  qmoFileClose(fa);
  qmoFileClose(fb);
}

// One host file open under two names: what the second handle writes, through the
// buffer or straight, is what the first then reads, wherever its read-ahead stood.
TEST_F(FileBuffer, AReaderSeesWhatAnotherHandleOfTheSameFileWrote) {
  // Each row gives the range the writer overwrites, whether it flushes, and how the reader goes
  // on.
  struct Case {
    size_t at, length;
    bool flush;
    bool byChar;
  } cases[] = {
      {8, 1000, false, true},   // straight to the host, inside the reader's read-ahead
      {8, 1000, false, false},  //
      {600, 100, true, true},   // through the buffer, flushed
      {600, 100, false, false}, // through the buffer, still held there
      {3000, 600, false, true}, // straight, further ahead
  };
  std::string original;
  for (int i = 0; i < 6000; ++i) original.push_back(char('a' + i % 26));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + "+" + std::to_string(c.length) + (c.byChar ? " by char" : " in blocks"));
    put('x', "twice", original);
    // The link of the previous row is still there, and creating one over an existing name fails.
    std::filesystem::remove(folder('x') + "/alias");
    std::filesystem::create_hard_link(folder('x') + "/twice", folder('x') + "/alias");
    qmoFile* reader = openRaw("twice", "rb");
    qmoFile* writer = openRaw("alias", "r+b");
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    // This one byte makes the reader fill its buffer before anything is written. Its read-ahead is
    // therefore stale for a write at 8, and must not be what the later reads return.
    std::string got(1, char(qmoFileGetChar(reader)));
    const std::string block(c.length, '#');
    ASSERT_EQ(qmoFileSeek(writer, int64_t(c.at), 0), QMO_SUCCESS);
    ASSERT_EQ(qmoFileWrite(block.data(), 1, block.size(), writer), block.size());
    if (c.flush) {
      ASSERT_EQ(qmoFileFlush(writer), QMO_SUCCESS);
    }
    if (c.byChar) {
      for (int32_t ch; (ch = qmoFileGetChar(reader)) >= 0;) got.push_back(char(ch));
    } else {
      // 511 is one less than 512, so the blocks drift against the buffer and do not always end
      // where it does.
      char buf[511];
      for (uint64_t n; (n = qmoFileRead(buf, 1, sizeof buf, reader)) > 0;) got.append(buf, n);
    }
    std::string expected = original;
    expected.replace(c.at, c.length, block);
    EXPECT_EQ(got, expected);
    // The reader ran into the end of the file; the code is taken here so that it does not stay for
    // the next row.
    takeError();
    EXPECT_EQ(qmoFileClose(writer), QMO_SUCCESS);
    EXPECT_EQ(qmoFileClose(reader), QMO_SUCCESS);
  }
}

TEST_F(FileBuffer, WritesInStepsReadBackAndTellBeforeAnyFlush) {
  qmoFile* f = openRaw("w", "w+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileWrite("0123456789", 1, 10, f), 10u);
  EXPECT_EQ(qmoFileTell(f), 10);
  EXPECT_EQ(get('x', "w"), "");  // still in the buffer
  std::string all = "0123456789";
  // Five steps bring the held bytes to 510, and the sixth no longer fits in 512, so what was
  // written is partly on the host when the position is asked for. An element of 100 bytes counts
  // as 1.
  for (int i = 0; i < 6; ++i) {
    const std::string step(100, char('a' + i));
    EXPECT_EQ(qmoFileWrite(step.data(), 100, 1, f), 1u);
    all += step;
  }
  EXPECT_EQ(qmoFileTell(f), 610);
  EXPECT_EQ(qmoFileSeek(f, 0, 0), QMO_SUCCESS);
  // Asks for 700 where there are 610, so the read ends at the end of the file. The '!' written
  // next must land right there, which covers going from reading back to writing.
  std::string back(700, '\0');
  back.resize(qmoFileRead(back.data(), 1, back.size(), f));
  EXPECT_EQ(back, all);
  EXPECT_EQ(qmoFilePutChar('!', f), '!');
  EXPECT_EQ(qmoFileFlush(f), QMO_SUCCESS);
  EXPECT_EQ(get('x', "w"), all + "!");
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
}

TEST_F(FileBuffer, AppendWritesOnlyWhatWasWritten) {
  put('x', "log", "0123456789");
  qmoFile* f = openRaw("log", "a+");
  ASSERT_NE(f, nullptr);
  char buf[4];
  EXPECT_EQ(qmoFileRead(buf, 1, 4, f), 4u);  // reads from the start, ahead into the buffer
  EXPECT_EQ(qmoFileWrite("AB", 1, 2, f), 2u);
  // Ten old bytes and two new ones: the write went to the end of the file and not to position 4,
  // where the read had stopped. The bytes read ahead must not be written back either, or the final
  // contents would hold them twice.
  EXPECT_EQ(qmoFileTell(f), 12);
  EXPECT_EQ(qmoFileRead(buf, 1, 4, f), 0u);  // after a write the position is the end
  EXPECT_EQ(qmoFilePutChar('C', f), 'C');
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(get('x', "log"), "0123456789ABC");
}

// A write of no bytes (a size or a count of 0) answers 0 and records no code; one whose
// bytes are all taken answers its count.
TEST_F(FileBuffer, AWriteOfNoBytesAnswers0WithNoCode) {
  qmoFile* f = openRaw("none", "wb");
  ASSERT_NE(f, nullptr);
  // Only the last row has bytes to write, one element of 3, and so accounts for the whole of the
  // "abc" found in the file.
  const struct {
    uint32_t size, count, answer;
  } cases[] = {{0, 5, 0}, {1, 0, 0}, {0, 0, 0}, {3, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.count));
    EXPECT_EQ(qmoFileWrite("abc", c.size, c.count, f), c.answer);
    EXPECT_EQ(takeError().first, 0);
  }
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(get('x', "none"), "abc");
}

TEST_F(FileBuffer, WritesNeedWriteAccess) {
  put('x', "ro", "data");
  qmoFile* f = openRaw("ro", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileWrite("x", 1, 1, f), 0u);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_UNSUPPORTED), 1u));
  EXPECT_EQ(qmoFilePutChar('x', f), -1);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_UNSUPPORTED), 1u));
  // The file is still read-only, yet the answer is now a parameter error: a null pointer is
  // reported ahead of the missing write access.
  EXPECT_EQ(qmoFileWrite(nullptr, 1, 1, f), 0u);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  // Cut to 32 bits the product would be 0 and would look like a write of no bytes, which records
  // no error.
  EXPECT_EQ(qmoFileWrite("x", 0x10000, 0x10000, f), 0u);  // 2^32 bytes: past 32 bits
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(get('x', "ro"), "data");

  // A file opened from memory refuses writes in the same way, and the caller's block must stay
  // unchanged.
  char block[] = "memory";
  qmoFile* m = qmoFileOpenFromMemory(block, 6);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(qmoFileWrite("X", 1, 1, m), 0u);
  EXPECT_EQ(takeError().first, QMO_ERR_UNSUPPORTED);
  EXPECT_EQ(qmoFilePutChar('X', m), -1);
  EXPECT_EQ(takeError().first, QMO_ERR_UNSUPPORTED);
  EXPECT_STREQ(block, "memory");
  EXPECT_EQ(qmoFileClose(m), QMO_SUCCESS);
}

// A device that takes no bytes: everything buffered is lost when it is passed on,
// and the flush or close that passes it on says so.
TEST_F(FileBuffer, AFailedWriteBackFailsTheFlushOrTheClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    size_t bytes;
    // With 10 bytes the write itself succeeds and the error comes out at the flush or, without
    // one, at the close. With 600 or 900 the buffer overflows during the writes, so a write
    // reports it.
    bool flushFirst;
  } cases[] = {{"flush", 10, true}, {"close", 10, false}, {"large write", 600, false}, {"second block", 900, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qmoFile* f = qmoFileOpen("raw:///dev/full", "wb");
    ASSERT_NE(f, nullptr);
    const std::string data(c.bytes, 'd');
    const uint64_t wrote = c.bytes <= 512 ? qmoFileWrite(data.data(), 1, c.bytes, f) : 0;
    if (c.bytes <= 512) {
      EXPECT_EQ(wrote, c.bytes);
    } else {
      // Small writes until the buffer must be passed on.
      uint64_t total = 0;
      // Five writes of 100 are held. The sixth does not fit, the buffer has to be passed on, and
      // that fails, so the loop stops with total at 500 for both large rows.
      for (size_t i = 0; i < c.bytes / 100 && qmoFileWrite(data.data(), 1, 100, f) == 100; ++i) total += 100;
      EXPECT_LT(total, c.bytes);
      EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_WRITE), 2u));
    }
    if (c.flushFirst) {
      // After a failed write the buffer is empty, so a flush that follows has nothing to pass on
      // and succeeds. The close after a failed flush succeeds for the same reason.
      EXPECT_EQ(qmoFileFlush(f), c.bytes <= 512 ? QMO_FAILURE : QMO_SUCCESS);
      if (c.bytes <= 512) {
        EXPECT_EQ(takeError().first, QMO_FILE_ERR_WRITE);
      }
      EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
    } else {
      EXPECT_EQ(qmoFileClose(f), c.bytes <= 512 ? QMO_FAILURE : QMO_SUCCESS);
      if (c.bytes <= 512) {
        EXPECT_EQ(takeError().first, QMO_FILE_ERR_WRITE);
      }
    }
  }
}

// A host close that fails may have lost what was written: the close fails with
// error 12 and the handle is freed.
TEST_F(FileBuffer, AFailedHostCloseFailsTheClose) {
  qmoFile* f = openRaw("c", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileWrite("data", 1, 4, f), 4u);
  // The data reaches the host first, so the close has no bytes of its own to write and can fail
  // only on the host's close.
  EXPECT_EQ(qmoFileFlush(f), QMO_SUCCESS);
  // Closes the host file underneath the handle, which still takes it to be open.
  ASSERT_TRUE(closeHostFile(folder('x') + "/c"));
  EXPECT_EQ(qmoFileClose(f), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_WRITE), 2u));
  // The failed close gave the handle up, so a second one is answered as a bad handle and not as
  // another write error.
  EXPECT_EQ(qmoFileClose(f), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(get('x', "c"), "data");
}

TEST_F(FileBuffer, BadHandles) {
  qmoFile* closed = qmoFileOpen("ram://closed.txt", "w");
  ASSERT_NE(closed, nullptr);
  ASSERT_EQ(qmoFileClose(closed), QMO_SUCCESS);
  // Besides null and plain numbers the list has a handle that was valid until its close, so a
  // stale handle must be refused like one that never was.
  qmoFile* bad[] = {nullptr, reinterpret_cast<qmoFile*>(uintptr_t(999)), reinterpret_cast<qmoFile*>(uintptr_t(1000)),
                    reinterpret_cast<qmoFile*>(uintptr_t(1128)), closed};
  char buf[4];
  // Each entry's answer; every one records QMO_ERR_PARAM.
  const struct {
    const char* what;
    // Answers of every type are cast to int64_t so that one table can hold them, and std::function
    // is needed because some of the lambdas capture buf.
    std::function<int64_t(qmoFile*)> call;
    int64_t answer;
  } entries[] = {
      {"Seek", [](qmoFile* f) { return int64_t(qmoFileSeek(f, 0, QMO_SEEK_SET)); }, QMO_FAILURE},
      {"Read", [&](qmoFile* f) { return int64_t(qmoFileRead(buf, 1, 1, f)); }, 0},
      {"Write", [&](qmoFile* f) { return int64_t(qmoFileWrite(buf, 1, 1, f)); }, 0},
      {"GetChar", [](qmoFile* f) { return int64_t(qmoFileGetChar(f)); }, -1},
      {"PutChar", [](qmoFile* f) { return int64_t(qmoFilePutChar('a', f)); }, -1},
      {"EOF", [](qmoFile* f) { return int64_t(qmoFileEOF(f)); }, 1},
      {"ReadString", [&](qmoFile* f) { return int64_t(qmoFileReadString(buf, 4, f) != nullptr); }, 0},
      {"Tell", [](qmoFile* f) { return int64_t(qmoFileTell(f)); }, -1},
      {"GetSize", [](qmoFile* f) { return int64_t(qmoFileGetSize(f)); }, -1},
      {"Flush", [](qmoFile* f) { return int64_t(qmoFileFlush(f)); }, QMO_FAILURE},
      {"Close", [](qmoFile* f) { return int64_t(qmoFileClose(f)); }, QMO_FAILURE},
  };
  for (qmoFile* f : bad) {
    for (const auto& e : entries) {
      SCOPED_TRACE(std::string(e.what) + " of " + std::to_string(reinterpret_cast<uintptr_t>(f)));
      EXPECT_EQ(e.call(f), e.answer);
      EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
    }
  }
}

}  // namespace
}  // namespace quillon::test
