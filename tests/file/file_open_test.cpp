// Opening files: which file system a path and mode reach, modes, conflicts, limits.
#include <string>
#include <vector>

#include "tests/file/file_fixture.h"

namespace quillon::test {
namespace {

class FileOpen : public FileFixture {
 protected:
  // What the four drives hold of one file: "R=... A=... T=... C=...".
  std::string drives(const std::string& rel) const {
    return "R=" + get('r', rel) + " A=" + get('a', rel) + " T=" + get('t', rel) + " C=" + get('c', rel);
  }
  // Reads from the current position, not from the start, and gives at most 64 bytes. After "Z" is
  // written over "rom" through "r+", it returns "om".
  std::string readRest(qmoFile* f) {
    char buf[64];
    const uint64_t n = qmoFileRead(buf, 1, sizeof buf, f);
    return std::string(buf, n);
  }
};

// Files present on drives (r rom, a ram, t tmp, c cache), each holding its drive's
// name; a path and mode; what is written, what is then read; the error; and what the
// drives hold afterwards.
TEST_F(FileOpen, OverlayDecidesWhichFileSystemServesAPath) {
  // A null write or read skips that step, and error 0 means that the open must succeed. Without a
  // drive in the path, the rows for reading put cache before tmp, tmp before ram and ram before
  // rom: "tc" reads "cache" and "at" reads "tmp". Modes that write end up on ram, and "r+" and "a"
  // first bring over the contents found elsewhere, so "a" on "rom" leaves "rom++" on ram and "rom"
  // untouched.
  struct Case {
    const char* present;
    const char* path;
    const char* mode;
    const char* write;
    const char* read;
    int32_t error;
    const char* after;
  } cases[] = {
      {"r", "x.dat", "r", nullptr, "rom", 0, "R=rom A=- T=- C=-"},
      {"ra", "x.dat", "r", nullptr, "ram", 0, "R=rom A=ram T=- C=-"},
      {"rt", "x.dat", "rb", nullptr, "tmp", 0, "R=rom A=- T=tmp C=-"},
      {"ac", "x.dat", "r", nullptr, "cache", 0, "R=- A=ram T=- C=cache"},
      {"at", "x.dat", "r", nullptr, "tmp", 0, "R=- A=ram T=tmp C=-"},
      {"tc", "x.dat", "r", nullptr, "cache", 0, "R=- A=- T=tmp C=cache"},
      {"c", "x.dat", "a", "++", nullptr, 0, "R=- A=cache++ T=- C=cache"},
      {"", "x.dat", "r", nullptr, nullptr, QMO_ERR_NOT_FOUND, "R=- A=- T=- C=-"},
      {"r", "x.dat", "w", "new", nullptr, 0, "R=rom A=new T=- C=-"},
      {"r", "x.dat", "r+", "Z", "om", 0, "R=rom A=Zom T=- C=-"},
      {"r", "x.dat", "a", "++", nullptr, 0, "R=rom A=rom++ T=- C=-"},
      {"t", "x.dat", "r+", "Z", "mp", 0, "R=- A=Zmp T=tmp C=-"},
      {"", "x.dat", "w", "new", nullptr, 0, "R=- A=new T=- C=-"},
      {"", "x.dat", "r+", nullptr, nullptr, QMO_ERR_NOT_FOUND, "R=- A=- T=- C=-"},
      {"r", "rom://x.dat", "w", nullptr, nullptr, QMO_FILE_ERR_DENIED, "R=rom A=- T=- C=-"},
      {"r", "rom://x.dat", "r+", nullptr, nullptr, QMO_FILE_ERR_DENIED, "R=rom A=- T=- C=-"},
      {"rt", "tmp://x.dat", "r", nullptr, "tmp", 0, "R=rom A=- T=tmp C=-"},
      {"ra", "RAM://x.dat", "r", nullptr, "ram", 0, "R=rom A=ram T=- C=-"},
      {"r", "cache://x.dat", "w", "c2", nullptr, 0, "R=rom A=- T=- C=c2"},
      {"r", "tmp://x.dat", "r", nullptr, nullptr, QMO_ERR_NOT_FOUND, "R=rom A=- T=- C=-"},
      {"r", "/x.dat", "r", nullptr, "rom", 0, "R=rom A=- T=- C=-"},
      {"r", "sub/../x.dat", "r", nullptr, "rom", 0, "R=rom A=- T=- C=-"},
      {"a", "ram:/x.dat", "r", nullptr, nullptr, QMO_ERR_NOT_FOUND, "R=- A=ram T=- C=-"},
      {"r", "rst://x.dat", "r", nullptr, nullptr, QMO_ERR_NOT_FOUND, "R=rom A=- T=- C=-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.present) + " " + c.path + " " + c.mode);
    // An error left by the case before would otherwise be taken for this one's, and a successful
    // open is expected to leave code 0.
    takeError();
    // Earlier cases leave files behind, including copies made on ram that would hide the file on
    // rom. Removing a file that isn't there is no error.
    for (char d : {'r', 'a', 't', 'c'}) std::filesystem::remove(folder(d) + "/x.dat");
    for (const char* p = c.present; *p != '\0'; ++p) {
      const char d = *p == 'r' ? 'r' : *p;
      put(d, "x.dat", d == 'r' ? "rom" : d == 'a' ? "ram" : d == 't' ? "tmp" : "cache");
    }
    qmoFile* f = qmoFileOpen(c.path, c.mode);
    const auto [code, priority] = takeError();
    if (c.error != 0) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(code, c.error);
      EXPECT_EQ(priority, 1u);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(code, 0);
      if (c.write != nullptr) {
        EXPECT_EQ(qmoFileWrite(c.write, 1, std::strlen(c.write), f), std::strlen(c.write));
      }
      if (c.read != nullptr) {
        EXPECT_EQ(readRest(f), c.read);
      }
      EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
    }
    // The drives are compared after the close, so that what was written has reached them. A
    // refused open is checked as well, since it must leave them unchanged.
    EXPECT_EQ(drives("x.dat"), c.after);
  }
}

// A write to a path without a drive whose folder another drive holds but "ram://" does
// not makes that folder on "ram://", whichever of the others holds it.
TEST_F(FileOpen, WritingUnderADirectoryOnAnotherDriveMakesItOnRam) {
  for (const char d : {'r', 't', 'c'}) {
    SCOPED_TRACE(d);
    // The round before made this folder on ram. Were it left, the open would find it there and the
    // test would no longer show that it gets made.
    std::filesystem::remove_all(folder('a') + "/logs");
    put(d, "logs/old.txt", "old");
    qmoFile* f = qmoFileOpen("logs/a.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qmoFileWrite("abc", 1, 3, f), 3u);
    EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
    EXPECT_EQ(get('a', "logs/a.txt"), "abc");
    EXPECT_EQ(get(d, "logs/a.txt"), "-");
    // Removing the folder leaves the next drive as its only holder, so each drive is tried alone.
    std::filesystem::remove_all(folder(d) + "/logs");
  }
}

// Writing makes no folder: a file opened for writing in a folder that no drive holds is
// not opened, whichever drive is named and in every mode that writes, and nothing is
// made; once qmoFileMakeDirectory has made the folder, the same open writes the file
// into it.
TEST_F(FileOpen, AFileIsWrittenOnlyIntoAFolderAlreadyMade) {
  const struct {
    const char* folder;
    const char* file;
    char drive;
  } cases[] = {{"ram://saves", "ram://saves/slot1.dat", 'a'},
               {"saves", "saves/slot1.dat", 'a'},
               {"cache://saves", "cache://saves/slot1.dat", 'c'},
               {"tmp://saves", "tmp://saves/slot1.dat", 't'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The first two cases both end up on ram, so the folder made by one has to go before the other
    // starts.
    for (char d : {'a', 't', 'c'}) std::filesystem::remove_all(folder(d) + "/saves");
    takeError();
    // The error is taken after each mode, so one left by the mode before cannot stand in for it.
    // "r+" belongs here although it never creates a file.
    for (const char* mode : {"w", "wb", "w+", "w+b", "a", "ab", "a+", "a+b", "r+", "r+b"}) {
      EXPECT_EQ(qmoFileOpen(c.file, mode), nullptr) << mode;
      EXPECT_EQ(takeError().first, QMO_ERR_NOT_FOUND) << mode;
    }
    EXPECT_FALSE(std::filesystem::exists(folder(c.drive) + "/saves"));
    ASSERT_EQ(qmoFileMakeDirectory(c.folder), QMO_SUCCESS);
    qmoFile* f = qmoFileOpen(c.file, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qmoFileWrite("save", 1, 4, f), 4u);
    EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
    EXPECT_EQ(get(c.drive, "saves/slot1.dat"), "save");
  }
}

// The copy of a file from "rom://" cannot be made over a directory of that name on
// "ram://": the open fails with error 12 and the directory stays.
TEST_F(FileOpen, AFailedCopyToRamLeavesWhatWasThere) {
  put('r', "thing", "rom");
  std::filesystem::create_directories(folder('a') + "/thing");
  // Both modes keep the old contents, so both need the copy from rom before they can write. "w"
  // starts from nothing and would not reach that step.
  for (const char* mode : {"r+", "a"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(qmoFileOpen("thing", mode), nullptr);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_WRITE), 2u));
    EXPECT_TRUE(std::filesystem::is_directory(folder('a') + "/thing"));
    EXPECT_EQ(get('r', "thing"), "rom");
  }
}

TEST_F(FileOpen, AReadOpenSeesRomUntilACopyExistsOnRam) {
  put('r', "save.dat", "v1");
  qmoFile* f = qmoFileOpen("save.dat", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readRest(f), "v1");
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  // The drive is chosen at each open, so the copy put on ram is seen by the second open of the
  // same path.
  put('a', "save.dat", "v2");
  f = qmoFileOpen("save.dat", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readRest(f), "v2");
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
}

// Text reading turns "\r\n" into "\n", so the four bytes of the file come back as three, while "b"
// gives all four. "rbt" is accepted and reads as text, whereas a repeated "bb" or "tt" is refused.
// Letters before the access letter can pass too, as "CMwb" shows.
TEST_F(FileOpen, ModeTexts) {
  struct Case {
    const char* mode;
    bool accepted;
    const char* read;  // what a read of "a\r\nb" gives, for the modes that read
  } cases[] = {
      {"r", true, "a\nb"},       {"rb", true, "a\r\nb"},   {"rb+", true, "a\r\nb"},  {"r+b", true, "a\r\nb"},
      {"rt", true, "a\nb"},      {"rU", true, "a\nb"},      {"r+bU", true, "a\r\nb"}, {"rUb", true, "a\r\nb"},
      {"rV", true, "a\nb"},      {"W", true, nullptr},     {"wt", true, nullptr},    {"a+", true, nullptr},
      {"ab+", true, nullptr},    {"CMwb", true, nullptr},  {"R", false, nullptr},    {"R+B", false, nullptr},
      {"rw", false, nullptr},    {"x", false, nullptr},    {"r+x", false, nullptr},  {"", false, nullptr},
      {"r+bb", false, nullptr},  {"w+tt", false, nullptr},
      // Only the access letters may be capitals.
      {"A", true, nullptr},      {"A+", true, nullptr},    {"rB", false, nullptr},   {"rT", false, nullptr},
      {"ru", false, nullptr},    {"rtU", true, "a\nb"},    {"Ub", false, nullptr},   {"rbt", true, "a\nb"},
      // The rest of fopen's modes.
      {"r+", true, "a\nb"},      {"w", true, nullptr},     {"wb", true, nullptr},    {"w+", true, nullptr},
      {"w+b", true, nullptr},    {"wb+", true, nullptr},   {"a", true, nullptr},     {"ab", true, nullptr},
      {"a+b", true, nullptr},
  };

  std::filesystem::create_directories(folder('x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The file is written anew for each case because the modes with "w" empty it.
    put('x', "m.txt", "a\r\nb");
    qmoFile* f = qmoFileOpen(raw("m.txt").c_str(), c.mode);
    const auto [code, priority] = takeError();
    if (!c.accepted) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(code, QMO_FILE_ERR_MODE);
      EXPECT_EQ(priority, 2u);
      continue;
    }
    ASSERT_NE(f, nullptr);
    if (c.read != nullptr) {
      char buf[8];
      const uint64_t n = qmoFileRead(buf, 1, sizeof buf, f);
      EXPECT_EQ(std::string(buf, n), c.read);
    }
    EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  }
  // fopen's exclusive modes are refused, and create nothing.
  for (const char* mode : {"wx", "wbx", "w+x", "w+bx", "wb+x"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(qmoFileOpen(raw("new.txt").c_str(), mode), nullptr);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_MODE), 2u));
    EXPECT_FALSE(std::filesystem::exists(folder('x') + "/new.txt"));
  }
}

TEST_F(FileOpen, ConflictsBetweenOpensOfOnePath) {
  struct Case {
    const char* first;
    const char* firstMode;
    const char* second;
    const char* secondMode;
    bool secondOpens;
  } cases[] = {
      {"c.txt", "r", "c.txt", "r", true},      {"c.txt", "r", "c.txt", "w", false},
      {"c.txt", "w", "c.txt", "r", false},     {"c.txt", "r+", "c.txt", "rb", false},
      {"c.txt", "a", "C.TXT", "r", false},     {"ram://c.txt", "w", "c.txt", "w", true},
      {"c.txt", "r", "./c.txt", "a+", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.firstMode + " / " + c.second + " " + c.secondMode);
    put('a', "c.txt", "c");
    qmoFile* a = qmoFileOpen(c.first, c.firstMode);
    ASSERT_NE(a, nullptr);
    qmoFile* b = qmoFileOpen(c.second, c.secondMode);
    EXPECT_EQ(b != nullptr, c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_DENIED), 1u));
    }
    if (b != nullptr) {
      EXPECT_EQ(qmoFileClose(b), QMO_SUCCESS);
    }
    EXPECT_EQ(qmoFileClose(a), QMO_SUCCESS);
  }
}

TEST_F(FileOpen, The129thOpenFailsWhileTheRuntimesOwnOpenSucceeds) {
  put('a', "many.txt", "m");
  std::vector<qmoFile*> open;
  for (int i = 0; i < 128; ++i) {
    qmoFile* f = qmoFileOpen("many.txt", "r");
    ASSERT_NE(f, nullptr) << i;
    const auto n = reinterpret_cast<uintptr_t>(f);
    // The pointer is a number rather than an address: the 128 opens use the values 1000 to 1127.
    EXPECT_TRUE(n >= 1000 && n < 1128);
    open.push_back(f);
  }
  EXPECT_EQ(qmoFileOpen("many.txt", "r"), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NO_SLOT), 2u));
  // Two refusals at once: a NULL mode or path, then the path, then the full table, then
  // the mode's letters.
  const struct {
    const char* path;
    const char* mode;
    int32_t error;
  } both[] = {
      {"ram://../x", nullptr, QMO_ERR_PARAM},
      {nullptr, "wx", QMO_ERR_PARAM},
      {"ram://../x", "wx", QMO_FILE_ERR_PATH},
      {"many.txt", "wx", QMO_ERR_NO_SLOT},
  };
  // Each pair is wrong in two ways, and the code returned shows which check comes first.
  // "many.txt" with "wx" gives QMO_ERR_NO_SLOT because the table is still full; with a free slot
  // the same mode gives QMO_FILE_ERR_MODE.
  for (const auto& b : both) {
    const char* path = b.path != nullptr ? b.path : "NULL";
    EXPECT_EQ(qmoFileOpen(b.path, b.mode), nullptr) << path;
    EXPECT_EQ(takeError().first, b.error) << path << ", " << (b.mode != nullptr ? b.mode : "NULL");
  }
  char block[] = "mem";
  // Files opened from memory draw on the same full table, so this is refused too.
  EXPECT_EQ(qmoFileOpenFromMemory(block, 3), nullptr);

  // Between these two calls an open takes a separate record, which works while the table is full.
  // Only the opens need to be inside: the handle is read and closed after the end call.
  qmoInternalCallBegin();
  qmoFile* own = qmoFileOpen("many.txt", "r");
  qmoFile* second = qmoFileOpen("many.txt", "r");
  qmoInternalCallEnd();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(second, nullptr);  // one internal record only
  const auto n = reinterpret_cast<uintptr_t>(own);
  EXPECT_FALSE(n >= 1000 && n < 1128);
  EXPECT_EQ(qmoFileGetChar(own), 'm');
  EXPECT_EQ(qmoFileClose(own), QMO_SUCCESS);
  // The first close gave the record up, so the same handle is no longer accepted.
  EXPECT_EQ(qmoFileClose(own), QMO_FAILURE);

  for (qmoFile* f : open) EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  // Closing the files has to free their slots, or this open would fail as the 129th did.
  qmoFile* again = qmoFileOpen("many.txt", "r");
  EXPECT_NE(again, nullptr);
  qmoFileClose(again);
}

TEST_F(FileOpen, PathLengthLimits) {
  // This file must exist so that length alone decides the result. Nothing is put under the names
  // one character longer, and their error is QMO_FILE_ERR_PATH rather than QMO_ERR_NOT_FOUND, so
  // length is checked before the file is looked for.
  put('a', std::string(127, 'p'), "p");
  std::filesystem::create_directories(folder('x'));
  struct Case {
    std::string path;
    int32_t error;
  } cases[] = {
      {std::string(127, 'p'), 0},
      {std::string(128, 'p'), QMO_FILE_ERR_PATH},
      {raw("") + std::string(255 - raw("").size(), 'q'), 0},
      {raw("") + std::string(256 - raw("").size(), 'q'), QMO_FILE_ERR_PATH},
  };
  put('x', std::string(255 - raw("").size(), 'q'), "q");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    qmoFile* f = qmoFileOpen(c.path.c_str(), "r");
    EXPECT_EQ(f != nullptr, c.error == 0);
    EXPECT_EQ(takeError().first, c.error);
    if (f != nullptr) qmoFileClose(f);
  }
}

TEST_F(FileOpen, BadArgumentsAndAModuleNotStarted) {
  EXPECT_EQ(qmoFileOpen("x", nullptr), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(qmoFileOpen(nullptr, "r"), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  // 1000 is the first number an open can return, but nothing is open here, so a handle in range is
  // still refused.
  EXPECT_EQ(qmoFileClose(reinterpret_cast<qmoFile*>(uintptr_t(1000))), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  // This comes last because every open after it is refused, whatever its arguments. The same call
  // before it would have reached the search for "x".
  qmoDeviceTerminate(QMO_MODULE_FILE);
  EXPECT_EQ(qmoFileOpen("x", "r"), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NOT_INITIALISED), 1u));
}

}  // namespace
}  // namespace quillon::test
