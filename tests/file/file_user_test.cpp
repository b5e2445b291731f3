// File systems of the hosted program (written here in C++) and memory files.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/file/file_fixture.h"

namespace quillon::test {
namespace {

// A file system over a map of paths to bytes; directories are the parents of files,
// plus those named in `emptyDirs`.
struct UserFS {
  std::map<std::string, std::string> files;
  std::vector<std::string> emptyDirs;
  uint32_t readBonus = 0;  // a read that claims more than it was asked for
  int32_t tellBonus = 0;   // a size that is more than the file gives
  std::string lastMode;
  std::set<struct Handle*> handles;  // open files, freed with the test if left open
};
UserFS* gFS = nullptr;

struct Handle {
  std::string path;
  size_t pos = 0;
};
struct List {
  std::vector<std::string> names;
  size_t next = 0;
};

void* uOpen(const char* path, const char* mode) {
  gFS->lastMode = mode;
  auto it = gFS->files.find(path);
  if (mode[0] == 'r' && it == gFS->files.end()) return nullptr;
  if (mode[0] == 'w') gFS->files[path].clear();
  auto* h = new Handle{path, 0};
  gFS->handles.insert(h);
  return h;
}
uint32_t uRead(void* buffer, uint32_t size, uint32_t count, void* h) {
  auto* f = static_cast<Handle*>(h);
  const std::string& b = gFS->files[f->path];
  const size_t n = std::min<size_t>(size_t(size) * count, f->pos < b.size() ? b.size() - f->pos : 0);
  std::memcpy(buffer, b.data() + f->pos, n);
  f->pos += n;
  return uint32_t(n) + (n != 0 ? gFS->readBonus : 0);
}
int32_t uSeek(void* h, int32_t offset, int32_t origin) {
  auto* f = static_cast<Handle*>(h);
  const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f->pos) : int64_t(gFS->files[f->path].size());
  if (base + offset < 0) return 1;
  f->pos = size_t(base + offset);
  return 0;
}
int32_t uTell(void* h) {
  auto* f = static_cast<Handle*>(h);
  return int32_t(f->pos) + (f->pos == gFS->files[f->path].size() ? gFS->tellBonus : 0);
}
int32_t uClose(void* h) {
  gFS->handles.erase(static_cast<Handle*>(h));
  delete static_cast<Handle*>(h);
  return 0;
}
void* uListOpen(const char* path) {
  std::string dir = path;
  auto list = std::make_unique<List>();
  bool known = std::find(gFS->emptyDirs.begin(), gFS->emptyDirs.end(), dir) != gFS->emptyDirs.end();
  for (const auto& [p, bytes] : gFS->files) {
    if (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/') {
      list->names.push_back(p.substr(dir.size() + 1));
      known = true;
    }
  }
  return known ? list.release() : nullptr;
}
// Fills the whole buffer when the name is longer, without a terminator.
int32_t uListNext(void* l, char* buffer, int32_t size) {
  auto* list = static_cast<List*>(l);
  if (list->next >= list->names.size()) return 1;
  const std::string& name = list->names[list->next++];
  std::memcpy(buffer, name.c_str(), std::min<size_t>(name.size() + 1, size_t(size)));
  return 0;
}
int32_t uListClose(void* l) {
  delete static_cast<List*>(l);
  return 0;
}
uint32_t uWrite(const void* data, uint32_t size, uint32_t count, void* h) {
  auto* f = static_cast<Handle*>(h);
  std::string& b = gFS->files[f->path];
  const size_t n = size_t(size) * count;
  if (b.size() < f->pos + n) b.resize(f->pos + n);
  b.replace(f->pos, n, static_cast<const char*>(data), n);
  f->pos += n;
  return uint32_t(n);
}
int32_t uDelete(const char* path) { return gFS->files.erase(path) == 1 ? 0 : 1; }
void uUnused() {}

struct Table {
  void* entry[16] = {};
  const qmoFileUserFSCallbacks* get() const { return reinterpret_cast<const qmoFileUserFSCallbacks*>(entry); }
};

Table makeTable(bool writable) {
  Table t;
  t.entry[0] = reinterpret_cast<void*>(&uOpen);
  t.entry[1] = reinterpret_cast<void*>(&uRead);
  t.entry[2] = reinterpret_cast<void*>(&uUnused);
  t.entry[3] = reinterpret_cast<void*>(&uSeek);
  t.entry[4] = reinterpret_cast<void*>(&uTell);
  t.entry[5] = reinterpret_cast<void*>(&uClose);
  t.entry[6] = reinterpret_cast<void*>(&uListOpen);
  t.entry[7] = reinterpret_cast<void*>(&uListNext);
  t.entry[8] = reinterpret_cast<void*>(&uListClose);
  if (writable) {
    t.entry[9] = reinterpret_cast<void*>(&uWrite);
    t.entry[10] = reinterpret_cast<void*>(&uDelete);
  }
  return t;
}

class FileUser : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    gFS = &fs_;
  }
  void TearDown() override {
    FileFixture::TearDown();
    for (Handle* h : fs_.handles) delete h;
    gFS = nullptr;
  }
  std::string readAll(qmoFile* f) {
    char buf[256];
    return std::string(buf, qmoFileRead(buf, 1, sizeof buf, f));
  }
  UserFS fs_;
};

TEST_F(FileUser, AddingAndRemovingTables) {
  Table t = makeTable(true);
  for (int e = 0; e <= 8; ++e) {
    Table missing = t;
    missing.entry[e] = nullptr;
    EXPECT_EQ(qmoFileAddUserFileSys(missing.get()), QMO_FAILURE) << e;
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  }
  EXPECT_EQ(qmoFileAddUserFileSys(nullptr), QMO_FAILURE);
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  std::vector<Table> tables;
  for (int i = 0; i < 5; ++i) {
    tables.push_back(makeTable(true));
    tables.back().entry[12] = reinterpret_cast<void*>(uintptr_t(i + 1));  // told apart by an unused entry
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(qmoFileAddUserFileSys(tables[i].get()), QMO_SUCCESS);
  EXPECT_EQ(qmoFileAddUserFileSys(tables[4].get()), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NO_SLOT), 1u));
  EXPECT_EQ(qmoFileRemoveUserFileSys(tables[4].get()), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NOT_FOUND), 1u));
  Table noOpen = t;
  noOpen.entry[0] = nullptr;
  EXPECT_EQ(qmoFileRemoveUserFileSys(noOpen.get()), QMO_FAILURE);
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  EXPECT_EQ(qmoFileRemoveUserFileSys(tables[2].get()), QMO_SUCCESS);
  EXPECT_EQ(qmoFileAddUserFileSys(tables[4].get()), QMO_SUCCESS);
}

TEST_F(FileUser, TheProgramsFileSystemsComeFirstExceptForWritesAndUModes) {
  Table t = makeTable(true);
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
  Table t = makeTable(false);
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

TEST_F(FileUser, AnswersAreClampedToWhatWasAsked) {
  Table t = makeTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.files["pak://f"] = "abcdef";
  fs_.readBonus = 1000;
  qmoFile* f = qmoFileOpen("pak://f", "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(qmoFileRead(buf, 1, 4, f), 4u);
  EXPECT_EQ(qmoFileRead(buf, 2, 1, f), 1u);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  fs_.readBonus = 0;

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
  Table t = makeTable(true);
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
  Table t = makeTable(true);
  ASSERT_EQ(qmoFileAddUserFileSys(t.get()), QMO_SUCCESS);
  fs_.emptyDirs.push_back("empty");
  fs_.files["full/a"] = "a";
  EXPECT_EQ(qmoFileGetFileInt("empty", 1), 0);
  EXPECT_EQ(qmoFileGetFileInt("full", 1), 1);
}

TEST_F(FileUser, RemovingFileSystemsAndTheirOpenFiles) {
  Table t = makeTable(true);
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
