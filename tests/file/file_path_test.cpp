// Paths and drives: traversal refused, host paths, case fix-up, the drive table,
// extra drives from the configuration, mounts and the "qmoVFS" table.
#include <functional>
#include <string>
#include <vector>

#include "base/ny/ny.h"
#include "core/config/config.h"
#include "core/memory/memory.h"
#include "tests/file/file_fixture.h"

namespace quillon::test {
namespace {

class FilePath : public FileFixture {
 protected:
  // The base fixture is set up first, then memory, then the configuration module that setting()
  // writes to. A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a
  // half-built runtime.
  void SetUp() override {
    FileFixture::SetUp();
    ASSERT_EQ(qmoMemoryBootstrap(), QMO_SUCCESS);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG), QMO_SUCCESS);
  }
  void setting(const char* key, const char* value) { qmoConfigSetString("QMO", key, value, 1); }
};

// Every form that climbs out of a drive is refused with error 11 before any host call,
// and the sentinel beside each drive's folder stays as it was.
TEST_F(FilePath, TraversalOutOfADriveIsRefused) {
  std::filesystem::create_directories(folder('x'));
  // Binds a sixth drive by mounting, so that the forms below are tried on a mounted drive as well
  // as on the built-in ones.
  ASSERT_EQ(qmoFileMountDrive(folder('x').c_str(), "ext://"), QMO_SUCCESS);
  const std::vector<std::string> beside = {root_ + "/sentinel.txt", root_ + "/data/sentinel.txt",
                                           root_ + "/data/Library/sentinel.txt"};
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // sentinel before any operation runs.
  for (const std::string& s : beside) std::ofstream(s) << "keep";
  // The empty string stands for a path that names no drive.
  const char* drives[] = {"", "rom://", "ram://", "tmp://", "cache://", "ext://"};
  // What counts is the depth reached on the way: "a/../../sentinel.txt" goes 1, 0, -1 and is
  // refused for the -1. A backslash separates folders just as "/" does, and "C:/" is refused
  // although it holds no "..".
  const char* forms[] = {"../sentinel.txt",   "a/../../sentinel.txt", "..\\sentinel.txt", "./../sentinel.txt", "..",
                         "a/b/../../../sentinel.txt", "../data/sentinel.txt", "a/./../../sentinel.txt",
                         "C:/sentinel.txt"};
  using Op = bool (*)(const char*);
  // Every entry turns its own kind of answer into true for success, so one EXPECT_FALSE serves
  // them all. The lambdas capture nothing, which is what lets them convert to the plain function
  // pointer Op.
  const struct {
    const char* name;
    Op op;
  } ops[] = {
      {"open r", [](const char* p) { return qmoFileOpen(p, "r") != nullptr; }},
      {"open w", [](const char* p) { return qmoFileOpen(p, "w") != nullptr; }},
      {"open a+", [](const char* p) { return qmoFileOpen(p, "a+") != nullptr; }},
      {"delete", [](const char* p) { return qmoFileDelete(p) == QMO_SUCCESS; }},
      {"truncate", [](const char* p) { return qmoFileTruncate(p, 0) == QMO_SUCCESS; }},
      {"mkdir", [](const char* p) { return qmoFileMakeDirectory(p) == QMO_SUCCESS; }},
      {"rmdir", [](const char* p) { return qmoFileDeleteDirectory(p) == QMO_SUCCESS; }},
      {"rename to", [](const char* p) { return qmoFileRename("ram://in.txt", p) == QMO_SUCCESS; }},
      {"rename from", [](const char* p) { return qmoFileRename(p, "ram://out.txt") == QMO_SUCCESS; }},
      {"exists", [](const char* p) { return qmoFileCheckExists(p) != 0; }},
      {"size", [](const char* p) { return qmoFileGetFileInt(p, 4) >= 0; }},
      {"is folder", [](const char* p) { return qmoFileGetFileInt(p, 1) != 0; }},
      {"write time", [](const char* p) { return qmoFileGetLastWriteTime(p) >= 0; }},
      {"file system", [](const char* p) {
         char out[256];
         return qmoFileGetFileString(p, 7, out, sizeof out) != nullptr;
       }},
      {"list", [](const char* p) { return qmoFileListDirectory(p) != nullptr; }},
      {"host path", [](const char* p) {
         char out[256];
         return qmoFileGetFileString(p, 9, out, sizeof out) != nullptr;
       }},
  };
  // The source of "rename to" has to exist, so that the refusal can only come from the target
  // path.
  put('a', "in.txt", "in");
  // 6 drives, 9 forms and 16 operations give 864 calls; the trace names the path and the operation
  // of one that goes wrong.
  for (const char* d : drives) {
    for (const char* form : forms) {
      const std::string path = std::string(d) + form;
      for (const auto& op : ops) {
        SCOPED_TRACE(path + " " + op.name);
        EXPECT_FALSE(op.op(path.c_str()));
        // Taking the error after every call keeps one operation's code from being counted for the
        // next.
        EXPECT_EQ(takeError().first, QMO_FILE_ERR_PATH);
      }
    }
  }
  // A ".." right after the drive's root stays at that root.
  const struct {
    const char* path;
    char folder;
  } anchored[] = {{"/../inside.txt", 'a'},      {"//..//inside.txt", 'a'}, {"ram:///../inside.txt", 'a'},
                  {"tmp:////..//inside.txt", 't'}, {"cache:///../inside.txt", 'c'}, {"ext:///../inside.txt", 'x'}};
  for (const auto& a : anchored) {
    SCOPED_TRACE(a.path);
    qmoFile* f = qmoFileOpen(a.path, "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qmoFileWrite("in", 1, 2, f), 2u);
    EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
    EXPECT_EQ(get(a.folder, "inside.txt"), "in");
    // Three of the cases write to folder 'a'. Without the removal, a file left by an earlier case
    // would satisfy the check of a later one.
    std::filesystem::remove(folder(a.folder) + "/inside.txt");
  }
  // Error codes alone would not show a call that reported a refusal and still touched the host, so
  // the disk is checked too: sentinels unchanged, the rename source in place, and neither out.txt
  // nor inside.txt one level up.
  for (const std::string& s : beside) EXPECT_EQ(slurp(s), "keep") << s;
  EXPECT_EQ(get('a', "in.txt"), "in");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/data/out.txt"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/data/inside.txt"));
}

// A path above its drive is refused with error 11 by every entry that takes one, for
// whatever else it is given, unless another argument is refused first: a NULL mode, a
// NULL source, a property outside 0-8 or a NULL buffer (QMO_ERR_PARAM). Every property
// of qmoFileGetFileString is walked here, those of qmoFileGetFileInt in
// FileList.EveryPropertyOfAPathThatIsNotThereIsRefusedOrIsNone.
TEST_F(FilePath, ARefusedPathAgainstEveryOtherArgument) {
  put('a', "in.txt", "in");
  const char* refused = "ram://../x.txt";
  // Answers of different types share one int64_t: a pointer becomes 0 or 1 by comparison with
  // nullptr, a qmoResult is widened as it is.
  struct Case {
    std::string what;
    int64_t answer;
    int32_t error;
    std::function<int64_t()> call;
  };
  // The rows fix the order of the checks. A NULL mode wins over the path, but an unknown mode such
  // as "q" does not. In a rename the source is judged first: a refused source gives the path error
  // even with a NULL target, and a NULL source gives QMO_ERR_PARAM even with a refused target.
  std::vector<Case> cases = {
      {"open NULL mode", 0, QMO_ERR_PARAM, [=] { return int64_t(qmoFileOpen(refused, nullptr) != nullptr); }},
      {"open q", 0, QMO_FILE_ERR_PATH, [=] { return int64_t(qmoFileOpen(refused, "q") != nullptr); }},
      {"open x", 0, QMO_FILE_ERR_PATH, [=] { return int64_t(qmoFileOpen(refused, "wx") != nullptr); }},
      {"rename from", QMO_FAILURE, QMO_FILE_ERR_PATH, [=] { return int64_t(qmoFileRename(refused, "ram://o.txt")); }},
      {"rename to", QMO_FAILURE, QMO_FILE_ERR_PATH, [=] { return int64_t(qmoFileRename("ram://in.txt", refused)); }},
      {"rename from a missing", QMO_FAILURE, QMO_FILE_ERR_PATH,
       [=] { return int64_t(qmoFileRename(refused, "ram://none/o.txt")); }},
      {"rename to NULL", QMO_FAILURE, QMO_FILE_ERR_PATH, [=] { return int64_t(qmoFileRename(refused, nullptr)); }},
      {"rename from NULL", QMO_FAILURE, QMO_ERR_PARAM, [=] { return int64_t(qmoFileRename(nullptr, refused)); }},
      {"truncate long", QMO_FAILURE, QMO_FILE_ERR_PATH, [=] { return int64_t(qmoFileTruncate(refused, 0xFFFFFFFFu)); }},
      {"string NULL buffer", 0, QMO_ERR_PARAM,
       [=] { return int64_t(qmoFileGetFileString(refused, QMO_FILE_PATH_HOST_PATH, nullptr, 8) != nullptr); }},
  };
  // The integer query checks its property before the path, so 9 gives QMO_ERR_PARAM; the string
  // query below does it the other way round.
  cases.push_back({"int 9", -1, QMO_ERR_PARAM, [=] { return qmoFileGetFileInt(refused, 9); }});
  // Properties -1 to 10 with two sizes add 24 cases. Values out of range and a size of 0 still end
  // in the path error.
  for (int32_t property = -1; property <= 10; ++property) {
    for (const uint32_t size : {0u, 256u})
      cases.push_back({"string " + std::to_string(property) + " size " + std::to_string(size), 0, QMO_FILE_ERR_PATH, [=] {
                         // The buffer has to be a real one, because a NULL buffer is refused
                         // before the path. The lambda copies property and size, since it runs
                         // after both loops have ended.
                         char out[256] = "#";
                         return int64_t(qmoFileGetFileString(refused, property, out, size) != nullptr);
                       }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops any error left behind, so that the code read after the call belongs to this case.
    takeError();
    EXPECT_EQ(c.call(), c.answer);
    EXPECT_EQ(takeError().first, c.error);
  }
  EXPECT_EQ(get('a', "in.txt"), "in");
}

TEST_F(FilePath, RawPathsAreHostPathsTakenAsTheyAre) {
  put('x', "r.txt", "raw");
  const std::string path = "raw://" + folder('x') + "/./r.txt";
  qmoFile* f = qmoFileOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileGetChar(f), 'r');
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
  char out[256];
  ASSERT_NE(qmoFileGetFileString(("raw://" + folder('x') + "/r.txt").c_str(), 9, out, sizeof out), nullptr);
  EXPECT_EQ(std::string(out), folder('x') + "/r.txt");
  // A host path has no drive to leave: ".." in it is the host's.
  const std::string up = "raw://" + folder('x') + "/../" + std::filesystem::path(folder('x')).filename().string() + "/r.txt";
  f = qmoFileOpen(up.c_str(), "r");
  ASSERT_NE(f, nullptr) << up;
  EXPECT_EQ(qmoFileGetChar(f), 'r');
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
}

TEST_F(FilePath, HostPathsOfRuntimePaths) {
  const std::string docs = folder('a');
  struct Case {
    const char* path;
    int32_t slot;
    // The size counts the terminator. If docs were 20 characters long, docs + "/x" would be 22 and
    // need 23 bytes: size 22 (docs + 2) is refused and 23 (docs + 3) fits.
    uint32_t size;
    const char* root;
    // The rows that climb out or name "C:" fail and still leave the text " <invalid path>" in the
    // buffer, so a filled buffer is no sign of success.
    std::string expected;  // empty when it fails
    int32_t error;
    uint32_t priority;
  } cases[] = {
      {"ram://saves/slot1.dat", 1, 256, "", docs + "/saves/slot1.dat", 0, 0},
      {"saves/slot1.dat", 1, 256, "", docs + "/saves/slot1.dat", 0, 0},
      {"RAM://a\\b.dat", 1, 256, "", docs + "/a/b.dat", 0, 0},
      {"ram://", 1, 256, "", docs, 0, 0},
      {"ram://.", 1, 256, "", docs, 0, 0},
      {"ram://../x", 1, 256, "", " <invalid path>", QMO_FILE_ERR_PATH, 1},
      {"ram://C:/x", 1, 256, "", " <invalid path>", QMO_FILE_ERR_PATH, 1},
      {"ram://a/../../x", 1, 256, "", " <invalid path>", QMO_FILE_ERR_PATH, 1},
      {"ram://x", 6, 256, "", "", QMO_FILE_ERR_NO_DRIVE, 1},
      {"", 1, 256, "", "", QMO_ERR_PARAM, 2},
      {"ram://x", 1, uint32_t(docs.size()) + 2, "", "", QMO_FILE_ERR_PATH, 1},
      {"ram://x", 1, uint32_t(docs.size()) + 3, "", docs + "/x", 0, 0},
      {"ram://x", 1, 256, "game", docs + "/game/x", 0, 0},
      {"tmp://x", 4, 256, "game", folder('t') + "/x", 0, 0},
      {"raw:///var/tmp/x", 3, 256, "", "/var/tmp/x", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The root stays set between calls, so each case sets its own, and "" takes away the one
    // before.
    ASSERT_EQ(qmoFileSetRoot(c.root), QMO_SUCCESS);
    // The buffer is exactly as long as the size passed. It is filled with '#', so after a failure
    // it may hold no terminator, which is why the text is compared only where one is expected.
    std::vector<char> out(c.size, '#');
    const qmoResult r = qmoFileGetSystemPathManual(out.data(), c.path, c.slot, c.size, QMO_DEVICE_FILE);
    const auto [code, priority] = takeError();
    EXPECT_EQ(code, c.error);
    EXPECT_EQ(priority, c.priority);
    EXPECT_EQ(r == QMO_SUCCESS, c.error == 0);
    if (!c.expected.empty()) {
      EXPECT_EQ(std::string(out.data()), c.expected);
    }
  }
  // A path of 128 characters gives the same code as a buffer that is too small, but with priority
  // 2 instead of 1.
  const std::string tooLong(128, 'p');
  char out[256];
  EXPECT_EQ(qmoFileGetSystemPathManual(out, tooLong.c_str(), 1, sizeof out, QMO_DEVICE_FILE), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_FILE_ERR_PATH), 2u));
  // A root folder may not climb out either.
  EXPECT_EQ(qmoFileSetRoot("../up"), QMO_FAILURE);
  EXPECT_EQ(takeError().first, QMO_FILE_ERR_PATH);
}

TEST_F(FilePath, NamesMatchWithoutCaseUnlessFileUseCaseIsSet) {
  put('r', "Data/Level1.BIN", "lvl");
  qmoFile* f = qmoFileOpen("data/level1.bin", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileGetChar(f), 'l');
  qmoFileClose(f);

  char path[256];
  // The function corrects the spelling in place, so it needs a writable buffer: "DATA/level1.bin"
  // becomes "Data/Level1.BIN". The length does not change, only the case.
  std::snprintf(path, sizeof path, "%s/DATA/level1.bin", folder('r').c_str());
  EXPECT_TRUE(qmoFileGetNameIgnoreCase(path));
  EXPECT_EQ(std::string(path), folder('r') + "/Data/Level1.BIN");
  std::snprintf(path, sizeof path, "%s/data/none.bin", folder('r').c_str());
  EXPECT_FALSE(qmoFileGetNameIgnoreCase(path));

  // Host paths name the file as it is stored, whatever the size of the buffer.
  const std::string stored = folder('r') + "/Data/Level1.BIN";
  // The first size is the smallest that holds the stored name and its terminator.
  for (const uint32_t size : {uint32_t(stored.size() + 1), 255u, 256u, 1024u}) {
    SCOPED_TRACE(size);
    std::vector<char> out(size, '#');
    ASSERT_EQ(qmoFileGetSystemPathManual(out.data(), "data/level1.bin", 0, size, QMO_DEVICE_FILE), QMO_SUCCESS);
    EXPECT_EQ(std::string(out.data()), stored);
    ASSERT_NE(qmoFileGetFileString("data/level1.bin", 9, out.data(), size), nullptr);
    EXPECT_EQ(std::string(out.data()), stored);
  }

  setting("FileUseCase", "1");
  // setting() only stores the text; names are matched with case once qmoFileReadConfig has read
  // it.
  EXPECT_EQ(qmoFileReadConfig(), QMO_SUCCESS);
  EXPECT_EQ(qmoFileOpen("data/level1.bin", "r"), nullptr);
  EXPECT_EQ(takeError().first, QMO_ERR_NOT_FOUND);
}

TEST_F(FilePath, TheDriveTable) {
  // Only known names can be bound this way. Another name fails without recording a code, so the
  // result is the only sign of it.
  EXPECT_EQ(qmoFileSetDrivePrefix("dlc://", folder('x').c_str()), QMO_FAILURE);
  EXPECT_EQ(takeError().first, 0);
  // An empty string and nullptr mean different things here: slot 3, which takes raw paths, has
  // empty texts, while slot 2 and the out-of-range 15 give nullptr.
  EXPECT_STREQ(qmoFileGetDrivePrefix(3), "");
  EXPECT_STREQ(qmoFileGetDriveName(3), "");
  EXPECT_EQ(qmoFileGetDrivePrefix(2), nullptr);
  EXPECT_EQ(qmoFileGetDriveName(2), nullptr);
  EXPECT_EQ(qmoFileGetDrivePrefix(15), nullptr);
  EXPECT_STREQ(qmoFileGetDriveName(4), "tmp://");
  EXPECT_EQ(qmoFileReadDriveIndex("CACHE://a"), 5);
  EXPECT_EQ(qmoFileReadDriveIndex("rst://a"), -1);
  EXPECT_EQ(qmoFileReadDriveIndex(nullptr), -1);

  // Rebinding a bound drive reports error 2 but points the drive at the new folder.
  put('x', "moved.txt", "m");
  // QMO_FAILURE does not mean that nothing changed: the lookup of moved.txt below succeeds only
  // through the new folder.
  EXPECT_EQ(qmoFileSetDrivePrefix("RAM://", folder('x').c_str()), QMO_FAILURE);
  EXPECT_EQ(takeError(), std::make_pair(int32_t(QMO_ERR_NO_SLOT), 1u));
  EXPECT_EQ(qmoFileCheckExists("ram://moved.txt"), 1);

  // Removing a drive closes its files.
  qmoFile* f = qmoFileOpen("ram://moved.txt", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileSetDrivePrefix("ram://", nullptr), QMO_SUCCESS);
  // The handle is refused as a bad parameter from here on, so callers must expect an open file to
  // end with its drive.
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  EXPECT_EQ(qmoFileCheckExists("ram://moved.txt"), 0);
  // The drive was removed just above, so this failure comes from the 256-character folder and not
  // from a drive that is still bound.
  EXPECT_EQ(qmoFileSetDrivePrefix("ram://", std::string(256, 'd').c_str()), QMO_FAILURE);

  char where[8];
  EXPECT_EQ(qmoFileGetApplicationDataLocation(where, sizeof where), QMO_FAILURE);
  EXPECT_EQ(qmoFileGetInstalledLocation(where, sizeof where), QMO_FAILURE);
}

TEST_F(FilePath, ExtraDrivesFromTheConfiguration) {
  std::filesystem::create_directories(folder('x') + "/one");
  std::filesystem::create_directories(folder('x') + "/two");
  put('x', "two/f.txt", "2");
  put('a', "Case.txt", "c");
  struct Case {
    // Pairs are read from index 0 upwards. An index without an ID ends the reading with success,
    // so a lone pair 1 is never seen. An ID without a prefix ends it with failure, and FileUseCase
    // is then not applied either. A bad name or a missing folder only skips its own pair.
    std::vector<std::pair<const char*, std::string>> settings;
    qmoResult result;
    std::vector<const char*> bound;
    uint8_t useCase;
  } cases[] = {
      {{{"FileExtraDrive0ID", "one://"}, {"FileExtraDrive0Prefix", folder('x') + "/one"},
        {"FileExtraDrive1ID", "two://"}, {"FileExtraDrive1Prefix", folder('x') + "/two"}, {"FileUseCase", "1"}},
       QMO_SUCCESS, {"one://", "two://"}, 1},
      {{{"FileExtraDrive0ID", "one://"}, {"FileUseCase", "1"}}, QMO_FAILURE, {}, 0},
      {{{"FileExtraDrive0ID", "gone://"}, {"FileExtraDrive0Prefix", folder('x') + "/missing"},
        {"FileExtraDrive1ID", "two://"}, {"FileExtraDrive1Prefix", folder('x') + "/two"}},
       QMO_SUCCESS, {"two://"}, 0},
      {{{"FileExtraDrive0ID", "noslashes"}, {"FileExtraDrive0Prefix", folder('x') + "/one"},
        {"FileExtraDrive1ID", "waytoolongname://"}, {"FileExtraDrive1Prefix", folder('x') + "/one"},
        {"FileExtraDrive2ID", "://"}, {"FileExtraDrive2Prefix", folder('x') + "/one"}},
       QMO_SUCCESS, {}, 0},
      {{{"FileExtraDrive1ID", "one://"}, {"FileExtraDrive1Prefix", folder('x') + "/one"}}, QMO_SUCCESS, {}, 0},
      // An ID without its prefix ends the reading: the pairs after it are not read.
      {{{"FileExtraDrive0ID", "one://"}, {"FileExtraDrive1ID", "two://"},
        {"FileExtraDrive1Prefix", folder('x') + "/two"}},
       QMO_FAILURE, {}, 0},
      // Names of 4 to 15 bytes ending in "://": the shortest and the longest are taken,
      // one byte more is not, and the pair after it is read.
      {{{"FileExtraDrive0ID", "a://"}, {"FileExtraDrive0Prefix", folder('x') + "/one"},
        {"FileExtraDrive1ID", "abcdefghijkl://"}, {"FileExtraDrive1Prefix", folder('x') + "/one"},
        {"FileExtraDrive2ID", "abcdefghijklm://"}, {"FileExtraDrive2Prefix", folder('x') + "/one"},
        {"FileExtraDrive3ID", "two://"}, {"FileExtraDrive3Prefix", folder('x') + "/two"}},
       QMO_SUCCESS, {"a://", "abcdefghijkl://", "two://"}, 0},
      // Five drives at most: the sixth finds no slot.
      {{{"FileExtraDrive0ID", "d0://"}, {"FileExtraDrive0Prefix", folder('x') + "/one"},
        {"FileExtraDrive1ID", "d1://"}, {"FileExtraDrive1Prefix", folder('x') + "/one"},
        {"FileExtraDrive2ID", "d2://"}, {"FileExtraDrive2Prefix", folder('x') + "/one"},
        {"FileExtraDrive3ID", "d3://"}, {"FileExtraDrive3Prefix", folder('x') + "/one"},
        {"FileExtraDrive4ID", "d4://"}, {"FileExtraDrive4Prefix", folder('x') + "/one"},
        {"FileExtraDrive5ID", "d5://"}, {"FileExtraDrive5Prefix", folder('x') + "/one"}},
       QMO_SUCCESS, {"d0://", "d1://", "d2://", "d3://", "d4://"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.front().second);
    // Restarting both modules clears the settings and drives of the previous case; the standard
    // drives are lost with them and have to be bound again.
    qmoDeviceTerminate(QMO_MODULE_CONFIG | QMO_MODULE_FILE);
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CONFIG | QMO_MODULE_FILE), QMO_SUCCESS);
    bindDrives();
    for (const auto& [key, value] : c.settings) setting(key, value.c_str());
    EXPECT_EQ(qmoFileReadConfig(), c.result);
    std::vector<const char*> bound;
    for (int32_t s = 6; s <= 10; ++s)
      if (const char* name = qmoFileGetDriveName(s)) bound.push_back(name);
    // This has to be an ASSERT, because the loop below indexes both lists by the size of one.
    ASSERT_EQ(bound.size(), c.bound.size());
    for (size_t i = 0; i < bound.size(); ++i) EXPECT_STREQ(bound[i], c.bound[i]);
    // The file is stored as "Case.txt", so finding "case.txt" shows whether case is being ignored.
    EXPECT_EQ(qmoFileCheckExists("case.txt"), c.useCase == 0 ? 1 : 0);
  }
  EXPECT_EQ(qmoFileCheckExists("two://f.txt"), 0);  // the last cases bound no two://
}

TEST_F(FilePath, MountsShareFiveSlotsAndUnmountClosesFiles) {
  std::filesystem::create_directories(folder('x'));
  put('x', "m.txt", "mount");
  const qmoFileExtension& ext = qmoFileExtRegister();
  EXPECT_STREQ(ext.name, "qmoVFS");
  // Stops the test unless the table has exactly four entries, since entries 0 to 3 are cast and
  // called below.
  ASSERT_EQ(ext.tableBytes, int32_t(4 * sizeof(void*)));
  EXPECT_EQ(ext.init(), 0);
  EXPECT_EQ(ext.globalsBytes, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ext.flags[i], 0u);
  // The table holds untyped pointers, so the casts must match the real signatures: entry 2 takes
  // the folder and then the drive name, entry 3 the name alone.
  auto mount = reinterpret_cast<qmoResult (*)(const char*, const char*) noexcept>(ext.table[2]);
  auto unmount = reinterpret_cast<qmoResult (*)(const char*) noexcept>(ext.table[3]);
  EXPECT_EQ(reinterpret_cast<const char* (*)() noexcept>(ext.table[0])(), nullptr);
  EXPECT_EQ(reinterpret_cast<int32_t (*)() noexcept>(ext.table[1])(), 0);

  EXPECT_EQ(mount(folder('x').c_str(), "m1://"), QMO_SUCCESS);
  EXPECT_EQ(mount((folder('x') + "/missing").c_str(), "m2://"), QMO_FAILURE);
  EXPECT_EQ(mount(folder('x').c_str(), ""), QMO_FAILURE);
  EXPECT_EQ(mount(folder('x').c_str(), "sixteen-chars://"), QMO_FAILURE);
  EXPECT_EQ(mount(folder('x').c_str(), "m2:/"), QMO_FAILURE);
  EXPECT_EQ(mount(nullptr, "m2://"), QMO_FAILURE);
  for (const char* name : {"m2://", "m3://", "m4://", "m1://"}) EXPECT_EQ(mount(folder('x').c_str(), name), QMO_SUCCESS);
  EXPECT_EQ(mount(folder('x').c_str(), "m6://"), QMO_FAILURE);
  EXPECT_EQ(takeError().first, 0);

  qmoFile* f = qmoFileOpen("M1://m.txt", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileGetChar(f), 'm');
  EXPECT_EQ(unmount("never://"), QMO_SUCCESS);
  EXPECT_EQ(unmount("M1://"), QMO_SUCCESS);  // names compare with case: nothing happens
  EXPECT_EQ(qmoFileGetChar(f), 'o');
  EXPECT_EQ(unmount("m1://"), QMO_SUCCESS);
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  EXPECT_EQ(qmoFileCheckExists("m1://m.txt"), 1);  // the second mount of the name
  EXPECT_EQ(unmount("m1://"), QMO_SUCCESS);
  EXPECT_EQ(qmoFileCheckExists("m1://m.txt"), 0);
  EXPECT_EQ(mount(folder('x').c_str(), "m5://"), QMO_SUCCESS);

  // Four places are taken by mounts: the settings' drives get the fifth, and a mount
  // after them finds none until one is freed.
  setting("FileExtraDrive0ID", "s0://");
  setting("FileExtraDrive0Prefix", folder('x').c_str());
  setting("FileExtraDrive1ID", "s1://");
  setting("FileExtraDrive1Prefix", folder('x').c_str());
  EXPECT_EQ(qmoFileReadConfig(), QMO_SUCCESS);
  EXPECT_EQ(qmoFileCheckExists("s0://m.txt"), 1);
  EXPECT_EQ(qmoFileCheckExists("s1://m.txt"), 0);
  EXPECT_EQ(mount(folder('x').c_str(), "m6://"), QMO_FAILURE);
  // Slots filled from the settings and by mounts are the same kind, so unmounting frees either.
  EXPECT_EQ(unmount("s0://"), QMO_SUCCESS);
  EXPECT_EQ(mount(folder('x').c_str(), "m6://"), QMO_SUCCESS);
  EXPECT_EQ(qmoFileCheckExists("m6://m.txt"), 1);
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The mount entries over a table of names and folders: names of 4 to 15 bytes ending in
// "://" are taken, others and NULL texts refused; no entry records a code, whatever it
// answers.
TEST_F(FilePath, MountTakesOnlyDriveNamesAndRecordsNoCode) {
  std::filesystem::create_directories(folder('x'));
  put('x', "file.txt", "f");
  // The table below keeps only the c_str() pointers, so these strings have to be named and outlive
  // it.
  const std::string x = folder('x'), missing = x + "/missing", file = x + "/file.txt";
  const struct {
    const char* folder;
    const char* drive;
    qmoResult result;
  } cases[] = {
      {x.c_str(), "a://", QMO_SUCCESS},          {x.c_str(), "abcdefghijkl://", QMO_SUCCESS},
      {x.c_str(), "://", QMO_FAILURE},           {x.c_str(), "abcdefghijklm://", QMO_FAILURE},
      {x.c_str(), "ab:/", QMO_FAILURE},          {x.c_str(), "ab//", QMO_FAILURE},
      {x.c_str(), nullptr, QMO_FAILURE},         {nullptr, "ab://", QMO_FAILURE},
      {nullptr, nullptr, QMO_FAILURE},           {missing.c_str(), "ab://", QMO_FAILURE},
      {file.c_str(), "ab://", QMO_FAILURE},  // a file is no folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive != nullptr ? c.drive : "(null)");
    EXPECT_EQ(qmoVFSMount(c.folder, c.drive), c.result);
    EXPECT_EQ(takeError().first, 0);
    // The error entry answers 0 even after a refused mount; only the mount's own result tells.
    EXPECT_EQ(qmoVFSGetError(), 0);
    if (c.result == QMO_SUCCESS) {
      EXPECT_EQ(qmoVFSUnmount(c.drive), QMO_SUCCESS);
    }
  }
  // Unmounting succeeds for a name already unmounted, one never mounted and NULL. The cast gives
  // the list a single element type, without which it would not compile.
  for (const char* drive : {"a://", "never://", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(qmoVFSUnmount(drive), QMO_SUCCESS);
    EXPECT_EQ(takeError().first, 0);
    EXPECT_EQ(qmoVFSGetError(), 0);
  }
}

// A mounted drive is writable; a name bound twice (here to two folders) is served by the
// first binding until it is unmounted; a file open for writing on an unmounted drive
// fails its writes with QMO_ERR_PARAM, as reads do.
TEST_F(FilePath, AMountIsWritableAndATwiceBoundNameServesItsFirstBinding) {
  std::filesystem::create_directories(folder('x') + "/first");
  std::filesystem::create_directories(folder('x') + "/second");
  put('x', "first/which.txt", "1");
  put('x', "second/which.txt", "2");
  ASSERT_EQ(qmoVFSMount((folder('x') + "/first").c_str(), "twice://"), QMO_SUCCESS);
  ASSERT_EQ(qmoVFSMount((folder('x') + "/second").c_str(), "twice://"), QMO_SUCCESS);
  const auto firstByte = [](const char* path) {
    qmoFile* f = qmoFileOpen(path, "r");
    // -2 marks a file that could not be opened, apart from the -1 that qmoFileGetChar gives when
    // it fails.
    const int32_t c = f != nullptr ? qmoFileGetChar(f) : -2;
    if (f != nullptr) qmoFileClose(f);
    return c;
  };
  EXPECT_EQ(firstByte("twice://which.txt"), '1');
  EXPECT_EQ(firstByte("TWICE://which.txt"), '1') << "the name matches without regard to case";

  qmoFile* w = qmoFileOpen("twice://new.txt", "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(qmoFileWrite("abc", 1, 3, w), 3u);
  // The flush brings the bytes to the host, so the check below can read them while the file is
  // still open.
  EXPECT_EQ(qmoFileFlush(w), QMO_SUCCESS);
  EXPECT_EQ(get('x', "first/new.txt"), "abc") << "written into the first binding's folder";

  // One unmount removes one binding, the earliest, and ends the files opened through it.
  EXPECT_EQ(qmoVFSUnmount("twice://"), QMO_SUCCESS);
  EXPECT_EQ(qmoFileWrite("def", 1, 3, w), 0u);
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  EXPECT_EQ(qmoFilePutChar('g', w), -1);
  EXPECT_EQ(takeError().first, QMO_ERR_PARAM);
  EXPECT_EQ(get('x', "first/new.txt"), "abc");
  qmoFileClose(w);
  EXPECT_EQ(firstByte("twice://which.txt"), '2') << "now the second binding serves the name";
  EXPECT_EQ(qmoVFSUnmount("twice://"), QMO_SUCCESS);
  // With both bindings gone the name leads nowhere and the open itself fails.
  EXPECT_EQ(firstByte("twice://which.txt"), -2);
}

}  // namespace
}  // namespace quillon::test
