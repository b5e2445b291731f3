// A file system of the hosted program removed by one thread while another thread's
// call into it runs with the global lock released. The two threads meet at gates.
#include <functional>
#include <string>
#include <thread>

#include "tests/file/file_fixture.h"
#include "tests/file/user_fs.h"

namespace quillon::test {
namespace {

class FileUserRemove : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    gFS = &fs_;
    qmoGlobalLockCreate();
  }
  void TearDown() override {
    qmoGlobalLockDestroy();
    FileFixture::TearDown();
    gFS = nullptr;
  }

  // Runs work on a thread of its own that holds the global lock, as an application
  // thread does inside the runtime; once its call is stopped at the gate, this
  // thread removes the file system under the lock and lets the call go on.
  void removeDuring(const std::function<void()>& work) {
    std::thread worker([&] {
      ASSERT_EQ(qmoDeviceInitTLS(), QMO_SUCCESS);
      qmoErrorEnable();
      qmoGlobalLock();
      work();
      qmoGlobalUnlock();
      qmoDeviceTermTLS();
    });
    fs_.entered.acquire();
    qmoGlobalLock();
    EXPECT_EQ(qmoFileRemoveUserFileSys(table_.get()), QMO_SUCCESS);
    qmoGlobalUnlock();
    fs_.removed = true;
    fs_.proceed.release();
    worker.join();
  }

  UserFS fs_;
  UserTable table_ = makeUserTable(true);
};

// Whichever call is under way, the file system sees no call after its removal but
// the closing of what it gave out, each handle and listing closed once and never
// while in use; the slot is free again afterwards.
TEST_F(FileUserRemove, ACallUnderWayKeepsTheFileSystemUntilItEnds) {
  struct Case {
    const char* gateAt;
    int gateSkip;
    bool openFirst;
    std::function<void(qmoFile*)> work;
  } cases[] = {
      {"read", 0, true,
       [](qmoFile* f) {
         char buf[4];
         EXPECT_EQ(qmoFileRead(buf, 1, 3, f), 3u);  // what the call read is delivered
         EXPECT_EQ(qmoFileGetChar(f), -1);
         EXPECT_EQ(qmoFileGetError(), QMO_ERR_PARAM);  // the file was closed with its file system
       }},
      {"write", 0, true,
       [](qmoFile* f) {
         EXPECT_EQ(qmoFileWrite("xy", 1, 2, f), 2u);
         EXPECT_EQ(qmoFileClose(f), QMO_FAILURE);
         EXPECT_EQ(qmoFileGetError(), QMO_ERR_PARAM);
       }},
      {"seek", 0, true,
       [](qmoFile* f) {
         EXPECT_EQ(qmoFileSeek(f, 1, 0), QMO_FAILURE);
         EXPECT_EQ(qmoFileTell(f), -1);
       }},
      {"open", 1, false,  // the search's own open comes first
       [](qmoFile*) {
         EXPECT_EQ(qmoFileOpen("pak://a", "rb"), nullptr);
         EXPECT_EQ(qmoFileGetError(), QMO_ERR_HOST);
       }},
      {"listOpen", 0, false,
       [](qmoFile*) {
         EXPECT_EQ(qmoFileListDirectory("pak://d"), nullptr);
         EXPECT_EQ(qmoFileGetError(), QMO_ERR_NOT_FOUND);
       }},
      {"seek", 0, false,  // the size by path: open, seek to the end, tell, close
       [](qmoFile*) { EXPECT_EQ(qmoFileGetFileInt("pak://a", 4), -1); }},
      {"open", 0, false,  // gone before its file could be copied: the write starts a new file
       [this](qmoFile*) {
         qmoFile* g = qmoFileOpen("plain.txt", "a");
         ASSERT_NE(g, nullptr);
         EXPECT_EQ(qmoFileClose(g), QMO_SUCCESS);
         EXPECT_EQ(get('a', "plain.txt"), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gateAt) + (c.openFirst ? " on an open file" : ""));
    fs_.files = {{"pak://a", "abcdef"}, {"pak://d/x", "x"}, {"plain.txt", "plain"}};
    fs_.removed = false;
    ASSERT_EQ(qmoFileAddUserFileSys(table_.get()), QMO_SUCCESS);
    qmoFile* f = c.openFirst ? qmoFileOpen("pak://a", "r+b") : nullptr;
    if (c.openFirst) {
      ASSERT_NE(f, nullptr);
    }
    fs_.gateAt = c.gateAt;
    fs_.gateSkip = c.gateSkip;
    removeDuring([&] { c.work(f); });
    fs_.gateAt.clear();
    EXPECT_EQ(fs_.callsAfterRemoval, 0);
    EXPECT_EQ(fs_.badCloses, 0);
    EXPECT_EQ(fs_.closedWhileBusy, 0);
    EXPECT_EQ(fs_.openHandles(), 0);
    EXPECT_EQ(fs_.openLists(), 0);
    EXPECT_EQ(qmoFileRemoveUserFileSys(table_.get()), QMO_FAILURE);  // already gone
    EXPECT_EQ(takeError().first, QMO_ERR_NOT_FOUND);
    fs_.callsAfterRemoval = fs_.badCloses = fs_.closedWhileBusy = 0;
  }
  // The slots are all free again: four file systems fit.
  std::vector<UserTable> tables(4, table_);
  for (size_t i = 0; i < tables.size(); ++i) {
    tables[i].entry[12] = reinterpret_cast<void*>(uintptr_t(i + 1));
    EXPECT_EQ(qmoFileAddUserFileSys(tables[i].get()), QMO_SUCCESS);
  }
}

}  // namespace
}  // namespace quillon::test
