// File systems of the hosted program (written here in C++) and memory files.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/file/file_fixture.h"
#include "tests/file/user_fs.h"

namespace quillon::test {
namespace {

class FileUser : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    gFS = &fs_;
  }
  void TearDown() override {
    FileFixture::TearDown();
    gFS = nullptr;
  }
  std::string readAll(qmoFile* f) {
    char buf[256];
    return std::string(buf, qmoFileRead(buf, 1, sizeof buf, f));
  }
  UserFS fs_;
};

TEST_F(FileUser, AddingAndRemovingTables) {
  UserTable t = makeUserTable(true);
  for (int e = 0; e <= 8; ++e) {
    UserTable missing = t;
    missing.entry[e] = nullptr;
    EXPECT_EQ(qmoFileAddUserFileSys(missing.get()), QMO_FAILURE) << e;
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  }
  EXPECT_EQ(qmoFileAddUserFileSys(nullptr), QMO_FAILURE);
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  std::vector<UserTable> tables;
  for (int i = 0; i < 5; ++i) {
    tables.push_back(makeUserTable(true));
    tables.back().entry[12] = reinterpret_cast<void*>(uintptr_t(i + 1));  // told apart by an unused entry
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(qmoFileAddUserFileSys(tables[i].get()), QMO_SUCCESS);
  EXPECT_EQ(qmoFileAddUserFileSys(tables[4].get()), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NO_SLOT), 1u));
  EXPECT_EQ(qmoFileRemoveUserFileSys(tables[4].get()), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NOT_FOUND), 1u));
  UserTable noOpen = t;
  noOpen.entry[0] = nullptr;
  EXPECT_EQ(qmoFileRemoveUserFileSys(noOpen.get()), QMO_FAILURE);
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  EXPECT_EQ(qmoFileRemoveUserFileSys(tables[2].get()), QMO_SUCCESS);
  EXPECT_EQ(qmoFileAddUserFileSys(tables[4].get()), QMO_SUCCESS);
}

// The table is copied when added: the caller's own table may change afterwards. The
// callbacks run inside the file call that needs them, on the thread that makes it.
TEST_F(FileUser, TheTableIsCopiedAndItsCallbacksRunInsideTheCallOnTheCallingThread) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  const UserTable added = t;
  for (void*& e : t.entry) e = nullptr;
  fs_.files["pak://d/copied"] = "abc";
  const auto callbacks = [&] {
    std::lock_guard<std::mutex> lock(fs_.m);
    return std::pair(fs_.entered_, fs_.lastThread);
  };
  const struct {
    const char* what;
    std::function<void()> call;
  } calls[] = {
      {"open, read, close",
       [] {
         qmoFile* f = qmoFileOpen("pak://d/copied", "rb");
         ASSERT_NE(f, nullptr);
         char buf[8];
         EXPECT_EQ(qmoFileRead(buf, 1, sizeof buf, f), 3u);
         EXPECT_EQ(std::string(buf, 3), "abc");
         EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
       }},
      {"a listing", [] { EXPECT_EQ(qmoFileGetFileInt("pak://d", QMO_FILE_PATH_IS_DIRECTORY), 1); }},
      {"a size by path", [] { EXPECT_EQ(qmoFileGetFileInt("pak://d/copied", QMO_FILE_PATH_SIZE), 3); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    std::thread::id other;
    std::thread([&] { other = std::this_thread::get_id(); }).join();
    {
      std::lock_guard<std::mutex> lock(fs_.m);
      fs_.lastThread = other;
    }
    const int before = callbacks().first;
    c.call();
    const auto [after, thread] = callbacks();
    EXPECT_GT(after, before) << "called back before the call returned";
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  EXPECT_EQ(qmoFileRemoveUserFileSys(added.get()), QMO_SUCCESS);
}

// The table is copied whole when added and compared whole when removed: one that
// differs from the added table in any one of its sixteen entries, a never-called one
// too, removes nothing, though the caller's own table has changed since; the added
// table's copy removes it.
TEST_F(FileUser, ATableDifferingInAnyOneOfItsSixteenEntriesRemovesNothing) {
  UserTable t = makeUserTable(true);
  for (const int e : {2, 11, 12, 13, 14, 15}) t.entry[e] = reinterpret_cast<void*>(uintptr_t(0x100 + e));
  const UserTable added = t;
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  for (void*& e : t.entry) e = nullptr;
  for (int e = 0; e < 16; ++e) {
    UserTable other = added;
    other.entry[e] = reinterpret_cast<void*>(uintptr_t(0x200 + e));
    EXPECT_EQ(qmoFileRemoveUserFileSys(other.get()), QMO_FAILURE) << e;
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NOT_FOUND), 1u)) << e;
  }
  EXPECT_EQ(qmoFileRemoveUserFileSys(added.get()), QMO_SUCCESS);
  EXPECT_EQ(qmoFileRemoveUserFileSys(added.get()), QMO_FAILURE) << "removed once";
  takeError();
}

// Entries 2 and 11-15 of the table are copied but never called: each is a counter here,
// and every operation of the file layer that reaches the file system leaves it at 0.
std::atomic<int> gUnusedCalls{0};
void countUnused() { ++gUnusedCalls; }

TEST_F(FileUser, TheUnusedEntriesAreNeverCalled) {
  UserTable t = makeUserTable(true);
  for (const int e : {2, 11, 12, 13, 14, 15}) t.entry[e] = reinterpret_cast<void*>(&countUnused);
  fs_.files["d/a.txt"] = "abc";
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  qmoFile* f = qmoFileOpen("d/a.txt", "rb");
  ASSERT_NE(f, nullptr);
  char buf[8];
  EXPECT_EQ(qmoFileRead(buf, 1, sizeof buf, f), 3u);
  EXPECT_EQ(qmoFileSeek(f, 1, QMO_SEEK_SET), QMO_SUCCESS);
  EXPECT_EQ(qmoFileTell(f), 1);
  EXPECT_EQ(qmoFileGetSize(f), 3);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  qmoFileList* list = qmoFileListDirectory("d");
  ASSERT_NE(list, nullptr);
  while (qmoFileListNext(list, buf, sizeof buf) == QMO_SUCCESS) {
  }
  EXPECT_EQ(qmoFileListClose(list), QMO_SUCCESS);
  for (int32_t property = 0; property <= 8; ++property) qmoFileGetFileInt("d/a.txt", property);
  qmoFileCheckExists("d/a.txt");
  qmoFileGetLastWriteTime("d/a.txt");
  EXPECT_EQ(qmoFileDelete("d/a.txt"), QMO_SUCCESS);
  EXPECT_EQ(qmoFileRemoveUserFileSys(t.get()), QMO_SUCCESS);
  takeError();
  EXPECT_EQ(gUnusedCalls.load(), 0);
}

TEST_F(FileUser, TheProgramsFileSystemsComeFirstExceptForWritesAndUModes) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.files["both.txt"] = "user";
  put('a', "both.txt", "ram");
  qmoFile* f = qmoFileOpen("both.txt", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fs_.lastMode, "rb");
  EXPECT_EQ(readAll(f), "user");
  qmoFileClose(f);
  f = qmoFileOpen("both.txt", "rU");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readAll(f), "ram");
  qmoFileClose(f);
  char name[16];
  EXPECT_STREQ(qmoFileGetFileString("both.txt", 7, name, sizeof name), "user");
  EXPECT_STREQ(qmoFileGetFileString("ram://both.txt", 7, name, sizeof name), "ram://");
  EXPECT_EQ(qmoFileGetFileString("ram://both.txt", 7, name, 6), nullptr);  // "ram://" does not fit
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  EXPECT_EQ(qmoFileGetFileInt("both.txt", 2), 0);
  fs_.files["only.txt"] = "u";
  EXPECT_EQ(qmoFileGetFileInt("only.txt", 2), 1);
  // The program's file system has no folder on the device, so its paths have no host path.
  for (const char* path : {"only.txt", "pak://only.txt"}) {
    fs_.files[path] = "u";
    char host[256];
    EXPECT_EQ(qmoFileGetFileString(path, 9, host, sizeof host), nullptr) << path;
    EXPECT_EQ(takeError().first, QMO_ERR_PARAM) << path;
  }

  // A write to a path without a drive lands on "ram://", copied from the program's file system.
  f = qmoFileOpen("only.txt", "r+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileWrite("U2", 1, 2, f), 2u);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(get('a', "only.txt"), "U2");
  EXPECT_EQ(fs_.files["only.txt"], "u");

  // A path with a drive that the program's file system holds is written there, unbuffered.
  fs_.files["pak://save"] = "12345";
  f = qmoFileOpen("pak://save", "r+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileSeek(f, 2, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoFilePutChar('x', f), 'x');
  EXPECT_EQ(fs_.files["pak://save"], "12x45");
  EXPECT_EQ(qmoFileTell(f), 3);
  EXPECT_EQ(qmoFileGetSize(f), 5);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(qmoFileDelete("pak://save"), QMO_SUCCESS);
  EXPECT_EQ(fs_.files.count("pak://save"), 0u);
}

TEST_F(FileUser, WithoutAWriteEntryTheFileSystemIsReadOnly) {
  UserTable t = makeUserTable(false);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.files["pak://ro"] = "ro";
  qmoFile* f = qmoFileOpen("pak://ro", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileWrite("x", 1, 1, f), 0u);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_UNSUPPORTED), 1u));
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(qmoFileOpen("pak://ro", "r+"), nullptr);
  EXPECT_EQ(takeError().first, QMO_FILE_ERR_DENIED);
  EXPECT_EQ(qmoFileDelete("pak://ro"), QMO_FAILURE);
  EXPECT_EQ(fs_.files["pak://ro"], "ro");
}

// A read or write callback that answers more than it was asked, -1 among such
// answers, has failed: nothing counts as moved.
TEST_F(FileUser, AnswersAboveTheCountAreFailedTransfers) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  struct Case {
    const char* what;
    uint32_t answer;
  } cases[] = {{"one more", 5}, {"far more", 1000}, {"-1", 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs_.files["pak://f"] = "abcdef";
    qmoFile* f = qmoFileOpen("pak://f", "r+b");
    ASSERT_NE(f, nullptr);
    fs_.forceAnswer = true;
    fs_.answer = c.answer;
    char buf[8] = {};
    EXPECT_EQ(qmoFileRead(buf, 1, 4, f), 0u);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_EOF), 0u));
    EXPECT_EQ(qmoFileRead(buf, 4, 1, f), 0u);
    EXPECT_EQ(qmoFileWrite("WXYZ", 1, 4, f), 0u);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_WRITE), 2u));
    fs_.answer = c.answer == 5 ? 2 : c.answer;  // one byte asked
    EXPECT_EQ(qmoFilePutChar('p', f), -1);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_WRITE), 1u));
    fs_.forceAnswer = false;
    EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  }
}

// Names longer than the file layer's buffer come cut to 127 characters.
TEST_F(FileUser, LongNamesAreCut) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  const std::string longName(200, 'n');
  fs_.files["dir/" + longName] = "x";
  fs_.files["dir/short"] = "y";
  qmoFileList* list = qmoFileListDirectory("dir");
  ASSERT_NE(list, nullptr);
  char name[256];
  EXPECT_EQ(qmoFileListNext(list, name, sizeof name), QMO_SUCCESS);
  EXPECT_EQ(std::string(name), longName.substr(0, 127));
  EXPECT_EQ(qmoFileListNext(list, name, sizeof name), QMO_SUCCESS);
  EXPECT_STREQ(name, "short");
  EXPECT_EQ(qmoFileListClose(list), QMO_SUCCESS);
}

// The program's file system reports a size that its reads never reach: the copy to
// "ram://" is incomplete, removed, and the open fails.
TEST_F(FileUser, AnIncompleteCopyToRamIsRemoved) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.files["short.dat"] = std::string(700, 's');
  fs_.tellBonus = 5;
  EXPECT_EQ(qmoFileOpen("short.dat", "r+"), nullptr);
  EXPECT_NE(takeError().first, 0);
  EXPECT_EQ(get('a', "short.dat"), "-");
  fs_.tellBonus = 0;
  qmoFile* f = qmoFileOpen("short.dat", "a");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(get('a', "short.dat"), std::string(700, 's'));
}

TEST_F(FileUser, EmptyDirectoriesAreNoDirectories) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.emptyDirs.push_back("empty");
  fs_.files["full/a"] = "a";
  EXPECT_EQ(qmoFileGetFileInt("empty", 1), 0);
  EXPECT_EQ(qmoFileGetFileInt("full", 1), 1);
  // A write under a folder only the program's file system holds makes it on "ram://".
  qmoFile* f = qmoFileOpen("full/b", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(get('a', "full/b"), "");
  EXPECT_EQ(fs_.files.count("full/b"), 0u);
}

// On a user file system too, qmoFileCheckExists answers 1 for a file and 0 for a folder,
// one that holds a file or an empty one, and for a name that is not there.
TEST_F(FileUser, AFileIsThereAndAFolderIsNot) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.emptyDirs.push_back("empty");
  fs_.files["full/a"] = "a";
  for (const auto& [path, exists] : {std::pair<const char*, uint8_t>{"full/a", 1}, {"full", 0}, {"empty", 0},
                                     {"full/none", 0}})
    EXPECT_EQ(qmoFileCheckExists(path), exists) << path;
}

TEST_F(FileUser, RemovingFileSystemsAndTheirOpenFiles) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.files["pak://a"] = "abc";
  qmoFile* f = qmoFileOpen("pak://a", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileRemoveUserFileSys(t.get()), QMO_SUCCESS);  // closes the file
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));

  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  f = qmoFileOpen("pak://a", "r");
  ASSERT_NE(f, nullptr);
  qmoFileRemoveAllCallbacks();  // the file stays open but reaches nothing
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_HOST), 2u));
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);  // the same slot again
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_HOST), 2u));
  EXPECT_EQ(qmoFileClose(f), QMO_FAILURE);
  EXPECT_EQ(qmoFileClose(f), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
}

// A file whose file system is gone gives error 9 from a flush as from a close, whether
// or not it was written; the close frees the handle all the same.
TEST_F(FileUser, FlushAndCloseOfAFileWhoseFileSystemIsGone) {
  UserTable t = makeUserTable(true);
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "written" : "not written");
    ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
    fs_.files["pak://g"] = "g";
    qmoFile* f = qmoFileOpen("pak://g", "r+b");
    ASSERT_NE(f, nullptr);
    if (written) {
      EXPECT_EQ(qmoFileWrite("w", 1, 1, f), 1u);
    }
    qmoFileRemoveAllCallbacks();
    takeError();
    EXPECT_EQ(qmoFileFlush(f), QMO_FAILURE);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_HOST), 2u));
    EXPECT_EQ(qmoFileClose(f), QMO_FAILURE);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_HOST), 2u));
    EXPECT_EQ(qmoFileFlush(f), QMO_FAILURE);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  }
}

// The copy onto "ram://" fails when the host refuses to close it; the open reports
// error 12 and leaves no copy behind.
TEST_F(FileUser, ACopyToRamWhoseCloseFailsFailsTheOpen) {
  UserTable t = makeUserTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.files["copied.dat"] = "source";
  const std::string copy = folder('a') + "/copied.dat";
  bool stolen = false;
  fs_.atEnd = [&] { stolen = stolen || closeHostFile(copy); };
  EXPECT_EQ(qmoFileOpen("copied.dat", "a"), nullptr);
  EXPECT_TRUE(stolen);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_WRITE), 2u));
  EXPECT_EQ(get('a', "copied.dat"), "-");
  fs_.atEnd = nullptr;
  qmoFile* f = qmoFileOpen("copied.dat", "a");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(get('a', "copied.dat"), "source");
}

TEST_F(FileUser, MemoryFiles) {
  char block[] = "0123456789";
  qmoFile* f = qmoFileOpenFromMemory(block, 10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileSeek(f, 8, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoFileWrite("abcd", 1, 4, f), 0u);
  EXPECT_STREQ(block, "0123456789");
  EXPECT_EQ(qmoFileSeek(f, 20, 0), QMO_SUCCESS);
  EXPECT_EQ(qmoFileTell(f), 10);
  EXPECT_EQ(qmoFileGetSize(f), 10);
  EXPECT_EQ(qmoFileSeek(f, -3, 2), QMO_SUCCESS);
  char buf[8];
  EXPECT_STREQ(qmoFileReadString(buf, sizeof buf, f), "789");
  EXPECT_EQ(qmoFileEOF(f), 1);
  EXPECT_EQ(qmoFileFlush(f), QMO_SUCCESS);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  EXPECT_EQ(qmoFileOpenFromMemory(block, int64_t(1) << 32), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
}

}  // namespace
}  // namespace quillon::test
