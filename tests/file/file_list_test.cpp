// Directory listings and the properties of the module, of paths and of drives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/memory.h"
#include "tests/file/file_fixture.h"

namespace quillon::test {
namespace {

class FileList : public FileFixture {
 protected:
  std::vector<std::string> names(qmoFileList* list) {
    std::vector<std::string> out;
    char buf[128];
    while (qmoFileListNext(list, buf, sizeof buf) == QMO_SUCCESS) out.push_back(buf);
    return out;
  }
  std::vector<std::string> listing(const char* path) {
    qmoFileList* list = qmoFileListDirectory(path);
    if (list == nullptr) return {"<none>"};
    std::vector<std::string> out = names(list);
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_LIST_END), 0u));
    EXPECT_EQ(qmoFileListClose(list), QMO_SUCCESS);
    return out;
  }
  using Names = std::vector<std::string>;
};

TEST_F(FileList, ListingsAreMergedSortedAndFreeOfDuplicates) {
  put('r', "lv/b.txt", "");
  put('r', "lv/Zed", "");
  put('r', "lv/a.txt", "");
  put('a', "lv/b.txt", "");
  put('a', "lv/c.txt", "");
  put('a', "lv/Apple", "");
  put('t', "lv/tmp-only", "");
  std::filesystem::create_directories(folder('a') + "/lv/sub");
  std::filesystem::create_directories(folder('a') + "/empty");
  struct Case {
    const char* path;
    Names expected;
  } cases[] = {
      {"lv", {"Apple", "Zed", "a.txt", "b.txt", "c.txt", "sub"}},
      {"rom://lv", {"Zed", "a.txt", "b.txt"}},
      {"RAM://lv/", {"Apple", "b.txt", "c.txt", "sub"}},
      {"tmp://lv", {"tmp-only"}},
      {"empty", {}},
      {"missing", {"<none>"}},
      // A file is no folder: nothing is there to list.
      {"lv/a.txt", {"<none>"}},
      {"rom://lv/Zed", {"<none>"}},
      {"dlc://lv", {"<none>"}},
      {nullptr, {"cache://", "ram://", "rom://", "tmp://"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path != nullptr ? c.path : "(drives)");
    EXPECT_EQ(listing(c.path), c.expected);
    if (c.expected == Names{"<none>"}) {
      EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NOT_FOUND), 1u));
    }
  }
  EXPECT_EQ(qmoFileListDirectory(""), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_PATH), 1u));
}

// The listing record: its block holds the names, each ended by a NUL, in ascending
// byte order and closed by an empty name; the cursor is the next name handed out.
TEST_F(FileList, TheRecordHoldsTheNamesInOrderEndedByAnEmptyOne) {
  for (const char* name : {"b", "a", "C", "a2"}) put('a', std::string("blk/") + name, "");
  qmoFileList* list = qmoFileListDirectory("blk");
  ASSERT_NE(list, nullptr);
  Names block;
  const char* p = list->base;
  for (; *p != '\0'; p += std::strlen(p) + 1) block.emplace_back(p);
  EXPECT_EQ(block, (Names{"C", "a", "a2", "b"}));
  EXPECT_EQ(list->cursor, list->base);
  char name[8];
  for (const std::string& next : block) {
    EXPECT_STREQ(list->cursor, next.c_str());
    ASSERT_EQ(qmoFileListNext(list, name, sizeof name), QMO_SUCCESS);
    EXPECT_EQ(name, next);
  }
  EXPECT_EQ(list->cursor, p) << "at the empty name";
  EXPECT_EQ(qmoFileListClose(list), QMO_SUCCESS);
}

TEST_F(FileList, FourListingsAtOnceAndNamesThatDoNotFit) {
  put('a', "d/a-rather-long-name", "");
  put('a', "d/b", "");
  qmoFileList* lists[4];
  for (auto& l : lists) {
    l = qmoFileListDirectory("d");
    ASSERT_NE(l, nullptr);
  }
  EXPECT_EQ(qmoFileListDirectory("d"), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NO_SLOT), 2u));
  // No memory for the names: that comes first.
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoFileListDirectory("d"), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NO_MEMORY), 2u));
  qmoMemoryFailNextOSAllocations(0);
  qmoMemoryClearOutOfMemory();
  // The path and the folder are looked at before the slots, too.
  EXPECT_EQ(qmoFileListDirectory("nothing-here"), nullptr);
  EXPECT_EQ(takeError().first, int32_t(QMO_ERR_NOT_FOUND));
  EXPECT_EQ(qmoFileListDirectory(""), nullptr);
  EXPECT_EQ(takeError().first, int32_t(QMO_FILE_ERR_PATH));
  // A name that does not fit is cut and the listing goes on; a size of 0 takes nothing.
  char small[8];
  for (const int32_t size : {0, -1, INT32_MIN}) {
    EXPECT_EQ(qmoFileListNext(lists[0], small, size), QMO_FAILURE) << size;
    EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u)) << size;
  }
  EXPECT_EQ(qmoFileListNext(lists[0], nullptr, sizeof small), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(qmoFileListNext(lists[0], small, sizeof small), QMO_SUCCESS);
  EXPECT_EQ(std::string(small), "a-rathe");
  EXPECT_EQ(qmoFileListNext(lists[0], small, sizeof small), QMO_SUCCESS);
  EXPECT_EQ(std::string(small), "b");
  EXPECT_EQ(qmoFileListNext(lists[0], small, sizeof small), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_LIST_END), 0u));
  // With no name left a size below 1 is no fault; a NULL buffer still is.
  EXPECT_EQ(qmoFileListNext(lists[0], small, 0), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_LIST_END), 0u));
  EXPECT_EQ(qmoFileListNext(lists[0], nullptr, 8), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(names(lists[3]), (Names{"a-rather-long-name", "b"}));
  EXPECT_EQ(qmoFileListNext(nullptr, small, sizeof small), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(qmoFileListNext(lists[1], nullptr, 8), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(qmoFileListClose(lists[2]), QMO_SUCCESS);
  EXPECT_EQ(qmoFileListClose(lists[2]), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  EXPECT_EQ(qmoFileListNext(lists[2], small, sizeof small), QMO_FAILURE) << "a closed list";
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));
  qmoFileList* again = qmoFileListDirectory("d");
  EXPECT_NE(again, nullptr);
  auto* inside = reinterpret_cast<qmoFileList*>(reinterpret_cast<char*>(lists[0]) + 1);
  EXPECT_EQ(qmoFileListClose(inside), QMO_FAILURE);
  // Listings still open are freed with the module.
}

TEST_F(FileList, PathProperties) {
  put('r', "p/rom.txt", "12345");
  put('a', "p/ram.txt", "123");
  std::filesystem::create_directories(folder('a') + "/p/dir");
  // Files only, on every drive kind: a file answers 1, a folder 0.
  const std::string raw = "raw://" + folder('a') + "/p";
  for (const auto& [path, exists] : {std::pair<std::string, uint8_t>{"p/rom.txt", 1}, {"ram://p/ram.txt", 1},
                                     {raw + "/ram.txt", 1}, {"p/dir", 0}, {"ram://p/dir", 0}, {"rom://p", 0},
                                     {raw, 0}, {raw + "/dir", 0}})
    EXPECT_EQ(qmoFileCheckExists(path.c_str()), exists) << path;
  struct Case {
    const char* path;
    int32_t property;
    int64_t value;
    int32_t error;
  } cases[] = {
      {"p/rom.txt", 0, 1, 0},        {"p/none", 0, 0, 0},          {"p/dir", 0, 0, 0},
      {"p/dir", 1, 1, 0},            {"p/rom.txt", 1, 0, 0},       {"p/ram.txt", 2, 0, 0},
      {"ram://p/ram.txt", 3, 1, 0},  {"rom://p/rom.txt", 3, 0, 0}, {"p/none", 3, -1, QMO_ERR_NOT_FOUND},
      {"p/rom.txt", 4, 5, 0},        {"p/none", 4, -1, QMO_ERR_NOT_FOUND}, {"p/dir", 4, -1, QMO_ERR_NOT_FOUND},
      {"p/none", 5, -1, QMO_ERR_NOT_FOUND},          {"p/x", 7, -1, QMO_ERR_PARAM}, {"p/x", 9, -1, QMO_ERR_PARAM},
      {"p/x", -1, -1, QMO_ERR_PARAM}, {"ram://p", 6, -2, 0},       {"ram://p", 8, -2, 0},
      {"p/none", 6, 0, QMO_ERR_NOT_FOUND},  {"p/none", 8, 0, QMO_ERR_NOT_FOUND}, {"p/none", 1, 0, 0},
      {"p/none", 2, 0, 0},                  {"p/none", 5, -1, QMO_ERR_NOT_FOUND},
      // The strings are refused here for a path that is there too.
      {"p/rom.txt", 7, -1, QMO_ERR_PARAM},  {"p/rom.txt", 9, -1, QMO_ERR_PARAM},
      {"p/dir", 7, -1, QMO_ERR_PARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " #" + std::to_string(c.property));
    const int64_t v = qmoFileGetFileInt(c.path, c.property);
    if (c.value == -2)
      EXPECT_GT(v, 0);
    else
      EXPECT_EQ(v, c.value);
    EXPECT_EQ(takeError().first, c.error);
  }
  EXPECT_EQ(qmoFileGetFileInt(nullptr, 0), -1);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  EXPECT_GT(qmoFileGetFileInt("p/ram.txt", 5), 0);

  // A refused path is on no file system: 0 where the answer is a yes or no or a
  // number of bytes, -1 where the file must exist.
  const int64_t refused[] = {0, 0, 0, -1, -1, -1, 0, -1, 0};
  for (const std::string& path : {std::string("../p/rom.txt"), std::string(128, 'p')}) {
    for (int32_t property = 0; property <= 8; ++property) {
      SCOPED_TRACE(path.substr(0, 12) + " #" + std::to_string(property));
      EXPECT_EQ(qmoFileGetFileInt(path.c_str(), property), refused[property]);
      EXPECT_EQ(takeError().first, QMO_FILE_ERR_PATH);
    }
  }

  // Writable check of a file only on "rom://" copies it to "ram://" as a write would;
  // with the drive named it copies nothing.
  EXPECT_EQ(get('a', "p/rom.txt"), "-");
  EXPECT_EQ(qmoFileGetFileInt("rom://p/rom.txt", 3), 0);
  EXPECT_EQ(get('a', "p/rom.txt"), "-");
  EXPECT_EQ(qmoFileGetFileInt("p/rom.txt", 3), 1);
  EXPECT_EQ(get('a', "p/rom.txt"), "12345");
}

// Every property number of qmoFileGetFileInt, from below the first to beyond the last,
// for a path that is not there, one that is refused, and no path: the yes-or-no
// answers and the bytes of a file system are 0, whether it is writable, its size and
// its write time -1; the string properties (7, 9) and any other number are -1 with
// QMO_ERR_PARAM, unless the path is refused, which is said first.
TEST_F(FileList, EveryPropertyOfAPathThatIsNotThereIsRefusedOrIsNone) {
  struct Answer {
    int64_t value;
    int32_t error;
  };
  constexpr int32_t kFirst = -1, kLast = 10;
  const Answer missing[] = {{-1, QMO_ERR_PARAM},  {0, 0},  {0, 0}, {0, 0}, {-1, QMO_ERR_NOT_FOUND},
                            {-1, QMO_ERR_NOT_FOUND}, {-1, QMO_ERR_NOT_FOUND}, {0, QMO_ERR_NOT_FOUND},
                            {-1, QMO_ERR_PARAM}, {0, QMO_ERR_NOT_FOUND}, {-1, QMO_ERR_PARAM}, {-1, QMO_ERR_PARAM}};
  const Answer refused[] = {{-1, QMO_ERR_PARAM},      {0, QMO_FILE_ERR_PATH},  {0, QMO_FILE_ERR_PATH},
                            {0, QMO_FILE_ERR_PATH},   {-1, QMO_FILE_ERR_PATH}, {-1, QMO_FILE_ERR_PATH},
                            {-1, QMO_FILE_ERR_PATH},  {0, QMO_FILE_ERR_PATH},  {-1, QMO_FILE_ERR_PATH},
                            {0, QMO_FILE_ERR_PATH},   {-1, QMO_ERR_PARAM},     {-1, QMO_ERR_PARAM}};
  static_assert(std::size(missing) == kLast - kFirst + 1 && std::size(refused) == kLast - kFirst + 1);
  const struct {
    const char* what;
    std::string path;
    const Answer* answers;
  } paths[] = {{"not there", "w/none.txt", missing},
               {"not there on a drive", "ram://w/none.txt", missing},
               {"climbing out", "../w/none.txt", refused},
               {"too long", std::string(300, 'w'), refused}};
  for (const auto& p : paths) {
    for (int32_t property = kFirst; property <= kLast; ++property) {
      SCOPED_TRACE(std::string(p.what) + " #" + std::to_string(property));
      const Answer& a = p.answers[property - kFirst];
      EXPECT_EQ(qmoFileGetFileInt(p.path.c_str(), property), a.value);
      EXPECT_EQ(takeError().first, a.error);
    }
  }
  for (int32_t property = kFirst; property <= kLast; ++property) {
    EXPECT_EQ(qmoFileGetFileInt(nullptr, property), -1) << property;
    EXPECT_EQ(takeError().first, QMO_ERR_PARAM) << property;
  }
}

// Every property number of the module: 1-3 answer, any other is -1 with QMO_ERR_PARAM;
// qmoFileSetInt takes none, answering 1 with QMO_ERR_PARAM.
TEST_F(FileList, EveryModulePropertyGetAndSet) {
  std::vector<int32_t> properties = {INT32_MIN, INT32_MAX};
  for (int32_t property = -2; property <= 6; ++property) properties.push_back(property);
  for (const int32_t property : properties) {
    SCOPED_TRACE(property);
    const int32_t v = qmoFileGetInt(property);
    const bool known = property >= QMO_FILE_ROM_BOUND && property <= QMO_FILE_RAM_FREE_BYTES;
    if (known) {
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 0x7FFFFFFF);
    } else {
      EXPECT_EQ(v, -1);
    }
    EXPECT_EQ(takeError().first, known ? 0 : QMO_ERR_PARAM);
    for (const int32_t value : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
      EXPECT_EQ(qmoFileSetInt(property, value), 1) << value;
      EXPECT_EQ(takeError().first, QMO_ERR_PARAM) << value;
    }
  }
}

TEST_F(FileList, StringAndModuleProperties) {
  put('r', "s/f.txt", "f");
  put('t', "s/t.txt", "t");
  char buf[256];
  EXPECT_STREQ(qmoFileGetFileString("s/f.txt", 7, buf, sizeof buf), "rom://");
  EXPECT_STREQ(qmoFileGetFileString("s/t.txt", 7, buf, sizeof buf), "tmp://");
  EXPECT_STREQ(qmoFileGetFileString("s/f.txt", 9, buf, sizeof buf), (folder('r') + "/s/f.txt").c_str());
  EXPECT_STREQ(qmoFileGetFileString("s", 9, buf, sizeof buf), folder('t').append("/s").c_str());  // tmp before rom
  // Either string comes back in the caller's buffer itself.
  const std::pair<int32_t, std::string> named[] = {{QMO_FILE_PATH_FS_NAME, "rom://"},
                                                   {QMO_FILE_PATH_HOST_PATH, folder('r') + "/s/f.txt"}};
  for (const auto& [property, text] : named) {
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(qmoFileGetFileString("s/f.txt", property, buf, sizeof buf), buf) << property;
    EXPECT_STREQ(buf, text.c_str()) << property;
  }
  EXPECT_EQ(qmoFileGetFileString("s/f.txt", 9, buf, 10), nullptr);  // does not fit
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  EXPECT_EQ(qmoFileGetFileString("s/none", 9, buf, sizeof buf), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NOT_FOUND), 1u));
  EXPECT_EQ(qmoFileGetFileString("s/f.txt", 8, buf, sizeof buf), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  EXPECT_EQ(qmoFileGetFileString(nullptr, 7, buf, sizeof buf), nullptr);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 2u));

  EXPECT_EQ(qmoFileGetInt(1), 1);
  const int32_t total = qmoFileGetInt(2);
  const int32_t free = qmoFileGetInt(3);
  EXPECT_GT(total, 0);
  EXPECT_GE(free, 0);
  // The bytes of the file system that holds "ram://"'s folder, held to 2,147,483,647.
  struct statvfs ram {};
  ASSERT_EQ(::statvfs(folder('a').c_str(), &ram), 0);
  EXPECT_EQ(total, int32_t(std::min<uint64_t>(uint64_t(ram.f_blocks) * ram.f_frsize, 0x7FFFFFFF)));
  EXPECT_EQ(qmoFileGetInt(4), -1);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  EXPECT_EQ(qmoFileSetInt(1, 1), 1);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_PARAM), 1u));
  EXPECT_GT(qmoFileGetFree(1), 0u);
  EXPECT_EQ(qmoFileGetFree(3), 0u);
  EXPECT_EQ(qmoFileGetFree(2), 0u);
  EXPECT_EQ(qmoFileSetDrivePrefix("rom://", nullptr), QMO_SUCCESS);
  EXPECT_EQ(qmoFileGetInt(1), 0);
}

// The codes of the module's own list come from qmoFileGetError, each from a call that
// meets what the code's comment names.
TEST_F(FileList, EveryCodeOfItsOwnComesFromGetError) {
  put('r', "e/rom.txt", "rom");
  put('r', "e/thing", "rom");
  std::filesystem::create_directories(folder('a') + "/e/thing");
  put('a', "e/one", "1");
  put('a', "e/full/x", "x");
  std::filesystem::create_directories(folder('a') + "/e/empty");
  qmoFileList* list = nullptr;  // left open until its code is read
  qmoFile* file = nullptr;
  char buf[64];
  const struct Case {
    int32_t code;
    std::function<void()> call;
  } cases[] = {
      {QMO_FILE_ERR_PATH, [] { EXPECT_EQ(qmoFileOpen("../../e/one", "rb"), nullptr); }},
      {QMO_FILE_ERR_WRITE, [] { EXPECT_EQ(qmoFileOpen("e/thing", "a"), nullptr); }},
      {QMO_FILE_ERR_MODE, [] { EXPECT_EQ(qmoFileOpen("e/one", "q"), nullptr); }},
      {QMO_FILE_ERR_EXISTS, [] { EXPECT_EQ(qmoFileMakeDirectory("e/empty"), QMO_FAILURE); }},
      {QMO_FILE_ERR_NOT_EMPTY, [] { EXPECT_EQ(qmoFileDeleteDirectory("e/full"), QMO_FAILURE); }},
      {QMO_FILE_ERR_DENIED, [] { EXPECT_EQ(qmoFileDelete("rom://e/rom.txt"), QMO_FAILURE); }},
      {QMO_FILE_ERR_LIST_END,
       [&] {
         list = qmoFileListDirectory("e/empty");
         ASSERT_NE(list, nullptr);
         EXPECT_EQ(qmoFileListNext(list, buf, sizeof buf), QMO_FAILURE);
       }},
      {QMO_FILE_ERR_EOF,
       [&] {
         file = qmoFileOpen("e/one", "rb");
         ASSERT_NE(file, nullptr);
         EXPECT_EQ(qmoFileRead(buf, 1, sizeof buf, file), 1u);
       }},
  };
  // The list: 11, 12, and 1000 onwards. 10 comes from no entry: a path on a drive with
  // no folder is one that nothing holds (PathsOnADriveWithNoFolderAreNotFound).
  static_assert(QMO_FILE_ERR_EOF - QMO_FILE_ERR_MODE + 1 + 2 == sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    qmoFileGetError();
    c.call();
    EXPECT_EQ(qmoFileGetError(), c.code);
    EXPECT_EQ(qmoFileGetError(), 0) << "read once";
    if (list != nullptr) qmoFileListClose(std::exchange(list, nullptr));
    if (file != nullptr) qmoFileClose(std::exchange(file, nullptr));
  }
}

// Every entry of quillon/file.h that takes a path (or a drive), on every kind of drive
// that has no folder: a standard drive never bound, one unbound, a name no drive has, a
// mount undone, and a mount whose folder is gone. Each finds nothing there: it fails
// with QMO_ERR_NOT_FOUND, or answers "not there" without a code; none records
// QMO_FILE_ERR_NO_DRIVE.
TEST_F(FileList, PathsOnADriveWithNoFolderAreNotFound) {
  put('a', "from.txt", "f");
  std::filesystem::create_directories(folder('x') + "/gone");
  std::filesystem::create_directories(folder('x') + "/lost");
  ASSERT_EQ(qmoFileSetDrivePrefix("cache://", nullptr), QMO_SUCCESS);
  ASSERT_EQ(qmoFileMountDrive((folder('x') + "/gone").c_str(), "gone://"), QMO_SUCCESS);
  ASSERT_EQ(qmoFileMountDrive((folder('x') + "/lost").c_str(), "lost://"), QMO_SUCCESS);
  const int32_t goneSlot = qmoFileReadDriveIndex("gone://"), lostSlot = qmoFileReadDriveIndex("lost://");
  ASSERT_EQ(qmoFileUnmountDrive("gone://"), QMO_SUCCESS);
  std::filesystem::remove_all(folder('x') + "/lost");
  const struct {
    const char* drive;
    int32_t slot;  // for qmoFileGetFree
  } drives[] = {{"rst://", QMO_FILE_SLOT_RST},
                {"cache://", QMO_FILE_SLOT_CACHE},
                {"dlc://", QMO_FILE_SLOT_EXTRA_LAST},
                {"gone://", goneSlot},
                {"lost://", lostSlot}};
  constexpr int32_t kNone = QMO_ERR_NOT_FOUND;
  struct Case {
    const char* entry;
    int64_t answer;
    int32_t error;
    std::function<int64_t(const std::string& path, int32_t slot)> call;
  };
  auto open = [](const char* mode) {
    return [mode](const std::string& p, int32_t) {
      qmoFile* f = qmoFileOpen(p.c_str(), mode);
      if (f != nullptr) qmoFileClose(f);
      return int64_t(f != nullptr);
    };
  };
  auto fileInt = [](int32_t property) {
    return [property](const std::string& p, int32_t) { return qmoFileGetFileInt(p.c_str(), property); };
  };
  auto fileString = [](int32_t property) {
    return [property](const std::string& p, int32_t) {
      char out[256];
      return int64_t(qmoFileGetFileString(p.c_str(), property, out, sizeof out) != nullptr);
    };
  };
  auto listing = [](bool root) {
    return [root](const std::string& p, int32_t) {
      const std::string path = root ? p.substr(0, p.find("://") + 3) : p;
      qmoFileList* list = qmoFileListDirectory(path.c_str());
      if (list != nullptr) qmoFileListClose(list);
      return int64_t(list != nullptr);
    };
  };
  const Case cases[] = {
      {"qmoFileOpen", 0, kNone, open("r")},
      {"qmoFileOpen", 0, kNone, open("r+")},
      {"qmoFileOpen", 0, kNone, open("w")},
      {"qmoFileOpen", 0, kNone, open("w+")},
      {"qmoFileOpen", 0, kNone, open("ab")},
      {"qmoFileOpen", 0, kNone, open("a+")},
      {"qmoFileCheckExists", 0, 0, [](const std::string& p, int32_t) { return int64_t(qmoFileCheckExists(p.c_str())); }},
      {"qmoFileDelete", QMO_FAILURE, kNone, [](const std::string& p, int32_t) { return int64_t(qmoFileDelete(p.c_str())); }},
      {"qmoFileRename", QMO_FAILURE, kNone,
       [](const std::string& p, int32_t) { return int64_t(qmoFileRename(p.c_str(), "ram://to.txt")); }},
      {"qmoFileRename", QMO_FAILURE, kNone,
       [](const std::string& p, int32_t) { return int64_t(qmoFileRename("ram://from.txt", p.c_str())); }},
      {"qmoFileTruncate", QMO_FAILURE, kNone,
       [](const std::string& p, int32_t) { return int64_t(qmoFileTruncate(p.c_str(), 0)); }},
      {"qmoFileMakeDirectory", QMO_FAILURE, kNone,
       [](const std::string& p, int32_t) { return int64_t(qmoFileMakeDirectory(p.c_str())); }},
      {"qmoFileDeleteDirectory", QMO_FAILURE, kNone,
       [](const std::string& p, int32_t) { return int64_t(qmoFileDeleteDirectory(p.c_str())); }},
      {"qmoFileGetLastWriteTime", -1, kNone,
       [](const std::string& p, int32_t) { return qmoFileGetLastWriteTime(p.c_str()); }},
      {"qmoFileGetFileInt", 0, 0, fileInt(QMO_FILE_PATH_IS_FILE)},
      {"qmoFileGetFileInt", 0, 0, fileInt(QMO_FILE_PATH_IS_DIRECTORY)},
      {"qmoFileGetFileInt", 0, 0, fileInt(QMO_FILE_PATH_USER_FS_ONLY)},
      {"qmoFileGetFileInt", -1, kNone, fileInt(QMO_FILE_PATH_WRITABLE)},
      {"qmoFileGetFileInt", -1, kNone, fileInt(QMO_FILE_PATH_SIZE)},
      {"qmoFileGetFileInt", -1, kNone, fileInt(QMO_FILE_PATH_LAST_WRITE_TIME)},
      {"qmoFileGetFileInt", 0, kNone, fileInt(QMO_FILE_PATH_FREE_BYTES)},
      {"qmoFileGetFileInt", -1, QMO_ERR_PARAM, fileInt(QMO_FILE_PATH_FS_NAME)},  // refused for any path
      {"qmoFileGetFileInt", 0, kNone, fileInt(QMO_FILE_PATH_TOTAL_BYTES)},
      {"qmoFileGetFileString", 0, kNone, fileString(QMO_FILE_PATH_FS_NAME)},
      {"qmoFileGetFileString", 0, kNone, fileString(QMO_FILE_PATH_HOST_PATH)},
      {"qmoFileListDirectory", 0, kNone, listing(false)},
      {"qmoFileListDirectory", 0, kNone, listing(true)},
      {"qmoFileGetFree", 0, 0, [](const std::string&, int32_t slot) { return int64_t(qmoFileGetFree(slot)); }},
  };
  // The walk holds every such entry that file.h declares: the parameters named path,
  // source, destination or drive.
  std::set<std::string> declared, walked;
  const std::regex declaration(R"((qmoFile\w+)\(([^)]*)\);)");
  const std::regex pathParameter(R"(\b(path|source|destination|drive)\b)");
  const std::string header = slurp(QUILLON_SOURCE_DIR "/include/quillon/file.h");
  ASSERT_NE(header, "-");
  for (std::sregex_iterator m(header.begin(), header.end(), declaration), end; m != end; ++m)
    if (std::regex_search((*m)[2].str(), pathParameter)) declared.insert((*m)[1].str());
  for (const Case& c : cases) walked.insert(c.entry);
  EXPECT_EQ(walked, declared);

  for (const auto& d : drives) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.drive) + " " + c.entry + " #" + std::to_string(&c - cases));
      qmoFileGetError();
      EXPECT_EQ(c.call(std::string(d.drive) + "f.txt", d.slot), c.answer);
      EXPECT_EQ(qmoFileGetError(), c.error);
    }
  }
  EXPECT_EQ(get('a', "from.txt"), "f");
  EXPECT_EQ(get('a', "to.txt"), "-");
}

TEST_F(FileList, PathOperations) {
  put('r', "o/rom.txt", "rom");
  put('a', "o/a.txt", "a");
  std::filesystem::create_directories(folder('a') + "/o/full");
  put('a', "o/full/x", "x");
  struct Case {
    const char* what;
    qmoResult (*op)();
    qmoResult result;
    int32_t error;
  } cases[] = {
      {"rename", [] { return qmoFileRename("o/a.txt", "o/b.txt"); }, QMO_SUCCESS, 0},
      {"rename onto a file", [] { return qmoFileRename("o/b.txt", "o/b.txt"); }, QMO_SUCCESS, 0},
      {"rename onto existing", [] { return qmoFileRename("o/b.txt", "o/rom.txt"); }, QMO_FAILURE, QMO_FILE_ERR_EXISTS},
      {"rename a missing", [] { return qmoFileRename("o/none", "o/c.txt"); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
      {"rename a directory", [] { return qmoFileRename("o/full", "o/c"); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
      {"rename rom to ram", [] { return qmoFileRename("o/rom.txt", "o/r2.txt"); }, QMO_FAILURE, QMO_FILE_ERR_DENIED},
      {"mkdir", [] { return qmoFileMakeDirectory("o/new"); }, QMO_SUCCESS, 0},
      {"mkdir again", [] { return qmoFileMakeDirectory("o/new"); }, QMO_FAILURE, QMO_FILE_ERR_EXISTS},
      {"mkdir without its parent", [] { return qmoFileMakeDirectory("o/none/new"); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
      {"mkdir on rom", [] { return qmoFileMakeDirectory("rom://o/new"); }, QMO_FAILURE, QMO_FILE_ERR_DENIED},
      {"rmdir not empty", [] { return qmoFileDeleteDirectory("o/full"); }, QMO_FAILURE, QMO_FILE_ERR_NOT_EMPTY},
      {"rmdir", [] { return qmoFileDeleteDirectory("o/new"); }, QMO_SUCCESS, 0},
      {"delete", [] { return qmoFileDelete("o/b.txt"); }, QMO_SUCCESS, 0},
      {"delete missing", [] { return qmoFileDelete("o/b.txt"); }, QMO_FAILURE, QMO_ERR_NOT_FOUND},
      {"delete on rom", [] { return qmoFileDelete("rom://o/rom.txt"); }, QMO_FAILURE, QMO_FILE_ERR_DENIED},
      {"truncate copies", [] { return qmoFileTruncate("o/rom.txt", 1); }, QMO_SUCCESS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.op(), c.result);
    EXPECT_EQ(takeError().first, c.error);
  }
  EXPECT_EQ(get('r', "o/rom.txt"), "rom");
  EXPECT_EQ(get('a', "o/rom.txt"), "r");
  EXPECT_EQ(get('a', "o/a.txt"), "-");
  EXPECT_GT(qmoFileGetLastWriteTime("o/full"), 0);
  EXPECT_EQ(qmoFileGetLastWriteTime("o/none"), -1);
}

// The write time counts whole seconds in milliseconds: a file or folder written at a
// time with a part of a second reads as that second times 1000, by either entry. The bytes of a file
// system are those of a folder's: a file's path finds none.
TEST_F(FileList, TheWriteTimeIsWholeSecondsAndTheBytesAreAFoldersOnly) {
  put('a', "w/f.txt", "abc");
  const std::string host = folder('a') + "/w/f.txt";
  const timespec times[2] = {{1000000000, 123000000}, {1000000000, 999000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  EXPECT_EQ(qmoFileGetFileInt("w/f.txt", QMO_FILE_PATH_LAST_WRITE_TIME), 1000000000000);
  EXPECT_EQ(qmoFileGetLastWriteTime("w/f.txt"), 1000000000000);
  EXPECT_EQ(takeError().first, 0);
  // A folder has its write time too.
  const timespec folderTimes[2] = {{1100000000, 500000000}, {1100000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder('a') + "/w").c_str(), folderTimes, 0), 0);
  EXPECT_EQ(qmoFileGetLastWriteTime("w"), 1100000000000);
  EXPECT_EQ(qmoFileGetFileInt("w", QMO_FILE_PATH_LAST_WRITE_TIME), 1100000000000);
  EXPECT_EQ(takeError().first, 0);
  for (const int32_t property : {QMO_FILE_PATH_FREE_BYTES, QMO_FILE_PATH_TOTAL_BYTES}) {
    SCOPED_TRACE(property);
    EXPECT_GT(qmoFileGetFileInt("w", property), 0);
    EXPECT_EQ(takeError().first, 0);
    EXPECT_EQ(qmoFileGetFileInt("w/f.txt", property), 0);
    EXPECT_EQ(takeError().first, QMO_ERR_NOT_FOUND);
  }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The bytes of a path's file system are those of the one on which the path is a folder;
// any other path answers 0: a file's, one that nothing holds, one refused.
TEST_F(FileList, TheBytesOfAPathThatIsNoFolderAre0) {
  put('a', "b/f.txt", "abc");
  const struct {
    const char* path;
    bool bytes;
    int32_t code;
  } cases[] = {
      {"b", true, 0},
      {"ram://b", true, 0},
      {"ram://", true, 0},
      {"b/f.txt", false, QMO_ERR_NOT_FOUND},
      {"ram://b/f.txt", false, QMO_ERR_NOT_FOUND},
      {"b/none", false, QMO_ERR_NOT_FOUND},
      {"../../b", false, QMO_FILE_ERR_PATH},
  };
  for (const int32_t property : {QMO_FILE_PATH_FREE_BYTES, QMO_FILE_PATH_TOTAL_BYTES}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " " + std::to_string(property));
      takeError();
      const int64_t got = qmoFileGetFileInt(c.path, property);
      if (c.bytes)
        EXPECT_GT(got, 0);
      else
        EXPECT_EQ(got, 0);
      EXPECT_EQ(takeError().first, c.code);
    }
  }
}

}  // namespace
}  // namespace quillon::test
