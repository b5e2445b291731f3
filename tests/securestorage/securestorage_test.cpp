// Secure storage over a sandbox of its own: the file a put writes (its checksum checked
// by Python's zlib), damaged and cut files that never reach the caller's buffer, and
// puts that fail without losing the block they would have replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/memory.h"
#include "services/securestorage/securestorage.h"
#include "tests/file/file_fixture.h"
#include "tests/file/user_fs.h"

namespace {

class SecureStorage : public quillon::test::FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SECURESTORAGE), QMO_SUCCESS);
  }
  std::string stored() const { return get('a', "appdata.vbx"); }
  // Gets `size` bytes into a buffer of sentinels; the buffer comes back either way.
  std::string getInto(uint32_t size, qmoResult* result) {
    std::string buffer(size, '#');
    *result = qmoSecureStorageGet(buffer.data(), size);
    return buffer;
  }
};

std::string pythonAdler32(const std::string& path) {
  const std::string cmd = std::string(QUILLON_PYTHON) + " -c 'import sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
                          "print(zlib.adler32(d[4:]) == int.from_bytes(d[:4], \"little\"))' '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char line[16] = {};
  if (p == nullptr || std::fgets(line, sizeof line, p) == nullptr) line[0] = 0;
  if (p != nullptr) pclose(p);
  return line;
}

TEST_F(SecureStorage, APutWritesTheChecksumThenTheData) {
  for (const std::string& data : {std::string("Q"), std::string(65531, 'z'), std::string("a block\0with a zero", 19)}) {
    ASSERT_EQ(qmoSecureStoragePut(data.data(), uint32_t(data.size())), QMO_SUCCESS);
    EXPECT_EQ(stored().size(), data.size() + 4);
    EXPECT_EQ(stored().substr(4), data);
    EXPECT_EQ(pythonAdler32(folder('a') + "/appdata.vbx"), "True\n");
    qmoResult r;
    EXPECT_EQ(getInto(uint32_t(data.size()), &r), data);
    EXPECT_EQ(r, QMO_SUCCESS);
  }
  EXPECT_FALSE(std::filesystem::exists(folder('a') + "/appdata.vbx.tmp"));
}

TEST_F(SecureStorage, ArgumentsAndSizesTheFileCannotCarryAreRefused) {
  const std::vector<char> big(65532, 'x');
  qmoResult r;
  // Sizes far past the data are refused before it is read; size + 4 would wrap for the last.
  for (const uint32_t size : {0u, 65532u, 65533u, 0x80000000u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
    EXPECT_EQ(qmoSecureStoragePut(big.data(), size), QMO_FAILURE) << size;
    EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_PARAM) << size;
  }
  EXPECT_EQ(stored(), "-");
  EXPECT_EQ(getInto(65532, &r), std::string(65532, '#'));
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(qmoSecureStorageGet(nullptr, 4), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_PARAM);
  char one = '#';
  EXPECT_EQ(qmoSecureStorageGet(&one, 0), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_PARAM);
  EXPECT_EQ(one, '#');
  EXPECT_EQ(qmoSecureStorageGetError(), 0) << "cleared as it was read";
  EXPECT_STREQ(qmoSecureStorageGetErrorString(), "");
}

// The error is the calling thread's last: a later success keeps it, a later failure
// replaces it, another thread's failure stays that thread's own, and reading clears it.
TEST_F(SecureStorage, TheErrorIsTheThreadsLastAndClearedAsItIsRead) {
  char buffer[3] = {};
  EXPECT_EQ(qmoSecureStoragePut("abc", 0), QMO_FAILURE);
  ASSERT_EQ(qmoSecureStoragePut("abc", 3), QMO_SUCCESS);
  ASSERT_EQ(qmoSecureStorageGet(buffer, 3), QMO_SUCCESS);
  int32_t other[3] = {-1, -1, -1};
  std::thread([&] {
    if (qmoDeviceInitTLS() != QMO_SUCCESS) return;
    qmoErrorEnable();
    other[0] = qmoSecureStorageGetError();
    qmoSecureStorageGet(buffer, 2);
    other[1] = qmoSecureStorageGetError();
    other[2] = qmoSecureStorageGetError();
    qmoDeviceTermTLS();
  }).join();
  EXPECT_EQ(other[0], 0) << "the other thread's slot starts empty";
  EXPECT_EQ(other[1], QMO_SECURESTORAGE_ERR_TOO_LONG);
  EXPECT_EQ(other[2], 0) << "cleared as it was read";
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_PARAM) << "kept through the successes and the other thread's failure";
  EXPECT_EQ(qmoSecureStorageGetError(), 0);
  EXPECT_EQ(qmoSecureStoragePut("abc", 0), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGet(buffer, 2), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_SECURESTORAGE_ERR_TOO_LONG) << "the last failure counts";
}

// While the module is off neither entry touches the buffer or the block; started again,
// the block is there as it was.
TEST_F(SecureStorage, WhileTheModuleIsOffGetAndPutAreRefused) {
  ASSERT_EQ(qmoSecureStoragePut("abc", 3), QMO_SUCCESS);
  const std::string before = stored();
  qmoDeviceTerminate(QMO_MODULE_SECURESTORAGE);
  qmoResult r;
  EXPECT_EQ(getInto(3, &r), "###");
  EXPECT_EQ(r, QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NOT_INITIALISED);
  for (const void* data : {static_cast<const void*>("xyz"), static_cast<const void*>(nullptr)}) {
    EXPECT_EQ(qmoSecureStoragePut(data, 3), QMO_FAILURE);
    EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NOT_INITIALISED);
  }
  // Bad arguments too: the module's state is looked at first.
  EXPECT_EQ(qmoSecureStorageGet(nullptr, 0), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(qmoSecureStoragePut("xyz", 0), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NOT_INITIALISED);
  EXPECT_EQ(stored(), before);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_SECURESTORAGE), QMO_SUCCESS);
  EXPECT_EQ(getInto(3, &r), "abc");
  EXPECT_EQ(r, QMO_SUCCESS);
}

TEST_F(SecureStorage, DeletingRemovesTheBlockAndNothingStoredIsNoFailure) {
  qmoResult r;
  EXPECT_EQ(qmoSecureStoragePut(nullptr, 0), QMO_SUCCESS);
  ASSERT_EQ(qmoSecureStoragePut("abc", 3), QMO_SUCCESS);
  EXPECT_EQ(qmoSecureStoragePut(nullptr, 3), QMO_SUCCESS);
  EXPECT_EQ(stored(), "-");
  EXPECT_EQ(getInto(3, &r), "###");
  EXPECT_EQ(r, QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NOT_FOUND);
}

// Each damaged or cut file is refused, and the caller's buffer keeps its sentinels; a
// block longer than the size asked is too long, damaged or not.
TEST_F(SecureStorage, DamagedOrCutBlocksNeverReachTheBuffer) {
  const std::string data = "twelve bytes";
  ASSERT_EQ(qmoSecureStoragePut(data.data(), uint32_t(data.size())), QMO_SUCCESS);
  const std::string good = stored();
  struct Case {
    const char* what;
    std::string file;
    uint32_t size;
    int32_t error;
  } cases[] = {
      {"a data byte changed", good.substr(0, 9) + char(good[9] ^ 1) + good.substr(10), 12, 1001},
      {"a checksum byte changed", char(good[0] ^ 0x80) + good.substr(1), 12, 1001},
      {"the last byte cut", good.substr(0, good.size() - 1), 12, 1001},
      {"only the checksum left", good.substr(0, 4), 12, 1001},
      {"an empty file", "", 12, 1001},
      {"a byte added", good + "!", 12, 1000},
      {"asked for less than stored", good, 11, 1000},
      {"a data byte changed, asked for less than stored", good.substr(0, 9) + char(good[9] ^ 1) + good.substr(10), 11,
       1000},
      {"asked for more than stored", good, 13, 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put('a', "appdata.vbx", c.file);
    qmoResult r;
    EXPECT_EQ(getInto(c.size, &r), std::string(c.size, '#'));
    EXPECT_EQ(r, QMO_FAILURE);
    EXPECT_EQ(qmoSecureStorageGetError(), c.error);
  }
}

TEST_F(SecureStorage, ALaterShorterPutLeavesNoTraceOfTheLongerOne) {
  ASSERT_EQ(qmoSecureStoragePut("a longer block", 14), QMO_SUCCESS);
  ASSERT_EQ(qmoSecureStoragePut("short", 5), QMO_SUCCESS);
  EXPECT_EQ(stored().substr(4), "short");
}

// The block reaches the disk under another name first: a write that fails on the way
// (here into a full device) leaves the old block readable.
TEST_F(SecureStorage, AFailedPutKeepsTheOldBlock) {
  ASSERT_EQ(qmoSecureStoragePut("the old block", 13), QMO_SUCCESS);
  std::filesystem::create_symlink("/dev/full", folder('a') + "/appdata.vbx.tmp");
  EXPECT_EQ(qmoSecureStoragePut("the new block", 13), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_SYSTEM);
  // With a file that cannot be written, a size refused and memory short come first.
  EXPECT_EQ(qmoSecureStoragePut("the new block", 0), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_PARAM) << "size 0";
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoSecureStoragePut("the new block", 65532), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_PARAM) << "size too large, memory short";
  EXPECT_EQ(qmoSecureStoragePut("the new block", 13), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NO_MEMORY) << "memory short";
  qmoMemoryClearOutOfMemory();
  qmoResult r;
  EXPECT_EQ(getInto(13, &r), "the old block");
  EXPECT_EQ(r, QMO_SUCCESS);
}

// Memory that runs short fails a put and a get with their code; a block that cannot be
// deleted (only the bundle's read-only copy is left) fails with the system's code.
TEST_F(SecureStorage, ShortMemoryAndUndeletableBlocksHaveTheirCodes) {
  qmoResult r;
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(qmoSecureStoragePut("abc", 3), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NO_MEMORY);
  ASSERT_EQ(qmoSecureStoragePut("abc", 3), QMO_SUCCESS);
  qmoMemoryFailNextOSAllocations(1);
  EXPECT_EQ(getInto(3, &r), "###");
  EXPECT_EQ(r, QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NO_MEMORY);
  qmoMemoryClearOutOfMemory();
  put('r', "appdata.vbx", stored());
  std::filesystem::remove(folder('a') + "/appdata.vbx");
  EXPECT_EQ(qmoSecureStoragePut(nullptr, 0), QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(getInto(3, &r), "abc") << "the bundle's block is still read";
}

// A block in the bundle is a default: the one a put wrote to "ram://" is read first.
TEST_F(SecureStorage, TheBlockIsReadFromRamFirst) {
  ASSERT_EQ(qmoSecureStoragePut("bundled", 7), QMO_SUCCESS);
  put('r', "appdata.vbx", stored());
  ASSERT_EQ(qmoSecureStoragePut("written", 7), QMO_SUCCESS);
  qmoResult r;
  EXPECT_EQ(getInto(7, &r), "written");
  EXPECT_EQ(r, QMO_SUCCESS);
  std::filesystem::remove(folder('a') + "/appdata.vbx");
  EXPECT_EQ(getInto(7, &r), "bundled");
  EXPECT_EQ(r, QMO_SUCCESS);
}

}  // namespace

namespace {

// A get that fails leaves the buffer as it was: the two failures the tests above do not
// reach, a folder where the block would be (nothing stored) and a block whose file
// gives fewer bytes than its size (it could not be read; here from a file system of
// the program, which is searched before the drives).
TEST_F(SecureStorage, ABlockThatIsAFolderOrCannotBeReadLeavesTheBufferAsItWas) {
  std::filesystem::create_directories(folder('a') + "/appdata.vbx");
  qmoResult r;
  EXPECT_EQ(getInto(3, &r), "###");
  EXPECT_EQ(r, QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_NOT_FOUND);
  std::filesystem::remove(folder('a') + "/appdata.vbx");

  quillon::test::UserFS fs;
  fs.files["appdata.vbx"] = std::string(7, 'x');
  fs.forceAnswer = true;
  fs.answer = 2;
  quillon::test::gFS = &fs;
  const quillon::test::UserTable table = quillon::test::makeUserTable(false);
  ASSERT_EQ(qmoFileAddUserFileSys(table.get()), QMO_SUCCESS);
  EXPECT_EQ(getInto(3, &r), "###");
  EXPECT_EQ(r, QMO_FAILURE);
  EXPECT_EQ(qmoSecureStorageGetError(), QMO_ERR_SYSTEM);
  EXPECT_EQ(qmoFileRemoveUserFileSys(table.get()), QMO_SUCCESS);
  quillon::test::gFS = nullptr;
}

}  // namespace

namespace {

// Adler-32 as its definition gives it, apart from the module's own.
uint32_t adler32(const std::string& data) {
  uint32_t a = 1, b = 0;
  for (const unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// The block is plain: anyone who writes the file with its checksum changes the block a
// get returns.
TEST_F(SecureStorage, ABlockWrittenByHandWithItsChecksumIsRead) {
  ASSERT_EQ(qmoSecureStoragePut("level 01", 8), QMO_SUCCESS);
  EXPECT_EQ(stored().substr(4), "level 01") << "not enciphered";
  const std::string changed = "level 99";
  const uint32_t sum = adler32(changed);
  std::string file;
  for (int i = 0; i < 4; ++i) file += char((sum >> (8 * i)) & 0xFF);
  put('a', "appdata.vbx", file + changed);
  qmoResult r;
  EXPECT_EQ(getInto(8, &r), changed);
  EXPECT_EQ(r, QMO_SUCCESS);
}

// A block whose bytes cannot be read (every read answers 0 bytes) fails with
// QMO_ERR_SYSTEM when it is shorter than the size asked or as long; one that is longer
// is too long before anything is read. The buffer is left as it was each time.
TEST_F(SecureStorage, ABlockThatCannotBeReadIsASystemFailureUnlessItIsTooLong) {
  quillon::test::UserFS fs;
  fs.forceAnswer = true;
  fs.answer = 0;
  quillon::test::gFS = &fs;
  const quillon::test::UserTable table = quillon::test::makeUserTable(false);
  ASSERT_EQ(qmoFileAddUserFileSys(table.get()), QMO_SUCCESS);
  const struct {
    size_t blockBytes;  // the file holds 4 more: the checksum
    int32_t error;
  } cases[] = {{0, QMO_ERR_SYSTEM},
               {1, QMO_ERR_SYSTEM},
               {3, QMO_ERR_SYSTEM},
               {4, QMO_SECURESTORAGE_ERR_TOO_LONG},
               {8, QMO_SECURESTORAGE_ERR_TOO_LONG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blockBytes);
    fs.files["appdata.vbx"] = std::string(4 + c.blockBytes, 'x');
    qmoResult r;
    EXPECT_EQ(getInto(3, &r), "###");
    EXPECT_EQ(r, QMO_FAILURE);
    EXPECT_EQ(qmoSecureStorageGetError(), c.error);
  }
  EXPECT_EQ(qmoFileRemoveUserFileSys(table.get()), QMO_SUCCESS);
  quillon::test::gFS = nullptr;
}

}  // namespace
