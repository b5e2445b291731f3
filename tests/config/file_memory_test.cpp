// Memory files: reading a block byte by byte, the end-of-file flag, and bad handles.
#include <gtest/gtest.h>

#include "core/error/error.h"
#include "core/file/file.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {
namespace {

// Opens small blocks of memory as files and checks reading, the end-of-file flag and the errors
// for bad handles. The fixture starts the error module before the base set-up runs and then
// enables errors, as the tests read back what the file calls record. The flag is raised by the
// read that finds no byte left, not by the one that takes the last byte.
class FileMemory : public DeviceFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_ERROR), QMO_SUCCESS);
    DeviceFixture::SetUp();
    qmoErrorEnable();
  }
};

TEST_F(FileMemory, ReadsEveryByteThenSetsEndOfFile) {
  // The bytes 0 and 0xFF must come back as 0 and 255: a byte of 0xFF may not look like the -1 that
  // marks the end.
  unsigned char data[] = {'a', 0, 0xFF, '\r', '\n'};
  qmoFile* f = qmoFileOpenFromMemory(data, sizeof data);
  ASSERT_NE(f, nullptr);
  for (unsigned char c : data) {
    EXPECT_EQ(qmoFileEOF(f), 0);
    EXPECT_EQ(qmoFileGetChar(f), c);
  }
  EXPECT_EQ(qmoFileEOF(f), 0);  // set by a read that meets the end
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(qmoFileEOF(f), 1);
  EXPECT_EQ(qmoFileClose(f), QMO_SUCCESS);
}

TEST_F(FileMemory, BadHandlesAndBuffersRecordError1) {
  char byte = 'x';
  qmoFile* f = qmoFileOpenFromMemory(&byte, 1);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(qmoFileClose(f), QMO_SUCCESS);
  qmoErrorGet(QMO_DEVICE_FILE);
  struct Case {
    const char* what;
    int32_t result;
    int32_t expected;
  } cases[] = {
      {"open null", qmoFileOpenFromMemory(nullptr, 4) == nullptr ? 1 : 0, 1},
      {"open negative size", qmoFileOpenFromMemory(&byte, -1) == nullptr ? 1 : 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.expected) << c.what;
  }
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 1);
  // f was closed above, so each call must recognise a stale pointer, and each records its own
  // error 1.
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 1);
  EXPECT_EQ(qmoFileEOF(f), 1);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 1);
  EXPECT_EQ(qmoFileClose(f), QMO_FAILURE);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 1);
  EXPECT_EQ(qmoFileGetChar(reinterpret_cast<qmoFile*>(&byte)), -1);
  EXPECT_EQ(qmoErrorGet(QMO_DEVICE_FILE), 1);
}

TEST_F(FileMemory, EmptyBlockEndsAtTheFirstRead) {
  char byte = 0;
  qmoFile* f = qmoFileOpenFromMemory(&byte, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(qmoFileGetChar(f), -1);
  EXPECT_EQ(qmoFileEOF(f), 1);
  qmoFileClose(f);
}

}  // namespace
}  // namespace quillon::test
